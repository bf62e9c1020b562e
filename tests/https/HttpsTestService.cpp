#include "HttpsTestService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testservice {

namespace {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("The test service could not ") + what + ".");
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "add a certificate extension");
    X509_EXTENSION_free(extension);
}

// A certificate for `key`; self-signed when `issuer` is null. `alternativeName`
// empty makes an authority.
X509* makeCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                      const char* alternativeName)
{
    static long serial = 1;
    X509* cert = X509_new();
    check(cert != nullptr, "make a certificate");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    if (alternativeName[0] == '\0') {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, alternativeName);
        addExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    }
    check(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "sign a certificate");
    return cert;
}

// The test authorities and server certificates, made once per test program.
struct Pki
{
    EVP_PKEY* authorityKey = EVP_EC_gen("P-256");
    EVP_PKEY* rogueKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    X509* authority = nullptr;
    X509* rogue = nullptr;
    X509* trusted = nullptr;
    X509* untrusted = nullptr;
    X509* wrongHost = nullptr;
    std::string authorityFile;

    Pki()
    {
        check(authorityKey != nullptr && rogueKey != nullptr && serverKey != nullptr, "make its keys");
        authority = makeCertificate("Orvane2 Test Authority", authorityKey, nullptr, authorityKey, "");
        rogue = makeCertificate("Orvane2 Rogue Authority", rogueKey, nullptr, rogueKey, "");
        trusted = makeCertificate("127.0.0.1", serverKey, authority, authorityKey, "IP:127.0.0.1");
        untrusted = makeCertificate("127.0.0.1", serverKey, rogue, rogueKey, "IP:127.0.0.1");
        wrongHost =
            makeCertificate("scores.example.invalid", serverKey, authority, authorityKey, "DNS:scores.example.invalid");

        const char* folder = std::getenv("TMPDIR");
        std::string name =
            std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/orvane2-test-ca-XXXXXX";
        const int fd = mkstemp(name.data());
        check(fd >= 0, "write its authority file");
        FILE* file = fdopen(fd, "w");
        check(file != nullptr && PEM_write_X509(file, authority) == 1, "write its authority file");
        std::fclose(file);
        authorityFile = name;
    }

    ~Pki()
    {
        unlink(authorityFile.c_str());
        for (X509* cert : {authority, rogue, trusted, untrusted, wrongHost})
            X509_free(cert);
        for (EVP_PKEY* key : {authorityKey, rogueKey, serverKey})
            EVP_PKEY_free(key);
    }
};

Pki& pki()
{
    static Pki instance;
    return instance;
}

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// One connection's reads and writes, over TLS or plain.
struct Channel
{
    int socket;
    SSL* ssl = nullptr;

    int read(char* buffer, int size) const
    {
        return ssl != nullptr ? SSL_read(ssl, buffer, size) : int(::recv(socket, buffer, std::size_t(size), 0));
    }

    bool write(const std::string& data) const
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const int n = ssl != nullptr ? SSL_write(ssl, data.data() + sent, int(data.size() - sent))
                                         : int(::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL));
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }
};

bool readRequest(const Channel& channel, Request& request)
{
    std::string data;
    char buffer[16384];
    std::size_t headerEnd = std::string::npos;
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > 65536)
            return false;
        const int n = channel.read(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        data.append(buffer, std::size_t(n));
    }
    std::size_t lineEnd = data.find("\r\n");
    const std::string requestLine = data.substr(0, lineEnd);
    const std::size_t space = requestLine.find(' ');
    const std::size_t space2 = requestLine.find(' ', space + 1);
    if (space == std::string::npos || space2 == std::string::npos)
        return false;
    request.method = requestLine.substr(0, space);
    request.path = requestLine.substr(space + 1, space2 - space - 1);
    std::size_t at = lineEnd + 2;
    while (at < headerEnd) {
        lineEnd = data.find("\r\n", at);
        const std::string line = data.substr(at, lineEnd - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers[lower(line.substr(0, colon))] = trimmed(line.substr(colon + 1));
        at = lineEnd + 2;
    }
    std::size_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end())
        length = std::stoul(it->second);
    if (length > (std::size_t(2) << 20))
        return false;
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < length) {
        const int n = channel.read(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        request.body.append(buffer, std::size_t(n));
    }
    return true;
}

}  // namespace

const std::string& HttpsTestService::caFile() { return pki().authorityFile; }

HttpsTestService::HttpsTestService(Handler handler_, Certificate certificate_)
    : handler(std::move(handler_)), certificate(certificate_)
{
    // A client that hangs up must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    if (certificate != Certificate::plainHttp) {
        Pki& keys = pki();
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        check(ctx != nullptr, "make its TLS context");
        X509* cert = certificate == Certificate::trusted     ? keys.trusted
                     : certificate == Certificate::untrusted ? keys.untrusted
                                                             : keys.wrongHost;
        check(SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, keys.serverKey) == 1,
              "load its certificate");
        context = ctx;
    }

    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(listener >= 0, "open a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    check(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener, 64) == 0,
          "listen on the loopback address");
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    listenPort = ntohs(address.sin_port);
    check(::pipe2(wake, O_CLOEXEC) == 0, "make its wake-up pipe");
    acceptor = std::thread([this] { acceptLoop(); });
}

HttpsTestService::~HttpsTestService()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        for (const int socket : sockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    stopped.notify_all();
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(wake[1], &byte, 1);
    acceptor.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads.swap(connections_);
    }
    for (std::thread& thread : threads)
        thread.join();
    ::close(listener);
    ::close(wake[0]);
    ::close(wake[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(context));
}

std::string HttpsTestService::origin() const { return "https://127.0.0.1:" + std::to_string(listenPort); }

int HttpsTestService::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(log.size());
}

std::vector<Request> HttpsTestService::received() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return log;
}

void HttpsTestService::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        ++accepted;
        timeval limit{10, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping) {
            ::close(socket);
            return;
        }
        sockets.push_back(socket);
        connections_.emplace_back([this, socket] { serve(socket); });
    }
}

void HttpsTestService::serve(int socket)
{
    Channel channel{socket};
    if (certificate == Certificate::plainHttp) {
        char hello[4096];
        if (channel.read(hello, sizeof hello) > 0)
            channel.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    } else {
        channel.ssl = SSL_new(static_cast<SSL_CTX*>(context));
        SSL_set_fd(channel.ssl, socket);
        Request request;
        if (SSL_accept(channel.ssl) == 1 && readRequest(channel, request)) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                log.push_back(request);
            }
            const Reply reply = handler(request);
            if (reply.neverAnswer) {
                std::unique_lock<std::mutex> lock(mutex);
                stopped.wait(lock, [this] { return stopping; });
            } else {
                std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
                for (const std::string& line : reply.headers)
                    head += line + "\r\n";
                if (reply.announcedLength >= 0)
                    head += "Content-Length: " + std::to_string(reply.announcedLength) + "\r\n";
                else if (reply.announceLength)
                    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
                head += "Connection: close\r\n\r\n";
                if (channel.write(head) && channel.write(reply.body))
                    SSL_shutdown(channel.ssl);
            }
        }
        SSL_free(channel.ssl);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::erase(sockets, socket);
    }
    ::close(socket);
}

}  // namespace testservice
