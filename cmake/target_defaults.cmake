# What every compiled target of ours gets: the warnings, a unity build, and the shared
# precompiled header of the heavy third-party headers. None of it changes what is built.
#
#   zelvo_target_defaults(<target> [PCH <donor>] [BATCH <files>])
#
# Unity: the target's sources compile in batches of ZELVO_UNITY_BATCH_SIZE files (BATCH, for
# the test programs ZELVO_TEST_UNITY_BATCH_SIZE), so a header is parsed and an inline or
# template function compiled once per batch, and a touched file recompiles only its own
# batch. A file that cannot share a batch is marked SKIP_UNITY_BUILD_INCLUSION beside its
# target.
#
# PCH: the target reuses the precompiled header of <donor> (made by zelvo_pch_donor). g++
# takes a precompiled header only where the code-generation flags match (-fPIC for our
# static libraries, -fPIE for programs), so there is one donor per kind; -Winvalid-pch
# (which CMake adds) reports a header it had to parse after all.
include_guard(GLOBAL)

option(ZELVO_UNITY_BUILD "Compile the sources of each target of ours in unity batches" ON)
set(ZELVO_UNITY_BATCH_SIZE 4 CACHE STRING "Source files per unity batch")
# The test programs' batches apart: gtest, gmock and json instantiations are the larger part
# of a test unit, and a batch compiles each once. Eight files a batch cut a test program's
# compile by about 15 % (see docs/architecture.md, Build cost); the eight share one
# anonymous namespace, so their helpers get precise names.
set(ZELVO_TEST_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch of a test program")

# The heavy headers most of our sources include; our own headers never go here, or a
# change to one would rebuild everything.
set(ZELVO_PCH_HEADERS <nlohmann/json.hpp> <fmt/format.h> <filesystem> <chrono> <expected>)
set(ZELVO_TEST_PCH_HEADERS ${ZELVO_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

function(zelvo_target_defaults target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PCH;BATCH" "")
  if(NOT arg_BATCH)
    set(arg_BATCH ${ZELVO_UNITY_BATCH_SIZE})
  endif()
  zelvo_warnings(${target})
  if(ZELVO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${arg_BATCH})
    # In a batch every .cpp is an included file, so g++ takes a class a .cpp defines with a
    # member of an anonymous-namespace type (Runtime::Pools) for one defined in a header.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(arg_PCH)
    target_precompile_headers(${target} REUSE_FROM ${arg_PCH})
    # The donor's include paths and definitions (FMT_SHARED, GTEST_HAS_PTHREAD) must hold
    # here too, or the header would not match.
    get_target_property(donor_libraries ${arg_PCH} LINK_LIBRARIES)
    target_link_libraries(${target} PRIVATE ${donor_libraries})
  endif()
endfunction()

# zelvo_pch_donor(<name> LIBRARY|PROGRAM HEADERS <header>... LINK <library>...)
#
# A target with nothing of its own that precompiles HEADERS for the targets reusing it:
# a static library for our libraries, a program for the test programs.
function(zelvo_pch_donor name kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "HEADERS;LINK")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(kind STREQUAL "PROGRAM")
    file(CONFIGURE OUTPUT ${source} CONTENT "int main() { return 0; }\n")
    add_executable(${name} ${source})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  else()
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's donor; nothing of its own.\n")
    add_library(${name} STATIC ${source})
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LINK})
  target_precompile_headers(${name} PRIVATE ${arg_HEADERS})
  zelvo_warnings(${name})
endfunction()
