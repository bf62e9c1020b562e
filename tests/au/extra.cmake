find_package(tinyxml2 CONFIG REQUIRED)

# The AU shell's tests link the shell's objects (and so JUCE) directly.
find_package(X11 REQUIRED)
target_link_libraries(${_target} PRIVATE orvane2_au X11::X11 orvane2_presets)

# dladdr names the test program as the shell's own file, so the program lives
# where a shell executable would: in Contents/MacOS of a bundle whose
# Contents/PlugIns holds the stand-in instrument.
set(_au_test_bundle ${CMAKE_CURRENT_BINARY_DIR}/au/AUTests.component)
set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${_au_test_bundle}/Contents/MacOS)

# The stand-in VST3 instrument (its sources end in .cc so that the test glob
# leaves them out of the test program) and its variants, each in a bundle
# folder laid out as JUCE's VST3 hosting expects on Linux.
set(_sdk ${ORVANE2_JUCE_MODULES}/juce_audio_processors/format_types/VST3_SDK)
set(_sdk_sources
  ${_sdk}/pluginterfaces/base/funknown.cpp
  ${_sdk}/pluginterfaces/base/coreiids.cpp
  ${_sdk}/pluginterfaces/base/ustring.cpp
  ${_sdk}/public.sdk/source/vst/vstinitiids.cpp)
set_source_files_properties(${_sdk_sources} PROPERTIES COMPILE_OPTIONS "-w")
set(_variants_root ${CMAKE_CURRENT_BINARY_DIR}/au/instruments)
set(_arch ${CMAKE_HOST_SYSTEM_PROCESSOR}-linux)

# What every variant shares is compiled once.
add_library(au_standin_common OBJECT ${PROJECT_SOURCE_DIR}/au/ParameterContracts.cpp ${_sdk_sources})
target_include_directories(au_standin_common SYSTEM PRIVATE ${_sdk})
target_include_directories(au_standin_common PRIVATE ${PROJECT_SOURCE_DIR})

function(orvane2_au_standin name folder)
  add_library(${name} MODULE ${PROJECT_SOURCE_DIR}/tests/au/standin/StandInInstrument.cc
              $<TARGET_OBJECTS:au_standin_common>)
  target_include_directories(${name} SYSTEM PRIVATE ${_sdk})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${ARGN})
  target_link_libraries(${name} PRIVATE tinyxml2::tinyxml2)
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME Orvane2Daxel
                        LIBRARY_OUTPUT_DIRECTORY ${folder}/Orvane2Daxel.vst3/Contents/${_arch})
  add_dependencies(${_target} ${name})
endfunction()

orvane2_au_standin(au_standin ${_au_test_bundle}/Contents/PlugIns)
orvane2_au_standin(au_standin_shell ${ORVANE2_AU_BUNDLE}/Contents/PlugIns)
orvane2_au_standin(au_standin_1005 ${_variants_root}/p1005 STANDIN_PARAMETERS=1005)
orvane2_au_standin(au_standin_1200 ${_variants_root}/p1200 STANDIN_PARAMETERS=1200)
orvane2_au_standin(au_standin_renamed ${_variants_root}/renamed STANDIN_RENAME=600)
orvane2_au_standin(au_standin_two ${_variants_root}/two STANDIN_TWO_CLASSES=1)
orvane2_au_standin(au_standin_noeditor ${_variants_root}/noeditor STANDIN_NO_EDITOR=1)
orvane2_au_standin(au_standin_aux ${_variants_root}/aux STANDIN_AUX_OUTPUT=1)
add_dependencies(${_target} Orvane2AU)

target_compile_definitions(${_target} PRIVATE
  ORVANE2_AU_INSTRUMENTS="${_variants_root}"
  ORVANE2_AU_TEST_BUNDLE="${_au_test_bundle}"
  ORVANE2_AU_SHELL="$<TARGET_FILE:Orvane2AU>"
  ORVANE2_AU_STANDIN="$<TARGET_FILE:au_standin>")

# The editor tests need an X display: this test runs them under a virtual one,
# so that ctest alone covers them (the discovered copies skip without DISPLAY).
find_program(ORVANE2_XVFB_RUN xvfb-run)
if(ORVANE2_XVFB_RUN)
  add_test(NAME au.EditorUnderXvfb
           COMMAND ${ORVANE2_XVFB_RUN} -a $<TARGET_FILE:${_target}> --gtest_filter=Editor.*)
  # xvfb-run -a picks its display number racily: one virtual display at a time.
  set_tests_properties(au.EditorUnderXvfb PROPERTIES LABELS au RESOURCE_LOCK xvfb)
endif()
