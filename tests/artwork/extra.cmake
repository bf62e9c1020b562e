# The artwork's placement of frames and captions (tools/orvane2-artwork).
target_link_libraries(${_target} PRIVATE orvane2_artwork_plan)
