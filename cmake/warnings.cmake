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

# One GoogleTest program per subsystem, labelled with the subsystem for `ctest -L`, with
# the test programs' precompiled header.
function(zelvo_test name label)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gmock GTest::gtest_main zelvo_test_support)
  zelvo_target_defaults(${name} PCH zelvo_test_pch BATCH ${ZELVO_TEST_UNITY_BATCH_SIZE})
  target_compile_options(${name} PRIVATE ${ZELVO_TEST_PROGRAM_FLAGS})
  gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 60)
endfunction()
