# Read by CPack once per generator. The Debian package takes the compressed
# man page and Debian's copyright file (which holds the licence) and
# changelog; the tarball takes what `cmake --install` installs.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(components Unspecified debian debian_man)
else()
  set(components Unspecified docs man license)
endif()
# The archives' dates: the commit's, as at the configuration.
if(CPACK_CONFTRADE_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_CONFTRADE_SOURCE_DATE_EPOCH}")
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component IN LISTS components)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_CONFTRADE_BINARY_DIR};conftrade;${component};/")
endforeach()
