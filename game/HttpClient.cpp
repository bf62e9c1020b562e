/*
 * Performs one bounded HTTPS request at a time through libcurl's multi interface on the calling
 * thread. Any other thread may stop it with `cancel`. `request` validates its limits and the URL,
 * and `Handles` owns every libcurl allocation. The callbacks fill a stack `Transfer` that
 * `State::task` points to only while the transfer is in flight, under `State::mutex`. Redirects,
 * oversized bodies, cancellation, timeouts and refused input all end in an `HttpResponse` without
 * a body.
 */
#include "game/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace ov25::mac {

namespace {

// What one transfer learns from libcurl's callbacks, all of which run on the
// requesting thread inside curl_multi_perform. Only `abort` is touched by
// another thread.
struct Transfer
{
    // Lets the header callback query the response code and lets `cancel` wake the poll loop.
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::atomic<bool> abort{false};

    // The largest body accepted, in bytes. `data` never grows past it, so `limit - data.size()`
    // cannot underflow.
    std::size_t limit = 0;
    long status = 0;
    bool location = false;  // the response being read names a Location
    bool failed = false;    // the transfer must not be used
    bool redirectRejected = false;
    bool limitExceeded = false;
    std::string data;
};

// Matches the header name before the colon without regard to case, where `name` must be lowercase;
// "Location: x" matches "location".
bool headerNamed(std::string_view line, std::string_view name)
{
    if (line.size() <= name.size() || line[name.size()] != ':')
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = line[i] >= 'A' && line[i] <= 'Z' ? char(line[i] - 'A' + 'a') : line[i];
        if (c != name[i])
            return false;
    }
    return true;
}

// Once per header line, the status lines of interim answers included. At the
// blank line that ends a final answer's headers the answer is judged: a
// redirect or an announced length above the limit ends the transfer there.
std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line(buffer, bytes);
    // Every status line starts a new answer, such as "100 Continue" before the final one, so a
    // Location seen in an earlier answer is forgotten.
    if (line.starts_with("HTTP/")) {
        t.location = false;
        return bytes;
    }
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
        // Interim 1xx answers are skipped; only the final answer's code is stored.
        if (code >= 100 && code < 200)
            return bytes;
        if (code >= 300 && code < 400 && t.location) {
            t.failed = true;
            t.redirectRejected = true;
            // Returning a count other than `bytes` makes libcurl abort the transfer. Only a 3xx
            // answer that names a Location counts as a redirect; one without it is kept as a plain
            // status.
            return 0;
        }
        curl_off_t announced = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        // A length of 0 or an unknown length (-1) is not checked here, so `onData` still enforces
        // the limit.
        if (announced > 0 && static_cast<std::uint64_t>(announced) > t.limit) {
            t.failed = true;
            t.limitExceeded = true;
            return 0;
        }
        t.status = code;
        return bytes;
    }
    if (headerNamed(line, "location"))
        t.location = true;
    return bytes;
}

