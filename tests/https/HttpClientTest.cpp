// The HTTPS client against a service of our own on the loopback address:
// refused arguments and URLs, answers of any status, redirects, size limits,
// failed and untrusted transports, what the client never sends, cancelling and
// timing out.

#include "HttpsTestService.h"

#include "game/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using ov25::mac::HttpClient;
using ov25::mac::HttpResponse;
using testservice::HttpsTestService;
using testservice::Reply;
using testservice::Request;

namespace {

constexpr std::size_t limit = 16384;

Reply json(int status, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.push_back("Content-Type: application/json");
    return reply;
}

Reply silent(const Request&)
{
    Reply reply;
    reply.neverAnswer = true;
    return reply;
}

void expectEmpty(const HttpResponse& r)
{
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.errorCode, 0);
    EXPECT_FALSE(r.redirectRejected);
    EXPECT_FALSE(r.limitExceeded);
}

// Unusable: no status, no body, and the transfer's own error code.
void expectFailed(const HttpResponse& r)
{
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_NE(r.errorCode, 0);
}

void waitForRequests(const HttpsTestService& service, int count)
{
    for (int i = 0; i < 2000 && service.requests() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(service.requests(), count);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(HttpClient, RefusesBadArgumentsAndUrlsWithoutConnecting)
{
    HttpsTestService service([](const Request&) { return json(200, "{}"); });
    const std::string port = std::to_string(service.port());
    const std::string good = service.origin() + "/v1/scores";
    struct Case
    {
        const char* what;
        std::string url;
        std::size_t body;
        std::size_t limit;
        int timeout;
    };
    const Case cases[] = {
        {"timeout 0", good, 0, limit, 0},
        {"timeout 31", good, 0, limit, 31},
        {"negative timeout", good, 0, limit, -5},
        {"limit 0", good, 0, 0, 15},
        {"limit 1,048,577", good, 0, 1048577, 15},
        {"body of 1,048,577 bytes", good, 1048577, limit, 15},
        {"plain http", "http://127.0.0.1:" + port + "/v1/scores", 0, limit, 15},
        {"scheme in capitals", "HTTPS://127.0.0.1:" + port + "/v1/scores", 0, limit, 15},
        {"no scheme", "127.0.0.1:" + port + "/v1/scores", 0, limit, 15},
        {"user", "https://player@127.0.0.1:" + port + "/v1/scores", 0, limit, 15},
        {"user and password", "https://player:secret@127.0.0.1:" + port + "/v1/scores", 0, limit, 15},
        {"password only", "https://:secret@127.0.0.1:" + port + "/v1/scores", 0, limit, 15},
        {"fragment", good + "#top", 0, limit, 15},
        {"port 0", "https://127.0.0.1:0/v1/scores", 0, limit, 15},
        {"port 65536", "https://127.0.0.1:65536/v1/scores", 0, limit, 15},
        {"no host", "https:///v1/scores", 0, limit, 15},
        {"space in the URL", service.origin() + "/v1/my scores", 0, limit, 15},
        {"NUL in the URL", good + std::string(1, '\0') + "x", 0, limit, 15},
    };
    HttpClient client(HttpsTestService::caFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectEmpty(client.request(c.url, std::string(c.body, 'x'), c.limit, c.timeout));
    }
    EXPECT_EQ(service.connections(), 0);

    // The edges themselves pass.
    HttpResponse edge = client.request(good, std::string(1048576, 'x'), 1048576, 30);
    EXPECT_EQ(edge.status, 200);
    edge = client.request(good, "", 1, 1);
    EXPECT_TRUE(edge.limitExceeded);  // "{}" is two bytes
    EXPECT_EQ(service.requests(), 2);
}

TEST(HttpClient, PortsInRangeAndNoPortAreAccepted)
{
    // Nothing listens there, so the checks passed when the connection itself
    // fails with an error code (a refused URL has none).
    HttpClient client(HttpsTestService::caFile());
    for (const char* url :
         {"https://127.0.0.1:65535/v1/scores", "https://127.0.0.1:1/v1/scores", "https://127.0.0.1/v1/scores"}) {
        SCOPED_TRACE(url);
        expectFailed(client.request(url, "", limit, 5));
    }
}

TEST(HttpClient, ReturnsAnswersOfAnyStatusWithTheirBodies)
{
    HttpsTestService service([](const Request& request) {
        if (request.path == "/missing")
            return json(404, R"({"error":"not found"})");
        return json(200,
                    R"({"method":")" + request.method + R"(","size":)" + std::to_string(request.body.size()) + "}");
    });
    HttpClient client(HttpsTestService::caFile());

    HttpResponse get = client.request(service.origin() + "/v1/scores", "", limit, 15);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, R"({"method":"GET","size":0})");
    EXPECT_EQ(get.errorCode, 0);

    const std::string body = "{\"seed\":77}\n";
    HttpResponse post = client.request(service.origin() + "/v1/start", body, limit, 15);
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(post.body, R"({"method":"POST","size":12})");

    HttpResponse missing = client.request(service.origin() + "/missing", "", limit, 15);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, R"({"error":"not found"})");
    EXPECT_EQ(missing.errorCode, 0);

    const std::vector<Request> seen = service.received();
    ASSERT_EQ(seen.size(), 3u);
    for (const Request& r : seen) {
        SCOPED_TRACE(r.method + " " + r.path);
        EXPECT_EQ(r.headers.at("accept"), "application/json");
        EXPECT_EQ(r.headers.at("content-type"), "application/json");
        EXPECT_EQ(r.headers.at("cache-control"), "no-store");
        EXPECT_EQ(r.headers.count("accept-encoding"), 0u);  // no content decoding offered
        EXPECT_EQ(r.headers.count("expect"), 0u);
    }
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, body);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_TRUE(seen[0].body.empty());
}

