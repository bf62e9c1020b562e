# The HTTPS client's tests run it against a service of their own on the
# loopback address, with TLS from OpenSSL and certificates made at test time.
find_package(OpenSSL REQUIRED)
target_link_libraries(${_target} PRIVATE orvane2_game OpenSSL::SSL OpenSSL::Crypto)
