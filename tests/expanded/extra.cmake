# The curve table tests regenerate the committed tables with their generators' code.
target_sources(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/orvane2-shapegen/ShapeTable.cpp
                                  ${PROJECT_SOURCE_DIR}/tools/orvane2-drivecurves/DriveCurveTable.cpp)
