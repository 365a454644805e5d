# Faster builds where the tools are present; nothing here changes what the code does.
find_program(ZELVO_CCACHE ccache)
if(ZELVO_CCACHE)
  # Paths below the source folder are hashed relative to it and the working folder is left
  # out, so a fresh clone in another folder reuses the objects compiled for the same
  # sources; the sloppiness lets precompiled headers be cached too.
  set(ZELVO_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=true
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${ZELVO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${ZELVO_COMPILER_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ZELVO_COMPILER_LAUNCHER})
  # Unity units include their sources by absolute path, which would put this clone's folder
  # into every __FILE__ (gtest's and assert's messages) and so into the cache key; mapped,
  # __FILE__ names a source from the project top, as ccache's relative paths do elsewhere.
  add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
endif()
find_program(ZELVO_MOLD mold)
if(ZELVO_MOLD)
  # By default mold hands its result over from a child that still holds the output mapped for
  # writing until it exits; a program run straight after its link (the test discovery step)
  # can then fail with "Text file busy". Linking in one process costs no CPU.
  add_link_options(-fuse-ld=mold -Wl,--no-fork)
endif()

# Programs of the test tree start thousands of times: every test is a process of its own, and
# many start zelvo or zelvo-invoke. Linked position-independent, a program that holds the
# hub carries about five million relative relocations, which the loader applies at every
# start by writing across its 140 MB of data; linked at a fixed address it needs none of
# them, and a start costs a quarter to a third less CPU. The code is still compiled
# position-independent, so the libraries and precompiled headers are the same; only the
# release tree, which ships, keeps its programs position-independent.
option(ZELVO_PIE_PROGRAMS "Link the programs position-independent" ON)
if(NOT ZELVO_PIE_PROGRAMS)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
endif()

# The sanitizers instrument the product's code: every library and program of ours, except
# the targets marked ZELVO_UNINSTRUMENTED (the test and benchmark programs' own code, see
# zelvo_uninstrumented in warnings.cmake). Those still link the sanitizers' runtime, so a
# fault in a library they call is caught as before.
if(ZELVO_SANITIZE)
  set(zelvo_instrumented "$<NOT:$<BOOL:$<TARGET_PROPERTY:ZELVO_UNINSTRUMENTED>>>")
  add_compile_options("$<${zelvo_instrumented}:-fsanitize=address,undefined>" -fno-omit-frame-pointer
    "$<${zelvo_instrumented}:-fno-sanitize-recover=undefined>")
  add_link_options(-fsanitize=address,undefined)
endif()
