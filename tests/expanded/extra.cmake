# The program links the libraries of what its tests include.
target_link_libraries(${_target} PRIVATE orvane2_modules orvane_dsp media_files)
# The curve table tests regenerate the committed tables with their generators' code.
target_sources(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/orvane2-shapegen/ShapeTable.cpp
                                  ${PROJECT_SOURCE_DIR}/tools/orvane2-drivecurves/DriveCurveTable.cpp)
# The slot tool's tests run the tool itself.
target_compile_definitions(${_target} PRIVATE ORVANE2_FXSLOT_PATH="$<TARGET_FILE:orvane2-fxslot>")
add_dependencies(${_target} orvane2-fxslot)
