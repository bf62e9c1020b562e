#pragma once

#include "game/HttpResponse.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ov25::mac {

// Sends one JSON request over verified HTTPS and blocks the calling thread
// until the answer is complete, the size limit is hit, the time runs out or
// another thread cancels. Never throws: every outcome is an HttpResponse.
//
// Each request is a transfer of its own: https only, peer and host name
// verified, redirects refused, no cookies, no .netrc, no credentials, no
// content decoding, nothing kept after it ends.
//
// `request` runs on one thread at a time; `cancel` may come from any thread.
// Cancelling is final: it ends the request in flight and every later request
// returns the empty result at once.
class HttpClient
{
public:
    static constexpr std::int32_t maxTimeoutSeconds = 30;
    static constexpr std::size_t maxBytes = 1048576;  // limit and request body

    // Trusts the system's certificate authorities.
    HttpClient();
    // Trusts, in addition, the authorities in the PEM file `trustAnchorFile`
    // (a test service's own authority); empty means none.
    explicit HttpClient(std::string trustAnchorFile);
    ~HttpClient();

    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A POST carrying `body` when it is not empty, else a GET. The URL must
    // begin with "https://" and carry no user, password or fragment, and any
    // port must be 1..65535; `timeoutSeconds` must be 1..30, `limit`
    // 1..1,048,576 bytes and the body at most 1,048,576 bytes. Otherwise the
    // empty result, without any connection.
    HttpResponse request(const std::string& url, const std::string& body, std::size_t limit,
                         std::int32_t timeoutSeconds);

    // Ends the request in flight (status 0 with an error code) and refuses
    // every later one.
    void cancel();

    struct State;

private:
    std::unique_ptr<State> state;
};

}  // namespace ov25::mac
