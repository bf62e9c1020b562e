# The program links the libraries of what its sources include.
target_link_libraries(${_target} PRIVATE media_files)
