# Install rules and the Debian package.
#
#   cmake --install BUILD [--prefix PREFIX]      (DESTDIR is honoured)
#     PREFIX/bin/quorix-keygen
#     PREFIX/share/man/man1/quorix-keygen.1
#     PREFIX/share/bash-completion/completions/quorix-keygen
#
#   cd BUILD && cpack -G DEB
#     quorix-keygen_<version>_<arch>.deb, installed under /usr, with the
#     run-time dependencies found by dpkg-shlibdeps and the man page gzipped.

include(GNUInstallDirs)

install(TARGETS quorix-keygen
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/quorix-keygen.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completion/quorix-keygen
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# --- CPack ------------------------------------------------------------------
set(CPACK_PACKAGE_NAME "quorix-keygen")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Orvantic")
set(QKG_PACKAGE_MAINTAINER "Orvantic" CACHE STRING
  "Maintainer field of the Debian package (name <address>)")
set(CPACK_PACKAGE_CONTACT "${QKG_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Elliptic-curve key pairs, public-key hashes and random data for firmware signing")
set(CPACK_PACKAGE_DESCRIPTION
  "Quorix Key Generator makes elliptic-curve key pairs (prime256v1, brainpoolP256t1,
prime384v1, brainpoolP384t1) with a password-encrypted PKCS#8 private key, a
public-key PEM file and a SHA-256 public-key hash, one packet or eight numbered
packets bound by a table hash. It also writes random bytes to a file. It runs
from the command line or as a dialogue on the terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Depends is derived from the linked libraries (Qt 6 Core, OpenSSL 3, libc, libstdc++).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The man page goes into the package gzipped, as Debian expects: CPack runs this
# script on its staging folder after installing into it.
set(QKG_GZIP_MAN_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/cpack-gzip-man.cmake)
file(WRITE ${QKG_GZIP_MAN_SCRIPT} [=[
file(GLOB_RECURSE _qkg_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.1")
list(FILTER _qkg_pages INCLUDE REGEX "/man/man1/[^/]+\\.1$")
foreach(_page IN LISTS _qkg_pages)
  execute_process(COMMAND gzip -9nf "${_page}" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${_page}")
  endif()
endforeach()
]=])
set(CPACK_PRE_BUILD_SCRIPTS ${QKG_GZIP_MAN_SCRIPT})

include(CPack)

# --- quorix-keycheck: installed and packaged with the generator -------------
#     PREFIX/bin/quorix-keycheck
#     PREFIX/share/man/man1/quorix-keycheck.1 (gzipped in the package, as above)
#     PREFIX/share/bash-completion/completions/quorix-keycheck
install(TARGETS quorix-keycheck
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/quorix-keycheck.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/completion/quorix-keycheck
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
