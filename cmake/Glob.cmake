# Sources are found by globbing so that a new file needs no CMake edit; the globs
# are re-checked at every build. They look for sources only: a new header never
# re-runs CMake.
function(orvane2_glob out)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${ARGN})
  list(SORT _files)
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

# The folders of `dir` that hold a program: each with a .cpp file somewhere below
# it, sorted. A new folder with a source, or a new extra.cmake, is found at the
# next build.
function(orvane2_program_folders out dir)
  orvane2_glob(_sources ${dir}/*.cpp)
  file(GLOB _extras CONFIGURE_DEPENDS ${dir}/*/extra.cmake)
  set(_folders)
  foreach(_source ${_sources})
    file(RELATIVE_PATH _path ${dir} ${_source})
    if(_path MATCHES "^([^/]+)/")
      list(APPEND _folders ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _folders)
  list(SORT _folders)
  set(${out} ${_folders} PARENT_SCOPE)
endfunction()
