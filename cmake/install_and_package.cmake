# What is installed, where GNUInstallDirs puts it, and the packages CPack
# makes of it: a Debian package and a tarball.
#
#   cmake --install build-release [--prefix DIR]
#   cd build-release && cpack -G DEB && cpack -G TGZ

install(TARGETS conftrade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES conftrade.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# Debian's own files for the documentation folder: the licence in the
# copyright file's form, the changelog in Debian's form, and the man page
# compressed as Debian's policy asks. Only the Debian package carries them.
set(debian_dir ${CMAKE_BINARY_DIR}/debian)
configure_file(cmake/debian/copyright.in ${debian_dir}/copyright @ONLY)
string(TIMESTAMP debian_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(cmake/debian/changelog.in ${debian_dir}/changelog @ONLY)
find_program(GZIP gzip)
if(GZIP)
  add_custom_command(
    OUTPUT ${debian_dir}/changelog.gz ${debian_dir}/conftrade.1.gz
    COMMAND ${GZIP} -9nc ${debian_dir}/changelog > ${debian_dir}/changelog.gz
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/conftrade.1 > ${debian_dir}/conftrade.1.gz
    DEPENDS ${debian_dir}/changelog ${CMAKE_SOURCE_DIR}/conftrade.1
    COMMENT "Compressing the Debian changelog and the man page")
  add_custom_target(debian_documents ALL DEPENDS ${debian_dir}/changelog.gz ${debian_dir}/conftrade.1.gz)
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${debian_dir}/conftrade.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian_man
          EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME conftrade)
set(CPACK_PACKAGE_VENDOR "the conftrade authors")
set(CPACK_PACKAGE_CONTACT "the conftrade authors <conftrade@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 80 characters, as Debian's control files want them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "conftrade is a small full-screen console tool for the operator (sysop) of a\n"
       "PCBoard bulletin-board system. It makes two conferences trade places in the\n"
       "board's conference file: every line of their 33-line definition blocks moves\n"
       "together. It keeps a backup of the file, saves it in one atomic step, and can\n"
       "also list and exchange conferences from scripts without a screen.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/" "/\\\\.git/" "/\\\\.cache/")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_per_generator.cmake)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://conftrade.invalid/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Where the per-generator file finds the components to install.
set(CPACK_CONFTRADE_BINARY_DIR ${CMAKE_BINARY_DIR})

include(CPack)
