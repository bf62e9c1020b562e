# The artwork is drawn with Cairo into the "Resources" folder beside the
# module bundle, where the panel looks for it, whenever the tool changes.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVANE2_ARTWORK_CAIRO REQUIRED IMPORTED_TARGET cairo)
# Where frames and captions go is a library of its own, so that a test can
# run it over every page; the program itself is only its main.cpp. Those who
# link it link the panel's layout tables too (orvane2_panel).
add_library(orvane2_artwork_plan STATIC ${_tool}/ArtworkPlan.cpp)
target_link_libraries(orvane2_artwork_plan PUBLIC orvane2_presets PkgConfig::ORVANE2_ARTWORK_CAIRO)
# Part of a program: it includes anything.
target_include_directories(orvane2_artwork_plan PRIVATE ${PROJECT_SOURCE_DIR})
set_property(TARGET ${_target} PROPERTY SOURCES ${_tool}/main.cpp)
target_link_libraries(${_target} PRIVATE orvane2_artwork_plan)
get_target_property(_bundle_folder Orvane2Daxel BINARY_DIR)
set(_artwork_folder ${_bundle_folder}/Resources)
set(_artwork_files ${_artwork_folder}/ov25-native-knob.png ${_artwork_folder}/ov25-native-performance-texture.png)
foreach(_page RANGE 23)
  list(APPEND _artwork_files ${_artwork_folder}/ov25-native-page-${_page}.png)
endforeach()
add_custom_command(OUTPUT ${_artwork_files}
                   COMMAND ${_target} ${_artwork_folder}
                   DEPENDS ${_target}
                   COMMENT "Drawing the editor's artwork")
add_custom_target(orvane2_artwork ALL DEPENDS ${_artwork_files})
# The artwork follows the panel's layout tables and palette.
target_link_libraries(${_target} PRIVATE orvane2_panel media_files)
