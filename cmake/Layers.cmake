# The layers of the table in cmake/layers.txt in the build. Every include names
# its path from the repository root, and each layer's target compiles its
# sources through an include folder of its own (build/layers/<target>/): real
# folders holding a link to each file of the layer, each file its row allows and
# each file those allowed headers themselves include, and nothing else. A
# source is compiled as a copy beside the view, so an include that reaches any
# other file, however it is spelled ("../", "modules/voice/../fx/", <...>),
# finds no file and does not compile. (A quoted include is looked for beside
# the file that includes it first: beside the copy, or beside a header's link
# in the view.)
#
#   orvane2_layer(target)
#
# Call it once the target's sources and their properties are set. The include
# folder is PRIVATE: a layer's view never passes to the targets that link it.
set(ORVANE2_LAYER_TABLE ${PROJECT_SOURCE_DIR}/cmake/layers.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVANE2_LAYER_TABLE})

# The files of the repository an entry of the table names (relative paths).
function(_orvane2_layer_files out entry)
  if(entry MATCHES "/$")
    file(GLOB_RECURSE _files RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${entry}*)
  else()
    file(GLOB _files RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${entry})
  endif()
  if(NOT _files)
    message(FATAL_ERROR "The layer table (cmake/layers.txt) names ${entry}, which holds no file.")
  endif()
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

# Each row: ORVANE2_LAYERS lists the targets; ORVANE2_LAYER_<target>_FILES
# holds the files of the layer (those an earlier row took left out) and
# ORVANE2_LAYER_<target>_ALLOWS the entries it may include besides them;
# ORVANE2_LAYER_OF_<file> names the layer of a file.
set(ORVANE2_LAYERS)
file(STRINGS ${ORVANE2_LAYER_TABLE} _rows REGEX "^[^#]")
foreach(_row ${_rows})
  string(REPLACE "|" ";" _fields "${_row}")
  list(LENGTH _fields _count)
  if(NOT _count EQUAL 4)
    message(FATAL_ERROR "The layer table (cmake/layers.txt) has a row without its four fields: ${_row}")
  endif()
  list(GET _fields 0 _target)
  list(GET _fields 1 _own)
  list(GET _fields 2 _allows)
  string(STRIP "${_target}" _target)
  string(REGEX MATCHALL "[^ \t]+" _own "${_own}")
  string(REGEX MATCHALL "[^ \t]+" _allows "${_allows}")
  set(_files)
  foreach(_entry ${_own})
    _orvane2_layer_files(_some ${_entry})
    foreach(_file ${_some})
      if(NOT DEFINED ORVANE2_LAYER_OF_${_file})
        set(ORVANE2_LAYER_OF_${_file} ${_target})
        list(APPEND _files ${_file})
      endif()
    endforeach()
  endforeach()
  list(APPEND ORVANE2_LAYERS ${_target})
  set(ORVANE2_LAYER_${_target}_FILES ${_files})
  set(ORVANE2_LAYER_${_target}_ALLOWS ${_allows})
endforeach()

# The files of the repository that a file of it includes (relative paths), as
# the compiler finds them: a quoted include beside the including file first,
# then from the root; one in angle brackets from the root. What reaches no file
# of the repository is a system header. Each file is read once.
function(_orvane2_includes out file)
  get_property(_known GLOBAL PROPERTY ORVANE2_INCLUDES_${file} SET)
  if(_known)
    get_property(_found GLOBAL PROPERTY ORVANE2_INCLUDES_${file})
    set(${out} ${_found} PARENT_SCOPE)
    return()
  endif()
  get_filename_component(_here ${file} DIRECTORY)
  file(STRINGS ${PROJECT_SOURCE_DIR}/${file} _lines REGEX "^[ \t]*#[ \t]*include")
  set(_found)
  foreach(_line ${_lines})
    if(NOT _line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(_candidates ${_here}/${CMAKE_MATCH_2} ${CMAKE_MATCH_2})
    if(CMAKE_MATCH_1 STREQUAL "<")
      set(_candidates ${CMAKE_MATCH_2})
    endif()
    foreach(_candidate ${_candidates})
      if(EXISTS ${PROJECT_SOURCE_DIR}/${_candidate} AND NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${_candidate})
        cmake_path(SET _path NORMALIZE ${_candidate})
        if(NOT _path MATCHES "^\\.\\./")
          list(APPEND _found ${_path})
        endif()
        break()
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL PROPERTY ORVANE2_INCLUDES_${file} ${_found})
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

