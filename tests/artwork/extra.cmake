# The artwork's placement of frames and captions (tools/orvane2-artwork), over
# the panel's layout tables.
target_link_libraries(${_target} PRIVATE orvane2_artwork_plan orvane2_panel orvane2_presets)
