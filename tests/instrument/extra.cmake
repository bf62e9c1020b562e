# The program links the libraries of what its tests include.
target_link_libraries(${_target} PRIVATE media_files orvane2_modules orvane2_presets orvane2_instrument gmpi_host orvane2_panel
                                          gmpi_gui_host)
# The renderer's bad-input tests run the renderer itself.
target_compile_definitions(${_target} PRIVATE ORVANE2_RENDER_PATH="$<TARGET_FILE:orvane2-render>")
add_dependencies(${_target} orvane2-render)
# The real-time tests count the page faults of their audio thread; beside
# other test programs under a parallel ctest, the machine's memory pressure
# could still take back pages that thread uses, so they run alone.
set(_alone "RealTime.*")
