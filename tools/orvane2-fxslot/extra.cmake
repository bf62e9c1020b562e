# The program links the libraries of what its sources include.
target_link_libraries(${_target} PRIVATE orvane_dsp orvane2_modules media_files)
