# The page pictures are drawn with Cairo directly, not through the panel's
# drawing layer, so they show the layout tables and nothing else.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVANE2_PANELSHOT_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${_target} PRIVATE PkgConfig::ORVANE2_PANELSHOT_CAIRO)
