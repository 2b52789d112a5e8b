# Fails on an include that runs upward: every file under SOURCE_DIR/src may include, besides its
# own part's headers and the system's, only the parts below its own in the table here. Each
# upward include is named with its file and line.
# cmake -DSOURCE_DIR=... -P include_layers.cmake
cmake_minimum_required(VERSION 3.25)

# A part is a folder under src/; the longest one that holds the file counts. "qm" is the
# generated version header.
set(parts
  platform/hosted platform/linux platform/sim platform/tethering platform/win service/api service/bus
  service/daemon ui/qt ui/win32 ads/qt ads/win)

set(below_util "")
set(below_clients util)
set(below_platform util clients)  # the seam headers
set(below_platform/hosted util clients platform)
set(below_platform/sim util clients platform platform/hosted)
set(below_platform/linux util clients platform platform/hosted)
set(below_platform/tethering util clients platform platform/hosted)
set(below_platform/win util clients platform platform/tethering)
set(below_joincode util)
set(below_wlan util clients platform)
set(below_ics util clients platform)
set(below_discovery util clients platform)
set(below_ui util clients platform wlan ics joincode discovery qm)
set(below_ui/qt ${below_ui} ui)
set(below_ui/win32 ${below_ui} ui)
set(below_ads util)
set(below_ads/qt util ads)
set(below_ads/win util ads)
set(below_res "")
set(below_service/api util)
set(below_service/bus util service/api)
set(below_service/daemon
  util clients platform platform/hosted platform/linux platform/sim service/api service/bus qm)
set(below_client util clients platform platform/linux service/api)
set(below_remote util clients platform platform/hosted platform/linux service/api client)
set(below_ctl util clients platform platform/linux joincode service/api client qm)
set(below_app
  util clients platform platform/hosted platform/linux platform/sim platform/tethering platform/win
  joincode wlan ics
  discovery ui ui/qt ui/win32 ads remote qm)

function(part_of path out)
  foreach(part IN LISTS parts)
    if(path MATCHES "^${part}/")
      set(${out} ${part} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  string(REGEX REPLACE "/.*" "" top "${path}")
  set(${out} ${top} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.in)
list(SORT files)
set(upward "")
foreach(file IN LISTS files)
  part_of(${file} from)
  if(NOT DEFINED below_${from})
    list(APPEND upward "${file}: the part ${from} has no place in the layers")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    part_of(${header} to)
    if(NOT to STREQUAL from AND NOT to IN_LIST below_${from})
      list(JOIN below_${from} ", " allowed)
      if(allowed STREQUAL "")
        set(allowed "nothing of ours")
      endif()
      list(APPEND upward "${file} includes ${header} (${from} may include ${allowed})")
    endif()
  endforeach()
endforeach()
if(upward)
  list(JOIN upward "\n  " text)
  message(FATAL_ERROR "Includes that run upward:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "${count} files, no include runs upward")
