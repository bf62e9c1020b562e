# The layers of the table in cmake/layers.txt in the build. Every include of a
# layer's file names its path from the repository root, and every target
# compiles its sources where they lie, with the root as its include folder. The
# compiler does not hold the table: the include check (.ci/check-includes.py)
# judges each include line, and after the build the test layers.dependencies
# (.ci/check-layer-deps.py) judges what each object of a layer read, from the
# build's own dependency record. Configure reads the table, never an include
# line, so editing or adding a header never re-runs CMake.
#
#   orvane2_layer(target)
#
# Call it once the target's sources are set: it fails when the target compiles a
# file of another row, and gives the target the root include folder (PRIVATE:
# each program names its own).
set(ORVANE2_LAYER_TABLE ${PROJECT_SOURCE_DIR}/cmake/layers.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVANE2_LAYER_TABLE})

# Each row of a layer: ORVANE2_LAYERS lists the targets in the table's order,
# and ORVANE2_LAYER_<target>_OWN the entries of the files of the layer. Rows of
# headers (target "-") are left out: no target compiles a header, and they name
# headers only (the include check holds them to it), so no compiled source
# matches one.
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
  string(STRIP "${_target}" _target)
  if(_target STREQUAL "-")
    continue()
  endif()
  string(REGEX MATCHALL "[^ \t]+" _own "${_own}")
  list(APPEND ORVANE2_LAYERS ${_target})
  set(ORVANE2_LAYER_${_target}_OWN ${_own})
endforeach()

# The layer of a file (its path from the root): the first row with an entry that
# names it. An entry ending in "/" names every file below the folder; any other
# names the files of one folder its pattern matches ("*" and "?" within a name).
function(_orvane2_layer_of out file)
  get_filename_component(_folder ${file} DIRECTORY)
  get_filename_component(_name ${file} NAME)
  foreach(_layer ${ORVANE2_LAYERS})
    foreach(_entry ${ORVANE2_LAYER_${_layer}_OWN})
      if(_entry MATCHES "/$")
        string(FIND "${file}" "${_entry}" _at)
        set(_match FALSE)
        if(_at EQUAL 0)
          set(_match TRUE)
        endif()
      else()
        get_filename_component(_entry_folder ${_entry} DIRECTORY)
        get_filename_component(_pattern ${_entry} NAME)
        string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" _pattern "${_pattern}")
        string(REPLACE "*" "[^/]*" _pattern "${_pattern}")
        string(REPLACE "?" "[^/]" _pattern "${_pattern}")
        set(_match FALSE)
        if(_folder STREQUAL _entry_folder AND _name MATCHES "^${_pattern}$")
          set(_match TRUE)
        endif()
      endif()
      if(_match)
        set(${out} ${_layer} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(orvane2_layer target)
  if(NOT target IN_LIST ORVANE2_LAYERS)
    message(FATAL_ERROR "${target} has no row in the layer table (cmake/layers.txt).")
  endif()
  get_target_property(_sources ${target} SOURCES)
  foreach(_source ${_sources})
    if(NOT IS_ABSOLUTE ${_source})
      set(_source ${CMAKE_CURRENT_SOURCE_DIR}/${_source})
    endif()
    file(RELATIVE_PATH _file ${PROJECT_SOURCE_DIR} ${_source})
    _orvane2_layer_of(_layer ${_file})
    if(NOT _layer STREQUAL target)
      message(FATAL_ERROR "${target} compiles ${_file}, which is not a file of its layer in cmake/layers.txt.")
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
