# The game tests link the game library; its sound runs over a test output.
target_link_libraries(${_target} PRIVATE orvane2_game)
