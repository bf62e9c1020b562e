#pragma once

#include <cstdint>
#include <string>

namespace ov25::mac {

// The outcome of one HTTPS request. The empty result (every field zero or
// empty) stands for a request that was refused, cancelled before it started or
// timed out.
struct HttpResponse
{
    std::int32_t status = 0;        // HTTP status; 0 when there is no usable answer
    std::string body;               // the body's bytes; empty when there is no usable answer
    std::int32_t errorCode = 0;     // the transfer's error code (a libcurl code); 0 when none
    bool redirectRejected = false;  // the server answered with a redirect, which was not followed
    bool limitExceeded = false;     // the answer was larger than the limit
};

}  // namespace ov25::mac
