# The drive curve pictures are drawn with Cairo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORVANE2_DRIVECURVES_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(${_target} PRIVATE PkgConfig::ORVANE2_DRIVECURVES_CAIRO orvane2_modules media_files)