TEST(HttpClient, RefusesRedirects)
{
    HttpsTestService service([](const Request& request) {
        if (request.path == "/elsewhere")
            return json(200, "{}");
        Reply reply = json(301, R"({"moved":true})");
        reply.headers.push_back("Location: /elsewhere");
        return reply;
    });
    HttpClient client(HttpsTestService::caFile());
    const HttpResponse r = client.request(service.origin() + "/v1/scores", "", limit, 15);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_TRUE(r.redirectRejected);
    EXPECT_FALSE(r.limitExceeded);
    EXPECT_EQ(service.requests(), 1);  // the new place was never asked
}

TEST(HttpClient, CutsAnswersAboveTheLimit)
{
    struct Case
    {
        const char* what;
        std::size_t size;
        bool announced;
        bool exceeds;
    };
    const Case cases[] = {
        {"16,385 bytes announced", limit + 1, true, true}, {"16,385 bytes streamed", limit + 1, false, true},
        {"a megabyte streamed", 1 << 20, false, true},     {"16,384 bytes announced", limit, true, false},
        {"16,384 bytes streamed", limit, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body(c.size, 'a');
        for (std::size_t i = 0; i < body.size(); i += 97)
            body[i] = char('a' + i % 26);
        HttpsTestService service([&](const Request&) {
            Reply reply = json(200, body);
            reply.announceLength = c.announced;
            return reply;
        });
        HttpClient client(HttpsTestService::caFile());
        const HttpResponse r = client.request(service.origin() + "/v1/scores", "", limit, 15);
        if (c.exceeds) {
            EXPECT_TRUE(r.limitExceeded);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.body.empty());
            EXPECT_NE(r.errorCode, 0);
        } else {
            EXPECT_FALSE(r.limitExceeded);
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body, body);
        }
    }
}

