# The formant table test regenerates the committed table with the generator's code;
# the stress tests reach every model filter through the filter scope's catalogue.
target_sources(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/orvane2-formantgen/FormantTable.cpp
                                  ${PROJECT_SOURCE_DIR}/tools/orvane2-filterscope/FilterCatalog.cpp)
