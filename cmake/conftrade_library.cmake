# conftrade_library(<folder> [DEPENDS <library>...])
#
# Makes the folder's sources into the library conftrade_<folder>. Its headers
# are reached as "<folder>/name.h" through an include directory of the
# library's own, which holds nothing but a link to the folder, so a library
# can include exactly the headers of itself and of the libraries it links.
function(conftrade_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(target conftrade_${folder})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(include_root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${include_root})
  if(NOT EXISTS ${include_root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${include_root}/${folder} SYMBOLIC)
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    # A folder of headers only.
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${include_root})
  foreach(dependency IN LISTS ARG_DEPENDS)
    target_link_libraries(${target} ${scope} conftrade_${dependency})
  endforeach()
endfunction()
