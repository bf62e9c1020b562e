# The program links the libraries of what its tests include.
target_link_libraries(${_target} PRIVATE orvane2_panel orvane2_native orvane2_presets gmpi_gui_host)