TEST(HttpClient, BrokenOrUntrustedTransportsGiveNoAnswer)
{
    using Certificate = HttpsTestService::Certificate;
    struct Case
    {
        const char* what;
        Certificate certificate;
        bool cutShort;
    };
    const Case cases[] = {
        {"closing mid-body", Certificate::trusted, true},
        {"untrusted certificate", Certificate::untrusted, false},
        {"certificate for another host", Certificate::wrongHost, false},
        {"plain HTTP", Certificate::plainHttp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpsTestService service(
            [&](const Request&) {
                Reply reply = json(200, std::string(500, 'x'));
                if (c.cutShort)
                    reply.announcedLength = 1000;
                return reply;
            },
            c.certificate);
        HttpClient client(HttpsTestService::caFile());
        expectFailed(client.request(service.origin() + "/v1/scores", "", limit, 15));
        EXPECT_EQ(service.connections(), 1);
        EXPECT_EQ(service.requests(), c.cutShort ? 1 : 0);
    }
}

TEST(HttpClient, VerifiesTheServerAgainstTheSystemsAuthoritiesByDefault)
{
    HttpsTestService service([](const Request&) { return json(200, "{}"); });
    HttpClient withoutTestAuthority;
    expectFailed(withoutTestAuthority.request(service.origin() + "/v1/scores", "", limit, 15));
    EXPECT_EQ(service.requests(), 0);
}

TEST(HttpClient, SendsNoCookiesAndNoNetrcCredentials)
{
    HttpsTestService service([](const Request&) {
        Reply reply = json(200, "{}");
        reply.headers.push_back("Set-Cookie: session=abc123; Path=/; Secure");
        return reply;
    });

    // A .netrc naming the service, in a HOME of its own.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("orvane2-netrc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    {
        std::ofstream netrc(home / ".netrc");
        netrc << "machine 127.0.0.1 login player password secret\n";
    }
    std::filesystem::permissions(home / ".netrc",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome != nullptr ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);

    HttpClient client(HttpsTestService::caFile());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(client.request(service.origin() + "/v1/scores", i == 0 ? "" : "{}", limit, 15).status, 200);

    if (oldHome != nullptr)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    std::filesystem::remove_all(home);

    for (const Request& r : service.received()) {
        EXPECT_EQ(r.headers.count("cookie"), 0u);
        EXPECT_EQ(r.headers.count("authorization"), 0u);
    }
    EXPECT_EQ(service.requests(), 2);
}

TEST(HttpClient, CancelEndsTheRequestInFlightAndEveryLaterOne)
{
    HttpsTestService service(silent);
    HttpClient client(HttpsTestService::caFile());
    std::thread canceller([&] {
        waitForRequests(service, 1);
        client.cancel();
        client.cancel();  // any number of times
    });
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = client.request(service.origin() + "/v1/scores", "", limit, 30);
    canceller.join();
    expectFailed(r);
    EXPECT_LT(secondsSince(start), 30.0);  // it did not wait for its 30 s time-out

    const int connections = service.connections();
    expectEmpty(client.request(service.origin() + "/v1/scores", "", limit, 30));
    EXPECT_EQ(service.connections(), connections);
}

TEST(HttpClient, CancelBeforeAnyRequestRefusesThemAll)
{
    HttpsTestService service([](const Request&) { return json(200, "{}"); });
    HttpClient client(HttpsTestService::caFile());
    client.cancel();
    expectEmpty(client.request(service.origin() + "/v1/scores", "", limit, 15));
    EXPECT_EQ(service.connections(), 0);
}

TEST(HttpClient, AServerThatNeverAnswersTimesOut)
{
    HttpsTestService service(silent);
    HttpClient client(HttpsTestService::caFile());
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = client.request(service.origin() + "/v1/scores", "", limit, 1);
    const double took = secondsSince(start);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_FALSE(r.limitExceeded);
    // At least the 1 s asked for; at most the client's own deadline of the
    // time-out plus one second, with room for a loaded machine, and well short
    // of the longest time-out a caller may ask for (30 s).
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 10.0);
}

TEST(HttpClient, ClientsRunSideBySide)
{
    HttpsTestService service([](const Request& request) { return json(200, request.body); });
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            HttpClient client(HttpsTestService::caFile());
            for (int i = 0; i < 3; ++i) {
                const std::string body = "{\"n\":" + std::to_string(t * 10 + i) + "}";
                const HttpResponse r = client.request(service.origin() + "/echo", body, limit, 15);
                good += r.status == 200 && r.body == body;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 12);
}
