# The game tests link the game library; its sound runs over a test output of the
# audio queue.
target_link_libraries(${_target} PRIVATE orvane2_game audio_queue orvane2_presets)
