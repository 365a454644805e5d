# The roster of the hub's modules: each module's folder declares itself once, beside its
# zelvo_library, and the lists that name every module are written from these declarations.
#
#   zelvo_module(<library> [FACE <header>] [CONTRACTS <header> <name> ...])
#
# <library> is the module's library, which the shell links. FACE is the header declaring its
# descriptors; the shell's start-up order (src/shell/module_list.cpp) reaches it through the
# written shell/module_faces.hpp. CONTRACTS pairs each command-contract header with the
# qualified name of the contract it declares; the interface's contract is written from them
# (tools/contract), each contract in a unit of its own, and the argument fuzzer reaches every
# contract through the written fuzz/every_contract.hpp.
include_guard(GLOBAL)

function(zelvo_module library)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FACE" "CONTRACTS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zelvo_module(${library}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  list(LENGTH arg_CONTRACTS length)
  math(EXPR odd "${length} % 2")
  if(odd)
    message(FATAL_ERROR "zelvo_module(${library}): CONTRACTS takes a header and a name for each contract")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZELVO_MODULE_LIBRARIES ${library})
  if(arg_FACE)
    set_property(GLOBAL APPEND PROPERTY ZELVO_MODULE_FACES ${arg_FACE})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZELVO_MODULE_CONTRACTS ${arg_CONTRACTS})
endfunction()

# The libraries of every declared module, in declaration order.
function(zelvo_module_libraries out)
  get_property(libraries GLOBAL PROPERTY ZELVO_MODULE_LIBRARIES)
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# Writes <folder>/shell/module_faces.hpp, including every declared face.
function(zelvo_write_module_faces folder)
  get_property(faces GLOBAL PROPERTY ZELVO_MODULE_FACES)
  set(text "#pragma once\n// Written by the build from the modules' roster (zelvo_module): every module's face.\n")
  foreach(face IN LISTS faces)
    string(APPEND text "#include \"${face}\"\n")
  endforeach()
  file(CONFIGURE OUTPUT ${folder}/shell/module_faces.hpp CONTENT "${text}" @ONLY)
endfunction()

# The declared contracts in declaration order: <headers_out> their headers, <names_out> their
# qualified names.
function(zelvo_declared_contracts headers_out names_out)
  get_property(contracts GLOBAL PROPERTY ZELVO_MODULE_CONTRACTS)
  set(headers)
  set(names)
  set(index 0)
  list(LENGTH contracts length)
  while(index LESS length)
    list(GET contracts ${index} header)
    math(EXPR next "${index} + 1")
    list(GET contracts ${next} name)
    list(APPEND headers ${header})
    list(APPEND names ${name})
    math(EXPR index "${index} + 2")
  endwhile()
  set(${headers_out} ${headers} PARENT_SCOPE)
  set(${names_out} ${names} PARENT_SCOPE)
endfunction()

# Writes one unit per declared contract into <folder> and the unit that adds them all in
# declaration order (add_every_contract, tools/contract/roster.hpp); sets <out> to the units.
function(zelvo_write_contract_units folder out)
  zelvo_declared_contracts(headers names)
  set(units)
  set(declarations)
  set(calls)
  foreach(header name IN ZIP_LISTS headers names)
    string(MAKE_C_IDENTIFIER "add_${name}" function)
    set(unit ${folder}/${function}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT
      "// Written by the build from the modules' roster (zelvo_module): one module's contract.
#include \"@header@\"
#include \"tools/contract/roster.hpp\"

namespace zelvo::contract {

void @function@(ContractWriter& writer) { writer.add(@name@); }

}  // namespace zelvo::contract
" @ONLY)
    list(APPEND units ${unit})
    string(APPEND declarations "void ${function}(ContractWriter& writer);\n")
    string(APPEND calls "    ${function}(writer);\n")
  endforeach()
  set(unit ${folder}/add_every_contract.cpp)
  file(CONFIGURE OUTPUT ${unit} CONTENT
    "// Written by the build from the modules' roster (zelvo_module): every module's contract.
#include \"tools/contract/roster.hpp\"

namespace zelvo::contract {

@declarations@
void add_every_contract(ContractWriter& writer) {
@calls@}

}  // namespace zelvo::contract
" @ONLY)
  list(APPEND units ${unit})
  set(${out} ${units} PARENT_SCOPE)
endfunction()

# Writes <folder>/fuzz/every_contract.hpp: every declared contract header, and
# zelvo::roster::every_contract(), the contracts in declaration order as one tuple of references.
function(zelvo_write_contract_list folder)
  zelvo_declared_contracts(headers names)
  set(includes)
  foreach(header IN LISTS headers)
    string(APPEND includes "#include \"${header}\"\n")
  endforeach()
  list(JOIN names ",\n                    " names)
  file(CONFIGURE OUTPUT ${folder}/fuzz/every_contract.hpp CONTENT
    "#pragma once
// Written by the build from the modules' roster (zelvo_module): every module's contract.
#include <tuple>

@includes@
namespace zelvo::roster {

inline auto every_contract() {
    return std::tie(@names@);
}

}  // namespace zelvo::roster
" @ONLY)
endfunction()
