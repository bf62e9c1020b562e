# The game window is a JUCE window on an X display: these tests run under
# virtual displays of two sizes (the discovered copies skip without DISPLAY).
find_package(X11 REQUIRED)
target_link_libraries(${_target} PRIVATE gmpi_drawing orvane2_game X11::X11 orvane2_game_window audio_queue orvane2_presets
                                          orvane2_panel gmpi_gui_host)
find_program(ORVANE2_XVFB_RUN xvfb-run)
if(ORVANE2_XVFB_RUN)
  add_test(NAME gamewindow.UnderXvfb1440x900
           COMMAND ${ORVANE2_XVFB_RUN} -a -s "-screen 0 1440x900x24" $<TARGET_FILE:${_target}>
                   --gtest_filter=GameWindow.*)
  add_test(NAME gamewindow.UnderXvfb1024x600
           COMMAND ${ORVANE2_XVFB_RUN} -a -s "-screen 0 1024x600x24" $<TARGET_FILE:${_target}>
                   --gtest_filter=GameWindow.TheFirstWindowFitsTheDisplay)
  # xvfb-run -a picks its display number racily: one virtual display at a time.
  set_tests_properties(gamewindow.UnderXvfb1440x900 gamewindow.UnderXvfb1024x600 PROPERTIES LABELS gamewindow
                       RESOURCE_LOCK xvfb)
endif()
