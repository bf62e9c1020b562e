# The layers of ARCHITECTURE.md's table in the build. Every include names its
# path from the repository root, so a layer sees only what its row allows by
# compiling against an include folder of its own that links just those
# folders and files of the repository: a forbidden include does not compile.
#
#   orvane2_layer(target ENTRY...)
#
# Each ENTRY is a folder ("dsp/"), one file ("modules/voice/DaxelBlock.h") or a
# pattern of file names in a folder ("modules/voice/*Pins.h"). A row lists its
# own folder, what the table allows it, and what the headers it may include
# themselves include (the drawing layer's headers reach the plug-in
# interface, for example). The include folder is PRIVATE: a layer's view never
# passes to the targets that link it.
function(orvane2_layer target)
  set(_view ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${_view})
  foreach(_entry ${ARGN})
    if(_entry MATCHES "/$")
      string(REGEX REPLACE "/$" "" _folder ${_entry})
      get_filename_component(_parent ${_view}/${_folder} DIRECTORY)
      file(MAKE_DIRECTORY ${_parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_folder} ${_view}/${_folder} SYMBOLIC)
    else()
      file(GLOB _files RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${_entry})
      if(NOT _files)
        message(FATAL_ERROR "The layer ${target} allows ${_entry}, which names no file.")
      endif()
      foreach(_file ${_files})
        get_filename_component(_parent ${_view}/${_file} DIRECTORY)
        file(MAKE_DIRECTORY ${_parent})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_file} ${_view}/${_file} SYMBOLIC)
      endforeach()
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${_view})
endfunction()

# A program (a tool, a test, a benchmark) may include anything, and links what
# it includes: the libraries of the layers its sources (and the test headers
# they include) reach.
function(orvane2_program target)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  get_target_property(_pending ${target} SOURCES)
  set(_seen)
  set(_folders)
  while(_pending)
    list(POP_FRONT _pending _file)
    if(NOT IS_ABSOLUTE ${_file})
      set(_file ${PROJECT_SOURCE_DIR}/${_file})
    endif()
    if(_file IN_LIST _seen OR NOT EXISTS ${_file} OR NOT _file MATCHES "\\.(h|cpp|cc|inc)$")
      continue()
    endif()
    list(APPEND _seen ${_file})
    file(STRINGS ${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(_line ${_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" _path "${_line}")
      if(_path MATCHES "^(tests|tools|bench)/")
        list(APPEND _pending ${PROJECT_SOURCE_DIR}/${_path})
      elseif(NOT _path MATCHES "/")
        # A header beside the file.
        get_filename_component(_here ${_file} DIRECTORY)
        list(APPEND _pending ${_here}/${_path})
      else()
        list(APPEND _folders ${_path})
      endif()
    endforeach()
  endwhile()
  set(_map
    "^dsp/" orvane_dsp
    "^modules/" orvane2_modules
    "^presets/" orvane2_presets
    "^game/Blockfall(Platform|RenderSurface)\\.h" orvane2_game_window
    "^game/" orvane2_game
    "^panel/" orvane2_panel
    "^instrument/" orvane2_instrument
    "^platform/gmpi/" gmpi_sdk
    "^platform/host/" gmpi_host
    "^platform/guihost/" gmpi_gui_host
    "^platform/media/" media_files
    "^platform/drawing/" gmpi_drawing
    "^platform/native/" orvane2_native
    "^platform/audio/" audio_queue
    "^platform/au/" orvane2_au
    "^au/" orvane2_au)
  set(_libraries)
  foreach(_path ${_folders})
    set(_rest ${_map})
    while(_rest)
      list(POP_FRONT _rest _pattern _library)
      if(_path MATCHES "${_pattern}")
        list(APPEND _libraries ${_library})
        break()
      endif()
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES _libraries)
  target_link_libraries(${target} PRIVATE ${_libraries} Threads::Threads)
endfunction()
