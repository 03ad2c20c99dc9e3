# Writes the build id header: `git describe` of the source tree, or K7V_BUILD_ID when it is given
# (a build from an unpacked source archive has no history to describe).
# The file is rewritten only when the id changed, so an unchanged commit rebuilds nothing.
# Usage: cmake -DSOURCE_DIR=<tree> -DOUTPUT=<header> [-DK7V_BUILD_ID=<id>] -P build_id.cmake
cmake_minimum_required(VERSION 3.25)
set(id "${K7V_BUILD_ID}")
if(id STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --always --dirty
                    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE id OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      set(id "")
    endif()
  endif()
endif()
if(id STREQUAL "")
  set(id "unknown")
endif()
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "_" id "${id}")
set(text "// The build id (git describe). Generated at build time; do not edit.\n#pragma once\n\n#define K7V_BUILD_ID \"${id}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
