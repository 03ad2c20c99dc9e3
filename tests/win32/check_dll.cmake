# Checks the plug-in DLL with objdump -p, without running it:
# - its image format (PE32 for the DLL the host loads, PE32+ for the x86_64 test build),
# - every imported library is a Windows system DLL (the runtime is linked in statically),
# - the export table holds exactly the host's entry points and the four self-registration
#   exports, under undecorated names, and
# - the resources are exactly the dialog template, its three pictures, the version resource and
#   the type library.
# Usage: cmake -DOBJDUMP=<objdump> -DDLL=<OrvaneK7V.dll> -DFORMAT=PE32|PE32+ -P check_dll.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${DLL} failed (${rc})")
endif()

set(failures 0)
if(FORMAT STREQUAL "PE32")
  set(magic "010b[ \t]+\\(PE32\\)")
  set(file_format "pei-i386")
else()
  set(magic "020b[ \t]+\\(PE32\\+\\)")
  set(file_format "pei-x86-64")
endif()
if(NOT dump MATCHES "\nMagic[ \t]+${magic}" OR NOT dump MATCHES "file format ${file_format}\n")
  string(REGEX MATCH "Magic[^\n]*" found "${dump}")
  message(SEND_ERROR "not a ${FORMAT} image of format ${file_format}: ${found}")
  math(EXPR failures "${failures} + 1")
endif()

set(system_dlls kernel32.dll user32.dll advapi32.dll gdi32.dll ole32.dll oleaut32.dll ws2_32.dll wsock32.dll
    hid.dll setupapi.dll comctl32.dll comdlg32.dll shell32.dll msvcrt.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${dump}")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system_dlls)
    message(SEND_ERROR "imports a library that is not a Windows system DLL: ${dll}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(NOT import_lines)
  message(SEND_ERROR "no import table found")
  math(EXPR failures "${failures} + 1")
endif()

# Export lines look like "\t[   0] +base[   1]  0000 InitControl" (binutils 2.40) or
# "\t[   0] InitControl"; the name is the last word of each line inside the name-pointer table.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[^\n]*\n)*)" table "${dump}")
set(table "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[^\n]+" export_lines "${table}")
set(exports)
foreach(line IN LISTS export_lines)
  string(REGEX MATCH "[^ \t]+$" name "${line}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
set(expected InitControl PostInitControl Config StopPlug Update SetProName SetDoButton SetSetDRO SetGetDRO
    SetGetLED SetSetLED SetCode DoDwell Reset JogOn JogOff Purge Probe Home DllGetClassObject DllCanUnloadNow
    DllRegisterServer DllUnregisterServer)
list(SORT expected)
if(NOT exports STREQUAL expected)
  message(SEND_ERROR "exports differ\n  found:    ${exports}\n  expected: ${expected}")
  math(EXPR failures "${failures} + 1")
endif()

# The resource directory as objdump prints it: a type entry ("  Entry: ID: 0x000005" or
# "  Entry: name: [...]: TYPELIB") at three spaces after the offset, its names at five, their
# languages at seven. Each resource is noted as TYPE/NAME in decimal.
string(REGEX MATCH "The \\.rsrc Resource Directory section:\n.*" rsrc "${dump}")
string(REGEX MATCHALL "[^\n]+" rsrc_lines "${rsrc}")
set(resources)
set(type "")
foreach(line IN LISTS rsrc_lines)
  if(line MATCHES "^[0-9a-f]+   Entry: (ID: 0x([0-9a-f]+)|name: .*: ([A-Za-z0-9_]+)),")
    if(CMAKE_MATCH_2)
      math(EXPR type "0x${CMAKE_MATCH_2}")
    else()
      set(type "${CMAKE_MATCH_3}")
    endif()
  elseif(line MATCHES "^[0-9a-f]+     Entry: ID: 0x([0-9a-f]+),")
    math(EXPR name "0x${CMAKE_MATCH_1}")
    list(APPEND resources "${type}/${name}")
  endif()
endforeach()
list(SORT resources)
# 2 BITMAP: the dialog's pictures; 5 DIALOG: the dialog template; 16 VERSION.
set(expected_resources 16/1 2/4021 2/4025 2/4026 5/4013 TYPELIB/1)
list(SORT expected_resources)
if(NOT resources STREQUAL expected_resources)
  message(SEND_ERROR "resources differ\n  found:    ${resources}\n  expected: ${expected_resources}")
  math(EXPR failures "${failures} + 1")
endif()

list(LENGTH import_lines import_count)
list(LENGTH exports export_count)
if(failures)
  message(FATAL_ERROR "${failures} check(s) failed")
endif()
list(LENGTH resources resource_count)
message(STATUS "${FORMAT}, ${import_count} system imports, ${export_count} exports, ${resource_count} resources: all as expected")
