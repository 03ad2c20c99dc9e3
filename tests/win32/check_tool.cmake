# Runs k7v-check.exe under Wine, where no pendant is plugged in: it must list the HID devices
# Wine has, say that the pendant is not among them, and exit with code 1; a wrong argument gives
# code 2 and the usage.
# Usage: cmake -DRUN=<emulator and its arguments, joined by |> -DEXE=<k7v-check.exe> -P check_tool.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" RUN "${RUN}")
execute_process(COMMAND ${RUN} ${EXE} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message(STATUS "k7v-check said:\n${out}${err}")
if(rc EQUAL 77)
  # The Wine runner cannot run this build here and said why; CTest reports the test as skipped.
  return()
endif()
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exit code ${rc}, expected 1 (no pendant)")
endif()
foreach(expected "k7v-check [0-9]+\\.[0-9]+\\.[0-9]+ \\([^)]+\\)" "HID devices \\(([0-9]+)\\):"
                 "No pendant: none of the [0-9]+ HID devices has vendor 04D8 and product FCE6\\.")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the output lacks: ${expected}")
  endif()
endforeach()

execute_process(COMMAND ${RUN} ${EXE} --reports OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "--reports needs a whole number" OR NOT err MATCHES "usage: k7v-check")
  message(FATAL_ERROR "a wrong argument gave exit code ${rc} and:\n${out}${err}")
endif()
