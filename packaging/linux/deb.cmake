# The Debian package, made by CPack from the install rules:
#   cpack --config <build>/CPackConfig.cmake -B <build>/packages
# gives ondrava-manager_<version>_amd64.deb. Dependencies come from
# dpkg-shlibdeps on the installed program, never from a hand-kept list.

include(GNUInstallDirs)

set(ONDRAVA_PACKAGE_MAINTAINER "Ondrava <support@ondrava.com>" CACHE STRING
  "Maintainer field of the Debian package (name <address>)")

# "Copyright (C) 2026 Ondrava" becomes "2026 Ondrava", the form of a
# copyright file.
string(REGEX REPLACE "^Copyright *(\\([Cc]\\)|©)? *" "" ONDRAVA_COPYRIGHT_HOLDER
  "${ONDRAVA_COPYRIGHT}")

# The changelog's date is the release date, so that it never depends on the
# day of the build.
execute_process(
  COMMAND date -u -R -d "${ONDRAVA_RELEASE_DATE} 00:00:00 UTC"
  OUTPUT_VARIABLE ONDRAVA_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _date_status)
if(NOT _date_status EQUAL 0)
  message(FATAL_ERROR "ONDRAVA_RELEASE_DATE '${ONDRAVA_RELEASE_DATE}' is no date")
endif()

get_property(_summary GLOBAL PROPERTY ONDRAVA_SUMMARY)
string(SUBSTRING "${_summary}" 0 1 _first)
string(SUBSTRING "${_summary}" 1 -1 _rest)
string(TOLOWER "${_first}" _first)
set(ONDRAVA_SUMMARY_LOWER "${_first}${_rest}")
string(TOUPPER "${ONDRAVA_PACKAGE_NAME}" ONDRAVA_MANUAL_NAME)

set(_deb_docs "${CMAKE_CURRENT_BINARY_DIR}/packaging/linux/doc")
configure_file("${CMAKE_CURRENT_LIST_DIR}/copyright.in" "${_deb_docs}/copyright" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/changelog.in" "${_deb_docs}/changelog" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/manual.1.in" "${_deb_docs}/${ONDRAVA_PACKAGE_NAME}.1"
  @ONLY)
# No name and no time stamp in the gzip header: the package stays reproducible.
foreach(_file IN ITEMS changelog "${ONDRAVA_PACKAGE_NAME}.1")
  execute_process(
    COMMAND gzip -9 -n -f -k "${_deb_docs}/${_file}"
    RESULT_VARIABLE _gzip_status)
  if(NOT _gzip_status EQUAL 0)
    message(FATAL_ERROR "could not compress ${_deb_docs}/${_file}")
  endif()
endforeach()
install(FILES "${_deb_docs}/copyright" "${_deb_docs}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${ONDRAVA_PACKAGE_NAME}")
install(FILES "${_deb_docs}/${ONDRAVA_PACKAGE_NAME}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${ONDRAVA_PACKAGE_NAME}")
set(CPACK_PACKAGE_VERSION "${ONDRAVA_VERSION_TEXT}")
set(CPACK_PACKAGE_VENDOR "${ONDRAVA_AUTHORS}")
set(CPACK_PACKAGE_CONTACT "${ONDRAVA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${_summary}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ONDRAVA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "${ONDRAVA_PRODUCT_NAME} opens the Ondrava management system's sign-in page in a\ndesktop window of its own and keeps the sign-in from one start to the next.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spell checking in the page's fields needs a dictionary for the engine's
# spelling library; without one nothing is checked.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "hunspell-en-us | hunspell-dictionary")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
