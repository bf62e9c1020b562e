# The game's sound player, on a recording device.
target_link_libraries(${_target} PRIVATE orvane2_game audio_queue media_files)