function(orvane2_layer target)
  if(NOT target IN_LIST ORVANE2_LAYERS)
    message(FATAL_ERROR "${target} has no row in the layer table (cmake/layers.txt).")
  endif()
  set(_own ${ORVANE2_LAYER_${target}_FILES})
  # The headers the row allows, then every file they reach.
  set(_pending)
  foreach(_entry ${ORVANE2_LAYER_${target}_ALLOWS})
    _orvane2_layer_files(_some ${_entry})
    list(FILTER _some INCLUDE REGEX "\\.(h|hpp|inc)$")
    list(APPEND _pending ${_some})
  endforeach()
  set(_reached)
  while(_pending)
    list(POP_FRONT _pending _file)
    if(_file IN_LIST _reached OR _file IN_LIST _own)
      continue()
    endif()
    list(APPEND _reached ${_file})
    _orvane2_includes(_some ${_file})
    list(APPEND _pending ${_some})
  endwhile()
  # A header that changes what it includes changes the view.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${_reached})

  set(_view ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${_view})
  foreach(_file ${_own} ${_reached})
    get_filename_component(_parent ${_view}/${_file} DIRECTORY)
    file(MAKE_DIRECTORY ${_parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_file} ${_view}/${_file} SYMBOLIC)
  endforeach()

  # Each source compiles as a read-only copy of its own beside the view, made
  # at build time: what it includes is looked for beside the copy, where only
  # the layer's other copies are, then in the view. (Not through a link, which
  # a compiler cache may resolve and compile where the file lies, nor a file
  # that includes the source, which would make the source a header to the
  # compiler.) Diagnostics name the copy; debug information and __FILE__ name
  # the source. The copies keep the sources' options.
  set(_units ${CMAKE_BINARY_DIR}/layers/${target}.units)
  get_target_property(_sources ${target} SOURCES)
  set(_compiled)
  foreach(_source ${_sources})
    if(NOT IS_ABSOLUTE ${_source})
      set(_source ${CMAKE_CURRENT_SOURCE_DIR}/${_source})
    endif()
    file(RELATIVE_PATH _file ${PROJECT_SOURCE_DIR} ${_source})
    if(NOT _file IN_LIST _own)
      message(FATAL_ERROR "${target} compiles ${_file}, which is not a file of its layer in cmake/layers.txt.")
    endif()
    add_custom_command(OUTPUT ${_units}/${_file}
                       COMMAND ${CMAKE_COMMAND} -DSOURCE=${_source} -DUNIT=${_units}/${_file} -P
                               ${PROJECT_SOURCE_DIR}/cmake/LayerUnit.cmake
                       DEPENDS ${_source} ${PROJECT_SOURCE_DIR}/cmake/LayerUnit.cmake VERBATIM)
    foreach(_property COMPILE_OPTIONS COMPILE_DEFINITIONS)
      get_source_file_property(_value ${_source} ${_property})
      if(_value)
        set_property(SOURCE ${_units}/${_file} PROPERTY ${_property} ${_value})
      endif()
    endforeach()
    list(APPEND _compiled ${_units}/${_file})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${_compiled})
  target_include_directories(${target} PRIVATE ${_view})
  target_compile_options(${target} PRIVATE -ffile-prefix-map=${_view}/=${PROJECT_SOURCE_DIR}/
                         -ffile-prefix-map=${_units}/=${PROJECT_SOURCE_DIR}/)
endfunction()

# A program (a tool, a test, a benchmark) may include anything, and links what
# it includes: the library of each layer whose files its sources, or the
# program headers they reach, include (a layer built into a library of
# several, ORVANE2_LINKED_AS, links that one).
function(orvane2_program target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  get_target_property(_sources ${target} SOURCES)
  set(_pending)
  foreach(_source ${_sources})
    if(NOT IS_ABSOLUTE ${_source})
      set(_source ${CMAKE_CURRENT_SOURCE_DIR}/${_source})
    endif()
    file(RELATIVE_PATH _file ${PROJECT_SOURCE_DIR} ${_source})
    list(APPEND _pending ${_file})
  endforeach()
  set(_seen)
  set(_libraries)
  while(_pending)
    list(POP_FRONT _pending _file)
    if(_file IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_file})
    set(_layer ${ORVANE2_LAYER_OF_${_file}})
    if(_layer)
      get_target_property(_library ${_layer} ORVANE2_LINKED_AS)
      if(NOT _library)
        set(_library ${_layer})
      endif()
      list(APPEND _libraries ${_library})
    elseif(_file MATCHES "\\.(h|cpp|cc|inc)$" AND EXISTS ${PROJECT_SOURCE_DIR}/${_file})
      _orvane2_includes(_some ${_file})
      list(APPEND _pending ${_some})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES _libraries)
  target_link_libraries(${target} PRIVATE ${_libraries} Threads::Threads)
endfunction()