// A body of exactly `limit` bytes is accepted; a piece that would pass it ends
// the transfer and is kept out.
std::size_t onData(char* buffer, std::size_t size, std::size_t count, void* user)
{
    Transfer& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // With limit 100 and 90 bytes held, a 10-byte piece is kept and an 11-byte piece ends the
    // transfer.
    if (bytes > t.limit - t.data.size()) {
        t.failed = true;
        t.limitExceeded = true;
        return 0;
    }
    t.data.append(buffer, bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return aborts the transfer; this is how `cancel` reaches a transfer that is
    // blocked inside libcurl.
    return static_cast<Transfer*>(user)->abort.load(std::memory_order_acquire) ? 1 : 0;
}

bool curlReady()
{
    // The function-local static runs the global initialisation once, and a failure is remembered,
    // so every later request is refused.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// Whether a URL part is absent: curl_url_get reports a missing part with its
// own code and allocates nothing then.
bool absent(CURLU* url, CURLUPart part, CURLUcode missing)
{
    char* text = nullptr;
    const CURLUcode code = curl_url_get(url, part, &text, 0);
    curl_free(text);
    return code == missing;
}

// The URL parsed once, for the checks and for the transfer itself, so both see
// the same address; nullptr when it is refused. It must name a host.
CURLU* checkedUrl(const std::string& text)
{
    // libcurl reads "https:///name" as the host "name"; the URL names none.
    if (!text.starts_with("https://") || text.starts_with("https:///") || text.find('\0') != std::string::npos)
        return nullptr;
    CURLU* url = curl_url();
    if (url == nullptr)
        return nullptr;
    // A URL carrying a user name, password or fragment is refused.
    bool good = curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK
                && absent(url, CURLUPART_USER, CURLUE_NO_USER) && absent(url, CURLUPART_PASSWORD, CURLUE_NO_PASSWORD)
                && absent(url, CURLUPART_FRAGMENT, CURLUE_NO_FRAGMENT);
    if (good) {
        char* host = nullptr;
        good = curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0';
        curl_free(host);
    }
    if (good) {
        char* port = nullptr;
        const CURLUcode code = curl_url_get(url, CURLUPART_PORT, &port, 0);
        if (code == CURLUE_OK) {
            char* end = nullptr;
            const long number = std::strtol(port, &end, 10);
            // An explicit port must be all digits within 1..65535; "0" or "8x" fails, and leaving
            // the port out is allowed.
            good = end != port && *end == '\0' && number >= 1 && number <= 65535;
        } else {
            good = code == CURLUE_NO_PORT;
        }
        curl_free(port);
    }
    if (!good) {
        curl_url_cleanup(url);
        return nullptr;
    }
    // The caller owns the returned handle; `request` stores it in `Handles`, which frees it.
    return url;
}

// Everything one request allocates, released in the right order on every path.
struct Handles
{
    CURLU* url = nullptr;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    bool added = false;

    // The easy handle leaves the multi handle before either is cleaned up, and the URL handle is
    // freed last because the easy handle points to it through CURLOPT_CURLU.
    ~Handles()
    {
        if (added)
            curl_multi_remove_handle(multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup(easy);
        if (multi != nullptr)
            curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
        if (url != nullptr)
            curl_url_cleanup(url);
    }
};

}  // namespace

struct HttpClient::State
{
    std::string trustAnchorFile;
    std::mutex mutex;
    // Once set, this stays set, so every request after `cancel`, including those on a new attempt,
    // is refused.
    bool cancelled = false;
    // Points to the calling thread's stack `Transfer`; it is set and cleared only under `mutex`,
    // so `cancel` never touches one that has gone.
    Transfer* task = nullptr;  // the transfer in flight
};

HttpClient::HttpClient() : HttpClient(std::string()) {}

HttpClient::HttpClient(std::string trustAnchorFile) : state(std::make_unique<State>())
{
    state->trustAnchorFile = std::move(trustAnchorFile);
}

// Stops a request still running on another thread before `state` is destroyed.
HttpClient::~HttpClient() { cancel(); }

void HttpClient::cancel()
{
    std::lock_guard<std::mutex> lock(state->mutex);
    state->cancelled = true;
    if (state->task != nullptr) {
        state->task->abort.store(true, std::memory_order_release);
        // Interrupts `curl_multi_poll` so the loop sees `abort` at once rather than after up to a
        // second.
        curl_multi_wakeup(state->task->multi);
    }
}

HttpResponse HttpClient::request(const std::string& urlText, const std::string& body, std::size_t limit,
                                 std::int32_t timeoutSeconds)
{
    // Out-of-range arguments return a default `HttpResponse` without touching the network.
    if (timeoutSeconds < 1 || timeoutSeconds > maxTimeoutSeconds || limit < 1 || limit > maxBytes
        || body.size() > maxBytes)
        return {};
    if (!curlReady())
        return {};
    Handles h;
    h.url = checkedUrl(urlText);
    if (h.url == nullptr)
        return {};
    h.easy = curl_easy_init();
    h.multi = curl_multi_init();
    if (h.easy == nullptr || h.multi == nullptr)
        return {};
    for (const char* header :
         {"Accept: application/json", "Content-Type: application/json", "Cache-Control: no-store", "Expect:"}) {
        curl_slist* longer = curl_slist_append(h.headers, header);
        if (longer == nullptr)
            return {};
        h.headers = longer;
    }

    Transfer t;
    t.easy = h.easy;
    t.multi = h.multi;
    t.limit = limit;

    CURL* e = h.easy;
    // Any failed option abandons the request. Only HTTPS is allowed, redirects are never followed,
    // the peer and host are verified, and netrc is ignored. Content decoding is off so the limit
    // counts raw bytes. NOSIGNAL keeps libcurl from using signals on this thread.
    bool set = curl_easy_setopt(e, CURLOPT_CURLU, h.url) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_NETRC, long(CURL_NETRC_IGNORED)) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_TIMEOUT, long(timeoutSeconds)) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, long(timeoutSeconds)) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_HEADERDATA, &t) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onData) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_WRITEDATA, &t) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t) == CURLE_OK
               && curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (set && !state->trustAnchorFile.empty())
        set = curl_easy_setopt(e, CURLOPT_CAINFO, state->trustAnchorFile.c_str()) == CURLE_OK;
    if (set && !body.empty())
        set = curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK
              && curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK
              && curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size())) == CURLE_OK;
    else if (set)
        set = curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    if (!set)
        return {};

    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Checking `cancelled` and publishing `task` under one lock means a concurrent `cancel`
        // either sees the task and aborts it, or is seen here before the transfer starts.
        if (state->cancelled)
            return {};
        if (curl_multi_add_handle(h.multi, h.easy) != CURLM_OK)
            return {};
        h.added = true;
        state->task = &t;
    }

    // libcurl ends the transfer after the timeout; the loop's own deadline one
    // second later holds even if it never does.
    using Clock = std::chrono::steady_clock;
    // For example, a 10-second timeout gives the loop an 11-second deadline.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds + 1);
    CURLcode result = CURLE_OK;
    bool timedOut = false;
    for (;;) {
        int running = 0;
        curl_multi_perform(h.multi, &running);
        bool done = false;
        int queued = 0;
        // All queued messages are drained; a DONE message carries the transfer's final result.
        while (CURLMsg* message = curl_multi_info_read(h.multi, &queued))
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        if (done)
            break;
        if (t.abort.load(std::memory_order_acquire)) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        // Waits for socket activity, a wakeup from `cancel`, or at most one second, and never past
        // the deadline.
        curl_multi_poll(h.multi, nullptr, 0, static_cast<int>(std::min<long long>(left.count(), 1000)), nullptr);
    }

    {
        std::lock_guard<std::mutex> lock(state->mutex);
        // Cleared before `t` leaves scope, so `cancel` cannot reach a destroyed `Transfer`.
        state->task = nullptr;
    }

    HttpResponse response;
    // A timeout returns the default response, without an error code or the redirect and limit
    // flags.
    if (timedOut)
        return response;
    if (result != CURLE_OK) {
        t.failed = true;
        response.errorCode = static_cast<std::int32_t>(result);
    }
    response.redirectRejected = t.redirectRejected;
    response.limitExceeded = t.limitExceeded;
    // The status and body are reported only for a transfer that finished cleanly; an abort from a
    // callback or `cancel` sets `errorCode` instead.
    if (!t.failed) {
        response.status = static_cast<std::int32_t>(t.status);
        response.body = std::move(t.data);
    }
    return response;
}

}  // namespace ov25::mac
