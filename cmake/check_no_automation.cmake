# cmake -DPROGRAM=<path> -P check_no_automation.cmake: fails when the program carries the
# webview automation switch, which only the test tree builds in (ZELVO_WEBVIEW_AUTOMATION).
file(STRINGS "${PROGRAM}" found REGEX "ZELVO_WEBVIEW_AUTOMATION|automation-started" LIMIT_COUNT 1)
if(found)
  message(FATAL_ERROR "the program carries the webview automation switch: ${PROGRAM}")
endif()
