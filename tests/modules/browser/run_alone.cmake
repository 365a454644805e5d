# Read by ctest after the discovered tests are declared.
set_tests_properties("BrowserSelfCheckProgram.ZelvoUnderXvfbWritesEvidenceAboutItself" PROPERTIES RUN_SERIAL TRUE)
