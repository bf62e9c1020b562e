# The curve table test regenerates the committed table with the generator's code.
target_sources(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/orvane2-shapegen/ShapeTable.cpp)
