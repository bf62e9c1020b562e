# The renderer's bad-input tests run the renderer itself.
target_compile_definitions(${_target} PRIVATE ORVANE2_RENDER_PATH="$<TARGET_FILE:orvane2-render>")
add_dependencies(${_target} orvane2-render)
