#pragma once

// A small HTTPS service on 127.0.0.1 for the tests of the HTTPS and scoreboard
// clients. Its certificate authority and server certificates are made when a
// test program first needs them; the authority's certificate is written to a
// temporary PEM file that the clients under test are told to trust.
//
// Every connection gets one thread, reads one HTTP/1.1 request, hands it to
// the test's handler and writes the reply the handler describes, then closes.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testservice {

struct Request
{
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct Reply
{
    int status = 200;
    std::string body;
    std::vector<std::string> headers;  // extra lines, "Name: value"
    // How the body is framed: by a Content-Length of the body's size, or
    // (false) by closing the connection after it.
    bool announceLength = true;
    // A Content-Length larger than the body, which is then cut short.
    long announcedLength = -1;
    // Never answer; the connection stays open until the service stops.
    bool neverAnswer = false;
};

using Handler = std::function<Reply(const Request&)>;

class HttpsTestService
{
public:
    enum class Certificate
    {
        trusted,    // issued for 127.0.0.1 by the authority in caFile()
        untrusted,  // issued for 127.0.0.1 by an authority nobody trusts
        wrongHost,  // issued by the trusted authority for another host name
        plainHttp,  // no TLS at all: answers in plain HTTP
    };

    explicit HttpsTestService(Handler handler, Certificate certificate = Certificate::trusted);
    ~HttpsTestService();

    HttpsTestService(const HttpsTestService&) = delete;
    HttpsTestService& operator=(const HttpsTestService&) = delete;

    // "https://127.0.0.1:" + the port.
    std::string origin() const;
    int port() const { return listenPort; }
    // The PEM file of the trusted authority.
    static const std::string& caFile();

    int connections() const { return accepted.load(); }
    int requests() const;
    std::vector<Request> received() const;

private:
    void acceptLoop();
    void serve(int socket);

    Handler handler;
    Certificate certificate;
    void* context = nullptr;  // SSL_CTX
    int listener = -1;
    int listenPort = 0;
    int wake[2] = {-1, -1};
    std::atomic<int> accepted{0};
    std::thread acceptor;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::vector<std::thread> connections_;
    std::vector<int> sockets;
    std::vector<Request> log;
};

}  // namespace testservice
