# The program links the libraries of what its tests include.
target_link_libraries(${_target} PRIVATE orvane_dsp)
# The formant and vowel table tests regenerate the committed tables with the generator's code;
# the stress tests reach every model filter through the filter scope's catalogue.
target_sources(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tools/orvane2-formantgen/FormantTable.cpp
                                  ${PROJECT_SOURCE_DIR}/tools/orvane2-formantgen/VowelTable.cpp
                                  ${PROJECT_SOURCE_DIR}/tools/orvane2-filterscope/FilterCatalog.cpp)
