# cmake -DPAGE=<page> -P check_page.cmake: fails unless groff formats the page without a
# word on standard error (every warning on, the UTF-8 device man(1) uses).
execute_process(COMMAND groff -man -ww -z -Tutf8 ${PAGE}
  RESULT_VARIABLE status ERROR_VARIABLE messages OUTPUT_QUIET)
if(NOT status EQUAL 0 OR NOT messages STREQUAL "")
  message(FATAL_ERROR "groff on ${PAGE} (status ${status}):\n${messages}")
endif()
