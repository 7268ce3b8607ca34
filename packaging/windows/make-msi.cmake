# Makes the MSI from the generated .wxs, run by the ondrava_msi target:
#   cmake -DWIXL=… -DMSIBUILD=… -DFAKETIME=… -DWXS=… -DOUTPUT=… -DDESCRIPTION=… -DPUBLISHER=…
#         -DUPGRADE_CODE=… -DRELEASE_DATE=… -P make-msi.cmake
# The .wxs, the program and the icon are copied into one folder: wixl takes
# file names relative to it, so no build path reaches the package.
#
# wixl stamps the summary with the time of the build, the cabinet with each
# file's modification time, and the package with a random package code. The
# times become SOURCE_DATE_EPOCH (else the release date): the summary's under
# faketime, the files' set on the copies. The package code becomes a
# name-based UUID of the package's content, so that the same files give the
# same code and other files another one.
foreach(_name IN ITEMS WIXL MSIBUILD WXS OUTPUT DESCRIPTION PUBLISHER UPGRADE_CODE RELEASE_DATE)
  if(NOT DEFINED ${_name})
    message(FATAL_ERROR "make-msi.cmake: ${_name} is not set")
  endif()
endforeach()
cmake_path(GET WXS PARENT_PATH _source_dir)
cmake_path(GET WXS FILENAME _wxs_name)
set(_dir "${_source_dir}/msi-files")
file(REMOVE_RECURSE "${_dir}")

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

set(_files "${_wxs_name}" icon.ico)
file(STRINGS "${WXS}" _sources REGEX "<File ")
foreach(_line IN LISTS _sources)
  string(REGEX REPLACE ".* Source=\"([^\"]*)\".*" "\\1" _source "${_line}")
  list(APPEND _files "${_source}")
endforeach()
set(_content "")
foreach(_file IN LISTS _files)
  file(COPY "${_source_dir}/${_file}" DESTINATION "${_dir}")
  execute_process(COMMAND touch -d "${_time} UTC" "${_dir}/${_file}" RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "make-msi.cmake: cannot set the time of ${_dir}/${_file}")
  endif()
  file(SHA256 "${_dir}/${_file}" _hash)
  string(APPEND _content "${_hash}")
endforeach()
string(UUID _package_code NAMESPACE "${UPGRADE_CODE}" NAME "package ${_content}" TYPE SHA1 UPPER)

file(REMOVE "${OUTPUT}")
set(_wixl "${WIXL}" -a x64 -o "${OUTPUT}" "${_wxs_name}")
if(FAKETIME)
  # An absolute time without '@' stands still for the whole run; file times
  # are left as they are (faketime would shift them).
  set(_wixl "${CMAKE_COMMAND}" -E env TZ=UTC NO_FAKE_STAT=1 "${FAKETIME}" "${_time}" ${_wixl})
endif()
execute_process(COMMAND ${_wixl} WORKING_DIRECTORY "${_dir}" RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "make-msi.cmake: wixl failed on ${WXS}")
endif()
# wixl writes no component conditions: the single sign-on policy is written
# only when the installing administrator asks for it (and removed with the
# product, which a false condition would prevent), and the property is a
# secure one, so that it passes to the elevated part of the installation.
cmake_path(GET MSIBUILD PARENT_PATH _msitools)
execute_process(COMMAND "${_msitools}/msiinfo" export "${OUTPUT}" Property
  OUTPUT_VARIABLE _properties RESULT_VARIABLE _status)
string(REGEX MATCH "\nSecureCustomProperties\t([^\r\n]*)" _secure "${_properties}")
set(_secure "${CMAKE_MATCH_1}")
if(NOT _status EQUAL 0 OR _secure STREQUAL "")
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "make-msi.cmake: no secure properties to add to in ${OUTPUT}")
endif()
execute_process(
  COMMAND "${MSIBUILD}" "${OUTPUT}" -q
          "UPDATE `Component` SET `Condition` = 'SINGLESIGNON = \"1\" OR REMOVE ~= \"ALL\"' WHERE `Component` = 'SingleSignOnPolicy'"
          -q "UPDATE `Property` SET `Value` = '${_secure};SINGLESIGNON' WHERE `Property` = 'SecureCustomProperties'"
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "make-msi.cmake: msibuild could not set the policy's condition in ${OUTPUT}")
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
