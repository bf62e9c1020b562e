# The program links the libraries of what its tests include.
target_link_libraries(${_target} PRIVATE media_files)
# The tools' tests run the tools themselves, as a user does.
foreach(_program orvane2-render orvane2-fxslot orvane2-arcade orvane2-panelshot orvane2-artwork orvane2-drivecurves
              orvane2-filterscope orvane2-formantgen orvane2-quadraturegen orvane2-shapegen orvane2-shapeplot
              orvane2-wavdiff)
  string(TOUPPER ${_program} _definition)
  string(REPLACE "-" "_" _definition ${_definition})
  target_compile_definitions(${_target} PRIVATE ${_definition}_PATH="$<TARGET_FILE:${_program}>")
  add_dependencies(${_target} ${_program})
endforeach()
