# JUCE for the AU shell, compiled once into one static library.
#
# Only the modules the shell uses are built: the processor and parameter classes,
# VST3 hosting (which pulls in the GUI modules for the hosted editor) and what
# they depend on. JUCE's own warnings are not ours to fix, so the library is
# compiled with warnings off and its headers reach our code as system headers;
# our sources keep -Wall -Wextra -Werror.
#
# Debian's JUCE leaves out its private copies of zlib, libpng and libjpeg, so the
# system libraries are linked instead.
if(NOT TARGET orvane2_juce)
  find_package(JUCE CONFIG REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  find_package(Freetype REQUIRED)

  get_target_property(_juce_core_includes juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
  find_path(ORVANE2_JUCE_MODULES juce_core/juce_core.h
            HINTS ${_juce_core_includes} /usr/share/juce/modules
            PATH_SUFFIXES .. NO_DEFAULT_PATH)
  if(NOT ORVANE2_JUCE_MODULES)
    set(ORVANE2_JUCE_MODULES /usr/share/juce/modules)
  endif()

  set(_juce_modules juce_core juce_events juce_data_structures juce_graphics
                    juce_gui_basics juce_gui_extra juce_audio_basics juce_audio_processors)
  set(_juce_sources)
  set(_juce_available)
  foreach(_m ${_juce_modules})
    list(APPEND _juce_sources ${ORVANE2_JUCE_MODULES}/${_m}/${_m}.cpp)
    list(APPEND _juce_available JUCE_MODULE_AVAILABLE_${_m}=1)
  endforeach()

  add_library(orvane2_juce STATIC ${_juce_sources})
  target_include_directories(orvane2_juce SYSTEM PUBLIC
    ${ORVANE2_JUCE_MODULES}
    ${ORVANE2_JUCE_MODULES}/juce_audio_processors/format_types/VST3_SDK)
  target_compile_definitions(orvane2_juce PUBLIC
    ${_juce_available}
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=0
    JUCE_PLUGINHOST_AU=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_XSHM=1
    JUCE_CHECK_MEMORY_LEAKS=0)
  # Warnings off and no debug information: the library is a dependency, and its
  # size and compile time matter more than stepping into it.
  target_compile_options(orvane2_juce PRIVATE -w -g0)
  target_link_libraries(orvane2_juce PUBLIC
    ZLIB::ZLIB PNG::PNG JPEG::JPEG Freetype::Freetype Threads::Threads ${CMAKE_DL_LIBS} rt)
endif()
