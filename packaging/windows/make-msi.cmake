# Makes the MSI from the generated .wxs, run by the ondrava_msi target:
#   cmake -DWIXL=… -DMSIBUILD=… -DFAKETIME=… -DWXS=… -DOUTPUT=… -DDESCRIPTION=… -DPUBLISHER=…
#         -DUPGRADE_CODE=… -DRELEASE_DATE=… -P make-msi.cmake
# The .wxs, the program and the icon lie in one folder: wixl takes file names
# relative to it, so no build path reaches the package.
#
# wixl stamps the summary with the time of the build and a random package
# code. The package code becomes a name-based UUID of the package's content,
# so that the same files give the same code and other files another one, and
# the time is SOURCE_DATE_EPOCH (else the release date), under faketime.
foreach(_name IN ITEMS WIXL MSIBUILD WXS OUTPUT DESCRIPTION PUBLISHER UPGRADE_CODE RELEASE_DATE)
  if(NOT DEFINED ${_name})
    message(FATAL_ERROR "make-msi.cmake: ${_name} is not set")
  endif()
endforeach()
cmake_path(GET WXS PARENT_PATH _dir)
cmake_path(GET WXS FILENAME _wxs_name)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(_date "@$ENV{SOURCE_DATE_EPOCH}")
else()
  set(_date "${RELEASE_DATE} 00:00:00 UTC")
endif()
execute_process(COMMAND date -u -d "${_date}" "+%Y-%m-%d %H:%M:%S"
  OUTPUT_VARIABLE _time OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "make-msi.cmake: '${_date}' is no time")
endif()

set(_content "")
foreach(_file IN ITEMS "${WXS}" "${_dir}/icon.ico")
  file(SHA256 "${_file}" _hash)
  string(APPEND _content "${_hash}")
endforeach()
file(STRINGS "${WXS}" _sources REGEX "<File ")
foreach(_line IN LISTS _sources)
  string(REGEX REPLACE ".* Source=\"([^\"]*)\".*" "\\1" _source "${_line}")
  file(SHA256 "${_dir}/${_source}" _hash)
  string(APPEND _content "${_hash}")
endforeach()
string(UUID _package_code NAMESPACE "${UPGRADE_CODE}" NAME "package ${_content}" TYPE SHA1 UPPER)

file(REMOVE "${OUTPUT}")
set(_wixl "${WIXL}" -a x64 -o "${OUTPUT}" "${_wxs_name}")
if(FAKETIME)
  # An absolute time without '@' stands still for the whole run.
  set(_wixl "${CMAKE_COMMAND}" -E env TZ=UTC "${FAKETIME}" "${_time}" ${_wixl})
endif()
execute_process(COMMAND ${_wixl} WORKING_DIRECTORY "${_dir}" RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "make-msi.cmake: wixl failed on ${WXS}")
endif()
# The subject is the description; msibuild keeps the time stamps.
execute_process(
  COMMAND "${MSIBUILD}" "${OUTPUT}" -s "${DESCRIPTION}" "${PUBLISHER}" "x64;1033"
          "{${_package_code}}"
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "make-msi.cmake: msibuild could not set the package code of ${OUTPUT}")
endif()
