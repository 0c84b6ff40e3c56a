cmake_minimum_required(VERSION 3.25)
# Fails when a file of one engine layer includes a header of a layer it does not build on.
# Usage: cmake -DLAYER_DIR=<dir> -DLAYER=<name> -DALLOWED="<layer;layer...>" -P check_layer_includes.cmake
# Only "engine/<layer>/..." includes are checked; the layer's tests/ folder is exempt (tests may
# use the whole engine).
file(GLOB_RECURSE files ${LAYER_DIR}/*.h ${LAYER_DIR}/*.cc)
set(bad "")
foreach(file IN LISTS files)
  if(file MATCHES "/tests/")
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"engine/[a-z_]+/")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "\"engine/([a-z_]+)/" _ "${line}")
    set(target ${CMAKE_MATCH_1})
    if(NOT target STREQUAL LAYER AND NOT target IN_LIST ALLOWED)
      list(APPEND bad "${file}: ${line} (layer '${LAYER}' builds on: ${ALLOWED})")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" message)
  message(FATAL_ERROR "upward include across engine layers:\n${message}")
endif()
