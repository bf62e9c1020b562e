# The scoreboard client's tests share the HTTPS tests' service, and run the
# scoreboard's replay on it with the game's own rules.
find_package(OpenSSL REQUIRED)
target_sources(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/https/HttpsTestService.cpp)
target_include_directories(${_target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/https)
target_link_libraries(${_target} PRIVATE orvane2_game OpenSSL::SSL OpenSSL::Crypto)
