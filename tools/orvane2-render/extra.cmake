# The program links the libraries of what its sources include.
target_link_libraries(${_target} PRIVATE orvane2_modules orvane2_instrument gmpi_host media_files orvane2_presets)
