#pragma once

#include "game/HttpClient.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Json {
class Value;
}

namespace ov25 {

class BlockfallRun;

// The online scoreboard client of one difficulty. Its nickname filter serves
// the game screen and the local ranking store as well.
//
// The service takes no score on trust: a share sends the game's seed, then its
// whole input log in checkpoints; the service replays each one and answers
// with the state it reached and a new ticket, and only the last ticket can
// publish the score. The client replays the log alongside and stops at the
// first disagreement.
//
// Public operations run on the GUI thread. Each job (a share or a scoreboard
// fetch) runs on the client's own worker thread, one at a time, and reports
// through the status record, which the GUI thread copies with `status`.
// Destroying the client cancels the request in flight and waits for the
// worker.
class BlockfallOnline
{
public:
    struct Row
    {
        std::string nick;  // cleaned
        std::string date;  // 10 characters, as the service writes it
        int score = 0;
        int level = 0;
        int seconds = 0;
    };

    struct Status
    {
        bool busy = false;       // a job runs
        bool loading = false;    // the running job is a scoreboard fetch
        bool published = false;  // the last share completed
        int progress = 0;        // per cent of the running or last share
        std::uint32_t publishedSignature = 0;
        std::string message;    // share text, or the last job's error
        std::string boardText;  // scoreboard caption, or the last fetch's error
        std::vector<Row> rows;  // the online TOP 10, in the service's order
    };

    struct Response
    {
        int status = 0;  // HTTP status; 0 when there was no reply
        std::string body;
    };

    // Takes the full path (base path + operation) and the request body; an
    // empty body means a GET.
    using Transport = std::function<Response(const std::string& path, const std::string& body)>;

    // Longest nickname kept, in UTF-16 code units.
    static constexpr int maxNickUnits = 16;
    static constexpr std::size_t replyLimit = 16384;
    static constexpr std::int32_t requestTimeoutSeconds = 15;
    // Limits of one checkpoint, and the service's frame rate and game length.
    static constexpr int chunkRecords = 1920;
    static constexpr int chunkFrames = 1920;
    static constexpr int framesPerSecond = 60;
    static constexpr int maxGameFrames = 216000;
    // Games longer than this are sent at one checkpoint per 1.1 s.
    static constexpr std::uint32_t pacedAboveFrames = 86400;

    // The scoreboard of `difficulty` (limited to 0..2). Requests go through
    // `transport` when it is set, else over HTTPS to the service origin the
    // build was configured with (none by default: every request then fails as
    // unanswered).
    BlockfallOnline(int difficulty, Transport transport);
    // The service at `origin` ("https://host[:port]"), trusting the authority
    // in the PEM file `trustAnchorFile` besides the system's; for tests.
    BlockfallOnline(int difficulty, std::string origin, std::string trustAnchorFile);
    virtual ~BlockfallOnline();

    BlockfallOnline(const BlockfallOnline&) = delete;
    BlockfallOnline& operator=(const BlockfallOnline&) = delete;

    Status status() const;
    // Starts fetching the online TOP 10; false while a job runs.
    bool fetchWorld();
    // Starts publishing a finished game of this difficulty under the cleaned
    // nickname; false when the run does not qualify, was published already or
    // a job runs.
    bool share(const BlockfallRun& run, std::string nick);
    // Whether the last share published this very game.
    bool hasPublished(const BlockfallRun& run) const;

    // FNV-1a of the log, XOR the seed, XOR the difficulty shifted to bit 29.
    static std::uint32_t signature(const BlockfallRun& run);

    // Keeps the letters, marks and digits of any script and space, hyphen,
    // full stop and underscore, judged per UTF-16 code unit (so characters
    // outside the Basic Multilingual Plane disappear), at most 16 units, then
    // strips spaces at both ends. Invalid UTF-8 or nothing left gives
    // "PLAYER". Never fails.
    static std::string cleanNick(const std::string& nick);

    const int difficulty;
    const std::string basePath;  // "/blockfall/easy", "/blockfall/normal" or "/blockfall/hard"
    const std::string gameId;    // "orvane25-blockfall-" + the same name

protected:
    // Starts the worker thread; throws std::system_error when it cannot.
    virtual std::thread startThread(std::function<void()> body);

private:
    BlockfallOnline(int difficulty, Transport transport, std::string origin, std::string trustAnchorFile);

    bool launch(std::function<void()> job);
    Response request(const std::string& path, const std::string& body);
    Json::Value parse(const Response& response) const;
    void readWorld();
    void publish(const BlockfallRun& run, const std::string& nick);

    mutable std::mutex statusMutex;
    Status state;  // under statusMutex

    const Transport transport;
    const std::string origin;
    std::thread worker;
    std::atomic<bool> cancelled{false};
    mac::HttpClient http;

    // A game whose whole log the service verified but did not publish yet;
    // the worker's alone.
    std::string pendingTicket;
    std::uint32_t pendingSignature = 0;
};

}  // namespace ov25
