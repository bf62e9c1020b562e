# The panel tests run the panel in the GUI host and draw through the host's
# Cairo drawing layer.
target_link_libraries(${_target} PRIVATE gmpi_drawing gmpi_sdk gmpi_gui_host orvane2_panel gmpi_host orvane2_native
                                          orvane2_presets)
# The bundle's editor draws its pages from the artwork the build puts beside
# the bundle; the registration test compares a page with that picture.
add_dependencies(${_target} orvane2_artwork)
