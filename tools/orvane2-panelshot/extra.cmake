# The panel draws through its own drawing layer; the layout overlay is drawn
# with Cairo directly over the panel's picture.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVANE2_PANELSHOT_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${_target} PRIVATE PkgConfig::ORVANE2_PANELSHOT_CAIRO)
target_link_libraries(${_target} PRIVATE orvane2_panel gmpi_gui_host gmpi_host orvane2_presets media_files)
