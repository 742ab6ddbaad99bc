# SPDX-FileCopyrightText: 2026 Orvantic
# SPDX-License-Identifier: Apache-2.0
#
# Install rules and the Debian package.
#
#   cmake --install BUILD [--prefix PREFIX] [--strip]   (DESTDIR is honoured)
#     PREFIX/bin/quorix-keygen, quorix-keycheck, quorix-tokengen
#     PREFIX/share/man/man1/quorix-keygen.1, quorix-keycheck.1, quorix-tokengen.1
#     PREFIX/share/bash-completion/completions/quorix-keygen, quorix-keycheck,
#       quorix-tokengen
#
#   cd BUILD && cpack -G DEB
#     quorix-keygen_<version>_<arch>.deb: the files above under /usr, stripped,
#     the man pages gzipped, usr/share/doc/quorix-keygen/copyright and
#     changelog.gz from packaging/debian/, the lintian override of
#     packaging/debian/quorix-keygen.lintian-overrides, and the run-time
#     dependencies found by dpkg-shlibdeps. lintian --pedantic finds nothing
#     in it but the overridden tag.

include(GNUInstallDirs)

# The three programs, each with its man page and bash completion.
foreach(program quorix-keygen quorix-keycheck quorix-tokengen)
  install(TARGETS ${program}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/${program}.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completion/${program}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()

# --- CPack ------------------------------------------------------------------
set(CPACK_PACKAGE_NAME "quorix-keygen")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Orvantic")

# Build folders configured while the default was a bare name still cache it.
if(QKG_PACKAGE_MAINTAINER STREQUAL "Orvantic")
  unset(QKG_PACKAGE_MAINTAINER CACHE)
endif()
set(QKG_PACKAGE_MAINTAINER "Orvantic Release Team <release@orvantic.example>" CACHE STRING
  "Maintainer field of the Debian package (name <address>)")
if(NOT QKG_PACKAGE_MAINTAINER MATCHES "^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR
    "QKG_PACKAGE_MAINTAINER must be a name and an address, \"Name <user@host>\": "
    "\"${QKG_PACKAGE_MAINTAINER}\"")
endif()
set(CPACK_PACKAGE_CONTACT "${QKG_PACKAGE_MAINTAINER}")

# The Description field: a synopsis, then paragraphs that CPack indents; lines
# stay under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "elliptic-curve key pairs and public-key hashes for firmware signing")
set(CPACK_PACKAGE_DESCRIPTION
  "quorix-keygen makes elliptic-curve key pairs on prime256v1, brainpoolP256t1,
prime384v1 or brainpoolP384t1: a password-encrypted PKCS#8 private key, a
public-key PEM file and a 32-byte SHA-256 public-key hash, as one packet or
as eight numbered packets bound by a table hash. It also writes random bytes
to a file. It runs from the command line or as a dialogue on the terminal.

quorix-keycheck checks such a folder of key packets before its hash is
programmed into devices, and prints the value to program; with a PKCS#11
token it checks each private key kept there.

quorix-tokengen makes the key pairs inside a PKCS#11 token (through p11-kit)
and writes their public set, so that no private key ever exists in a file.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Depends is derived from the linked libraries (Qt 6 Core, OpenSSL 3, p11-kit,
# libc, libstdc++). A token's own module (SoftHSM2, OpenSC) is the user's choice.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# CPack runs this script on its staging folder after installing into it: the
# programs lose the .comment and .note sections that plain stripping keeps
# (as dh_strip removes them), the man pages go in gzipped, as Debian expects,
# and the package gets its copyright file, changelog and lintian override. gzip -n keeps names and times out of the
# archives, so the same sources give the same bytes. The package is native
# (its version has no Debian revision), so the changelog is changelog.gz.
set(QKG_DEBIAN_DIR ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian)
set(QKG_CPACK_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/cpack-debian-files.cmake)
file(CONFIGURE OUTPUT ${QKG_CPACK_SCRIPT} @ONLY CONTENT [=[
set(_stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${_stage}/bin")
  message(FATAL_ERROR "no staged bin folder under ${_stage}")
endif()

foreach(_program quorix-keygen quorix-keycheck quorix-tokengen)
  execute_process(COMMAND "@CMAKE_STRIP@" --remove-section=.comment --remove-section=.note
    "${_stage}/bin/${_program}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "strip failed on ${_stage}/bin/${_program}")
  endif()
endforeach()

file(GLOB _qkg_pages "${_stage}/share/man/man1/*.1")
foreach(_page IN LISTS _qkg_pages)
  execute_process(COMMAND gzip -9nf "${_page}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${_page}")
  endif()
endforeach()

# A package must not go out with a changelog that does not name its version.
file(STRINGS "@QKG_DEBIAN_DIR@/changelog" _top LIMIT_COUNT 1)
if(NOT _top MATCHES "^@CPACK_PACKAGE_NAME@ \\(([^)]+)\\) ")
  message(FATAL_ERROR "@QKG_DEBIAN_DIR@/changelog: unreadable first line: ${_top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL "${CPACK_PACKAGE_VERSION}")
  message(FATAL_ERROR "@QKG_DEBIAN_DIR@/changelog: the latest entry is for "
    "${CMAKE_MATCH_1}, the package is ${CPACK_PACKAGE_VERSION}: add an entry")
endif()

set(_doc "${_stage}/share/doc/@CPACK_PACKAGE_NAME@")
file(MAKE_DIRECTORY "${_doc}")
file(CHMOD "${_stage}/share/doc" "${_doc}" PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE "@QKG_DEBIAN_DIR@/copyright" "${_doc}/copyright" RESULT _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "copying the copyright file failed: ${_rc}")
endif()
execute_process(COMMAND gzip -9nc "@QKG_DEBIAN_DIR@/changelog"
  OUTPUT_FILE "${_doc}/changelog.gz" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on @QKG_DEBIAN_DIR@/changelog")
endif()
file(CHMOD "${_doc}/copyright" "${_doc}/changelog.gz" PERMISSIONS
  OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(_overrides "${_stage}/share/lintian/overrides")
file(MAKE_DIRECTORY "${_overrides}")
file(CHMOD "${_stage}/share/lintian" "${_overrides}" PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE "@QKG_DEBIAN_DIR@/@CPACK_PACKAGE_NAME@.lintian-overrides"
  "${_overrides}/@CPACK_PACKAGE_NAME@" RESULT _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "copying the lintian overrides failed: ${_rc}")
endif()
file(CHMOD "${_overrides}/@CPACK_PACKAGE_NAME@" PERMISSIONS
  OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
]=])
set(CPACK_PRE_BUILD_SCRIPTS ${QKG_CPACK_SCRIPT})

include(CPack)

