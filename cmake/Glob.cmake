# Sources are found by globbing so that a new file needs no CMake edit; the globs
# are re-checked at every build.
function(orvane2_glob out)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${ARGN})
  list(SORT _files)
  set(${out} ${_files} PARENT_SCOPE)
endfunction()
