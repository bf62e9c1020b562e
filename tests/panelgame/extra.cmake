# The game screen tests draw through the host's Cairo drawing layer.
target_link_libraries(${_target} PRIVATE gmpi_drawing orvane2_game)
