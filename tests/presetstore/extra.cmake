# The program links the libraries of what its tests include.
target_link_libraries(${_target} PRIVATE orvane2_presets orvane2_instrument gmpi_host)
# The save order test records the store's file system calls: the linker sends
# every write, fsync and rename of the program through SystemCallLog.cpp.
target_link_options(${_target} PRIVATE "LINKER:--wrap=write,--wrap=fsync,--wrap=rename")
