# The program links the libraries of what its tests include.
target_link_libraries(${_target} PRIVATE orvane2_modules gmpi_host)
