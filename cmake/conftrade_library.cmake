# conftrade_library(<folder> [DEPENDS <library>...])
#
# Makes the folder's sources into the library conftrade_<folder>. Its headers
# are reached as "<folder>/name.h" through an include directory of the
# library's own, which holds nothing but a link to the folder, so a library
# can include exactly the headers of itself and of the libraries it links.
#
# The include directories alone leave other spellings open ("../screens/x.h"
# is found beside the file, "conference/../screens/x.h" through the link), so
# every compile of the library also goes through the layer fence
# (conftrade_fence).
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
  set(layers ${folder})
  foreach(dependency IN LISTS ARG_DEPENDS)
    target_link_libraries(${target} ${scope} conftrade_${dependency})
    get_property(below GLOBAL PROPERTY conftrade_layers_of_${dependency})
    list(APPEND layers ${below})
  endforeach()
  list(REMOVE_DUPLICATES layers)
  set_property(GLOBAL PROPERTY conftrade_layers_of_${folder} ${layers})
  if(sources)
    conftrade_fence(${target} ${folder})
  endif()
endfunction()

# conftrade_fence(<target> <folder>)
#
# Compiles the target's sources through cmake/layer_fence.sh, which fails a
# compile that opened a file of a layer the folder does not link, however
# the include was spelled: the folders of the files the compiler itself
# listed in its dependency file are checked, after links and ".." are
# resolved. It costs a small shell script per compile. The tests, benchmarks
# and fuzz targets are not fenced: they may use every layer.
function(conftrade_fence target folder)
  get_property(layers GLOBAL PROPERTY conftrade_layers_of_${folder})
  if(NOT layers)
    set(layers ${folder})
  endif()
  list(JOIN layers "," allowed)
  file(REAL_PATH ${CMAKE_SOURCE_DIR} root)
  set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER sh ${CMAKE_SOURCE_DIR}/cmake/layer_fence.sh ${root} ${folder}
                                                               ${allowed} -- ${CMAKE_CXX_COMPILER_LAUNCHER})
endfunction()
