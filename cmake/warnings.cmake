# Warnings for our own targets only; third-party headers come in as system headers.
function(zelvo_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
endfunction()

# A static library of ours: includes rooted at the project top, the defaults of
# target_defaults.cmake with the libraries' precompiled header.
function(zelvo_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/src)
  zelvo_target_defaults(${name} PCH zelvo_pch)
endfunction()

# A test or benchmark program's own code compiled without the sanitizers' instrumentation
# (toolchain.cmake). Their bodies were the larger part of the test tree's compile time and
# instrumenting them (a third of a test unit's time) checks the tests rather than the hub;
# the libraries they exercise stay instrumented and the programs link the runtime.
function(zelvo_uninstrumented target)
  set_target_properties(${target} PROPERTIES ZELVO_UNINSTRUMENTED ON)
endfunction()

# One GoogleTest program per subsystem, labelled with the subsystem for `ctest -L`, with
# the test programs' precompiled header, uninstrumented.
function(zelvo_test name label)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main zelvo_test_support)
  zelvo_uninstrumented(${name})
  zelvo_target_defaults(${name} PCH zelvo_test_pch BATCH ${ZELVO_TEST_UNITY_BATCH_SIZE})
  target_compile_options(${name} PRIVATE ${ZELVO_TEST_PROGRAM_FLAGS})
  # Listed when ctest runs, not straight after the link: a program run at once after mold wrote
  # it could fail with "Text file busy" while the file was still open for writing.
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()
