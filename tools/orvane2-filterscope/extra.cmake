# The response pictures are drawn with Cairo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVANE2_FILTERSCOPE_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${_target} PRIVATE PkgConfig::ORVANE2_FILTERSCOPE_CAIRO orvane_dsp media_files)
