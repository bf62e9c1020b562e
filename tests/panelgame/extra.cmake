# The game screen tests draw through the host's Cairo drawing layer; a shared
# game goes to the scoreboard tests' service through a board's transport.
find_package(OpenSSL REQUIRED)
target_sources(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/scoreboard/ScoreService.cpp
               ${PROJECT_SOURCE_DIR}/tests/https/HttpsTestService.cpp)
target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/https)
target_link_libraries(${_target} PRIVATE gmpi_drawing orvane2_game OpenSSL::SSL OpenSSL::Crypto orvane2_game_window audio_queue
                                          orvane2_presets orvane2_panel gmpi_gui_host)
