# What is installed, where GNUInstallDirs puts it, and the packages CPack
# makes of it: a Debian package and a tarball.
#
#   cmake --install build-release [--prefix DIR]
#   cd build-release && cpack -G DEB && cpack -G TGZ

install(TARGETS conftrade RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The strip CPack asks for keeps the compiler's notes; Debian's own strip
# (dh_strip) takes them out as well.
find_program(OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
if(OBJCOPY)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${OBJCOPY}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/conftrade\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()
install(FILES conftrade.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)

# A build made twice from the same sources gives the same bytes: every date
# in it is SOURCE_DATE_EPOCH, as reproducible builds set it, unless the one
# who builds sets another. In a git checkout it is the commit's time; in a
# tree without .git (a source tarball, `git archive` output) it is the date
# of the Debian changelog's top entry, as Debian's own tools take it. Only
# the tree's own .git counts: a tarball unpacked inside another checkout
# must not take that checkout's commit.
include(cmake/source_date_epoch.cmake)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  if(EXISTS ${CMAKE_SOURCE_DIR}/.git)
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                      RESULT_VARIABLE git_status)
      if(git_status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
        set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
      endif()
    endif()
  endif()
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    changelog_date_epoch(${CMAKE_SOURCE_DIR}/cmake/debian/changelog changelog_time)
    set(ENV{SOURCE_DATE_EPOCH} ${changelog_time})
  endif()
endif()
set(CPACK_CONFTRADE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")

# Debian's own files for the documentation folder: the licence in the
# copyright file's form, the changelog in Debian's form, and the man page
# and the documents compressed as Debian's policy asks. Only the Debian
# package carries them.
file(STRINGS cmake/debian/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^conftrade \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog has no entry for ${PROJECT_VERSION} on top")
endif()
set(debian_dir ${CMAKE_BINARY_DIR}/debian)
configure_file(cmake/debian/copyright.in ${debian_dir}/copyright @ONLY)
set(debian_compressed changelog.gz conftrade.1.gz README.md.gz CHANGELOG.md.gz)
list(TRANSFORM debian_compressed PREPEND ${debian_dir}/)
find_program(GZIP gzip)
if(GZIP)
  # -n: no name or time in the gzip header.
  add_custom_command(
    OUTPUT ${debian_compressed}
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/cmake/debian/changelog > ${debian_dir}/changelog.gz
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/conftrade.1 > ${debian_dir}/conftrade.1.gz
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/README.md > ${debian_dir}/README.md.gz
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/CHANGELOG.md > ${debian_dir}/CHANGELOG.md.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${CMAKE_SOURCE_DIR}/conftrade.1 ${CMAKE_SOURCE_DIR}/README.md
            ${CMAKE_SOURCE_DIR}/CHANGELOG.md
    COMMENT "Compressing the Debian changelog, the man page and the documents")
  add_custom_target(debian_documents ALL DEPENDS ${debian_compressed})
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz ${debian_dir}/README.md.gz
                ${debian_dir}/CHANGELOG.md.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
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
