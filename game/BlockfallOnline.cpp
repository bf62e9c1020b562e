/*
 * Client for the online scoreboard of one difficulty: it loads the top entries and publishes a
 * finished game by having the service replay its input log. `fetchWorld` and `share` each start
 * one background job through `launch`; only one job runs at a time, and all results reach the
 * caller through a `Status` copy taken under `statusMutex`. Publishing asks for a ticket, replays
 * the log locally in chunks, sends each chunk as a checkpoint and requires the service to report
 * the same frames, score, level and game-over flag, then sends the finish with the nick. Every
 * reply passes `parse`, which enforces strict JSON and the game id; any failure throws a
 * user-facing sentence that the job wrapper turns into the status message.
 */
#include "game/BlockfallOnline.h"

#include "game/BlockfallRun.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

// The scoreboard service's origin ("https://host"), a deployment setting of
// the build; without one every request fails as unanswered.
#ifndef ORVANE2_SCOREBOARD_ORIGIN
#define ORVANE2_SCOREBOARD_ORIGIN ""
#endif

namespace ov25 {

namespace {

// Returned by `cleanNick` whenever the nick cannot be converted or nothing is left after
// filtering.
const char* const fallbackNick = "PLAYER";
// Indexed by the clamped difficulty to build both the request path and the expected game id.
const char* const difficultyNames[] = {"easy", "normal", "hard"};

// Each sentence reaches the user as the exception text that the job wrapper in `launch` copies
// into the status message.
const char* const limitReached = "Online limit reached. Try again later.";
const char* const unavailable = "Online ranking unavailable. Your local result is kept.";
const char* const invalidResponse = "The online service returned an invalid response.";
const char* const unsupportedBoard = "The online scoreboard format is not supported.";
const char* const invalidBoard = "The online scoreboard is invalid.";
const char* const needsUpdate = "The online service needs an application update.";
const char* const invalidTicket = "The online ticket is invalid.";
const char* const invalidGame = "The recorded game is invalid.";
const char* const incompleteGame = "The recorded game is incomplete.";
const char* const serverMismatch = "The recorded game did not match the server result.";
const char* const resultMismatch = "The recorded game does not match this result.";
const char* const notConfirmed = "Could not confirm the published score.";

// Thrown on the worker thread and caught by the wrapper in `launch`, which ends the job.
[[noreturn]] void fail(const char* sentence) { throw std::runtime_error(sentence); }

// Example: 5 becomes 2 and -1 becomes 0, so `difficultyNames` is always indexed in range.
int limitDifficulty(int difficulty) { return std::clamp(difficulty, 0, 2); }

// A member of an object; nullptr when it is missing or `object` is none.
const Json::Value* member(const Json::Value& object, const char* key)
{
    if (!object.isObject())
        return nullptr;
    return object.find(key, key + std::strlen(key));
}

// Integers only as the reader stored them: 1.0, 1e3 and numbers beyond 64
// bits are held as reals and count as no integer. No conversion here throws.
bool integer(const Json::Value* value, std::int64_t& out)
{
    if (value == nullptr)
        return false;
    if (value->type() == Json::intValue) {
        out = value->asInt64();
        return true;
    }
    // Unsigned values above INT64_MAX are refused rather than wrapped to negative numbers.
    if (value->type() == Json::uintValue) {
        const std::uint64_t u = value->asUInt64();
        if (u > std::uint64_t(INT64_MAX))
            return false;
        out = std::int64_t(u);
        return true;
    }
    return false;
}

// A missing member, a real or a string never equals `expected`, even if it reads like the number.
bool isInteger(const Json::Value* value, std::int64_t expected)
{
    std::int64_t number = 0;
    return integer(value, number) && number == expected;
}

// Bounds are inclusive, and `out` is narrowed to int only after the range check, so it is left
// untouched on failure.
bool integerIn(const Json::Value* value, std::int64_t low, std::int64_t high, int& out)
{
    std::int64_t number = 0;
    if (!integer(value, number) || number < low || number > high)
        return false;
    out = static_cast<int>(number);
    return true;
}

// Only JSON strings are accepted; a number is not converted to text.
bool text(const Json::Value* value, std::string& out)
{
    if (value == nullptr || !value->isString())
        return false;
    out = value->asString();
    return true;
}

// 100 to 8192 ASCII letters, digits, hyphens, full stops and underscores;
// otherwise opaque.
std::string ticketOf(const Json::Value& reply)
{
    std::string ticket;
    // The length is checked before the character scan, so an overlong value fails without being
    // walked.
    if (!text(member(reply, "ticket"), ticket) || ticket.size() < 100 || ticket.size() > 8192)
        fail(invalidTicket);
    for (const char c : ticket)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
              || c == '_'))
            fail(invalidTicket);
    return ticket;
}

// A scoreboard entry, in "scores" and in the finish reply's "entry".
BlockfallOnline::Row entry(const Json::Value* value)
{
    BlockfallOnline::Row row;
    std::string nick;
    // Any bad field fails the whole board. The nick is capped at 128 bytes before cleaning; the
    // date must be exactly 10 characters and is not otherwise checked.
    if (value == nullptr || !text(member(*value, "nick"), nick) || nick.size() > 128
        || !text(member(*value, "date"), row.date) || row.date.size() != 10
        || !integerIn(member(*value, "score"), 1, 2000000000, row.score)
        || !integerIn(member(*value, "level"), 1, 99999, row.level)
        || !integerIn(member(*value, "seconds"), 0, 3600, row.seconds))
        fail(invalidBoard);
    row.nick = BlockfallOnline::cleanNick(nick);
    return row;
}

// RFC 4648 Base64 with padding.
std::string base64(const std::uint8_t* data, std::size_t size)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every started group of three bytes; for example 4 bytes reserve 8
    // characters.
    out.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        // Only the last group can be short: with 4 bytes the second group has n = 1 and ends in
        // "==".
        const std::size_t n = std::min<std::size_t>(3, size - i);
        std::uint32_t word = std::uint32_t(data[i]) << 16;
        if (n > 1)
            word |= std::uint32_t(data[i + 1]) << 8;
        if (n > 2)
            word |= data[i + 2];
        out.push_back(alphabet[(word >> 18) & 63]);
        out.push_back(alphabet[(word >> 12) & 63]);
        out.push_back(n > 1 ? alphabet[(word >> 6) & 63] : '=');
        out.push_back(n > 2 ? alphabet[word & 63] : '=');
    }
    return out;
}

// Compact, members in key order, one line feed at the end.
std::string write(const Json::Value& request)
{
    Json::FastWriter writer;
    return writer.write(request);
}

unsigned argumentAt(const std::vector<std::uint8_t>& log, std::size_t at)
{
    // A 16-bit argument read low byte first from the two bytes after position `at`.
    return log[at + 1] | (unsigned(log[at + 2]) << 8);
}

// JSON has no slash outside its strings; the reader lets comments through in
// places even when told not to.
bool hasComment(const std::string& body)
{
    bool inString = false;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (inString) {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '/') {
            return true;
        }
    }
    return false;
}

bool keeps(UChar unit)
{
    // Besides space, hyphen, full stop and underscore, a UTF-16 unit is kept when its category is
    // letter, mark or number. Lone surrogate halves have category Cs, so characters outside the
    // Basic Multilingual Plane are dropped.
    constexpr std::uint32_t alphanumeric = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
    if (unit == u' ' || unit == u'-' || unit == u'.' || unit == u'_')
        return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(unit)) & alphanumeric) != 0;
}

}  // namespace

BlockfallOnline::BlockfallOnline(int difficulty, Transport transport)
    : BlockfallOnline(difficulty, std::move(transport), ORVANE2_SCOREBOARD_ORIGIN, std::string())
{}

BlockfallOnline::BlockfallOnline(int difficulty, std::string origin, std::string trustAnchorFile)
    : BlockfallOnline(difficulty, Transport(), std::move(origin), std::move(trustAnchorFile))
{}

BlockfallOnline::BlockfallOnline(int difficulty_, Transport transport_, std::string origin_,
                                 std::string trustAnchorFile)
    : difficulty(limitDifficulty(difficulty_)), basePath(std::string("/blockfall/") + difficultyNames[difficulty]),
      gameId(std::string("orvane25-blockfall-") + difficultyNames[difficulty]), transport(std::move(transport_)),
      origin(std::move(origin_)), http(std::move(trustAnchorFile))
{}

BlockfallOnline::~BlockfallOnline()
{
    // Cancelling first makes `request` and the publish loops stop early, the HTTP cancel breaks
    // off a request in flight, and only then can the join finish promptly.
    cancelled.store(true);
    http.cancel();
    if (worker.joinable())
        worker.join();
}

BlockfallOnline::Status BlockfallOnline::status() const
{
    std::lock_guard<std::mutex> lock(statusMutex);
    // The caller gets a copy, so it never reads fields a job is changing.
    return state;
}

std::thread BlockfallOnline::startThread(std::function<void()> body) { return std::thread(std::move(body)); }

bool BlockfallOnline::launch(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        // The busy test and the busy mark share one lock, so two calls cannot both start a job;
        // after destruction starts, no job is accepted.
        if (state.busy || cancelled.load())
            return false;
        state.busy = true;
    }
    // The previous job has already cleared busy, so this join waits at most for its last lines;
    // assigning over a joinable thread would terminate the program.
    if (worker.joinable())
        worker.join();
    try {
        worker = startThread([this, job = std::move(job)] {
            try {
                job();
            } catch (const std::exception& failure) {
                std::lock_guard<std::mutex> lock(statusMutex);
                state.message = failure.what();
                // While loading, the error also replaces the loading text on the board.
                if (state.loading)
                    state.boardText = failure.what();
            }
            std::lock_guard<std::mutex> lock(statusMutex);
            // Reached both after success and after a caught failure, so the client becomes usable
            // again either way.
            state.busy = false;
            state.loading = false;
        });
    } catch (const std::exception&) {
        // No thread, so no job: the client stays usable.
        std::lock_guard<std::mutex> lock(statusMutex);
        state.busy = false;
        state.loading = false;
        return false;
    }
    return true;
}

bool BlockfallOnline::fetchWorld()
{
    return launch([this] {
        {
            std::lock_guard<std::mutex> lock(statusMutex);
            state.loading = true;
            state.boardText = "Loading online scores...";
        }
        readWorld();
    });
}

bool BlockfallOnline::share(const BlockfallRun& run, std::string nick)
{
    const BlockfallModel& model = run.model;
    // Only a finished game of this difficulty, with a valid, nonempty, whole-record log within the
    // size limit, a nonzero seed and a positive score, is sent, and never a game already
    // published.
    if (model.difficulty != difficulty || !run.logValid || run.seed == 0 || !model.over || model.score <= 0
        || run.log.empty() || run.log.size() > BlockfallRun::maxLogBytes
        || run.log.size() % BlockfallRun::recordBytes != 0 || hasPublished(run))
        return false;
    // The run is copied into the job, so the caller may keep changing its own run; the nick is
    // cleaned before the job starts.
    return launch([this, copy = run, cleaned = cleanNick(nick)] {
        {
            std::lock_guard<std::mutex> lock(statusMutex);
            state.published = false;
            state.progress = 0;
            state.message = "Verifying your game...";
        }
        publish(copy, cleaned);
    });
}

bool BlockfallOnline::hasPublished(const BlockfallRun& run) const
{
    // The flags are read under the lock and the log is hashed outside it.
    bool published = false;
    std::uint32_t publishedSignature = 0;
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        published = state.published;
        publishedSignature = state.publishedSignature;
    }
    // A published game is over, so a running one cannot match: the log is
    // hashed only when it could.
    return published && run.model.over && signature(run) == publishedSignature;
}

std::uint32_t BlockfallOnline::signature(const BlockfallRun& run)
{
    // FNV-1a over the log bytes, then mixed with the seed and the difficulty in the top bits
    // (difficulty 2 sets bit 30).
    std::uint32_t hash = 0x811C9DC5u;
    for (const std::uint8_t byte : run.log) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash ^ run.seed ^ (static_cast<std::uint32_t>(run.model.difficulty) << 29);
}

BlockfallOnline::Response BlockfallOnline::request(const std::string& path, const std::string& body)
{
    if (cancelled.load())
        return {};
    // A transport function, when set, gets the path without the origin and replaces the HTTP
    // client.
    if (transport)
        return transport(basePath + path, body);
    // The reply size limit and timeout are passed down so a large or slow answer is cut off by the
    // client.
    mac::HttpResponse reply = http.request(origin + basePath + path, body, replyLimit, requestTimeoutSeconds);
    return {reply.status, std::move(reply.body)};
}

Json::Value BlockfallOnline::parse(const Response& response) const
{
    // 429 is checked first so rate limiting gets its own message; any other non-200 status counts
    // as unavailable.
    if (response.status == 429)
        fail(limitReached);
    if (response.status != 200)
        fail(unavailable);
    // The size is checked again here because a transport function does not go through the HTTP
    // client's limit.
    if (response.body.size() > replyLimit)
        fail(invalidResponse);
    // Strict JSON: nothing after the value, no duplicate keys, no comments,
    // no special floats. The reader throws on nesting past its stack limit.
    Json::CharReaderBuilder builder;
    // Strict mode is what rejects trailing text, duplicate keys and special floats; comments are
    // checked separately below.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(response.body.data(), response.body.data() + response.body.size(), &root, &errors);
    } catch (const std::exception&) {
        parsed = false;
    }
    std::string game;
    // The reply must name this board's game id, so an answer meant for another difficulty is
    // refused.
    if (!parsed || hasComment(response.body) || !root.isObject() || !text(member(root, "game"), game) || game != gameId)
        fail(invalidResponse);
    return root;
}

void BlockfallOnline::readWorld()
{
    const Json::Value reply = parse(request("/v1/scores", std::string()));
    const Json::Value* scores = member(reply, "scores");
    // Only protocol 1 with an array of at most 10 entries is read.
    if (!isInteger(member(reply, "protocol"), 1) || scores == nullptr || !scores->isArray() || scores->size() > 10)
        fail(unsupportedBoard);
    std::vector<Row> rows;
    for (Json::ArrayIndex i = 0; i < scores->size(); ++i)
        rows.push_back(entry(&(*scores)[i]));
    std::lock_guard<std::mutex> lock(statusMutex);
    // Rows are replaced only after every entry has passed, so a bad entry leaves the earlier rows
    // in place.
    state.boardText = rows.empty() ? "The first place awaits you." : "Verified online results";
    state.rows = std::move(rows);
}

void BlockfallOnline::publish(const BlockfallRun& run, const std::string& nick)
{
    const std::uint32_t gameSignature = signature(run);
    std::string ticket;
    // A retry of the same game after its finish failed reuses the stored ticket and skips the
    // replay.
    if (gameSignature == pendingSignature && !pendingTicket.empty()) {
        // The service verified this log before; only the finish is missing.
        ticket = pendingTicket;
    } else {
        Json::Value start(Json::objectValue);
        start["protocol"] = 1;
        start["replay"] = true;
        start["seed"] = Json::UInt(run.seed);
        const Json::Value started = parse(request("/v1/start", write(start)));
        // The service's chunk size, frame rate and frame limit must equal the client's own; any
        // difference means the client is out of date.
        if (!isInteger(member(started, "protocol"), 1) || !isInteger(member(started, "seed"), run.seed)
            || !isInteger(member(started, "chunkFrames"), chunkFrames)
            || !isInteger(member(started, "framesPerSecond"), framesPerSecond)
            || !isInteger(member(started, "maxFrames"), maxGameFrames))
            fail(needsUpdate);
        ticket = ticketOf(started);

        // A fresh run from the same seed and difficulty replays the log alongside the service,
        // giving the values each checkpoint must report.
        BlockfallRun local(run.seed, difficulty);
        local.recording = false;
        const std::vector<std::uint8_t>& log = run.log;
        std::size_t at = 0;
        while (at < log.size()) {
            if (cancelled.load())
                return;
            // The longest run of whole records within both limits.
            std::size_t end = at;
            int records = 0;
            unsigned frames = 0;
            // A chunk ends at `chunkRecords` records, or before an advance record whose frames
            // would push the total past `chunkFrames`; for example with two frames left, an
            // advance of 5 starts the next chunk.
            while (end + BlockfallRun::recordBytes <= log.size() && records < chunkRecords) {
                if (log[end] == BlockfallRun::advance) {
                    if (frames + argumentAt(log, end) > unsigned(chunkFrames))
                        break;
                    frames += argumentAt(log, end);
                }
                end += BlockfallRun::recordBytes;
                ++records;
            }
            // An empty chunk means the first record alone carries more frames than a chunk allows.
            if (end == at)
                fail(invalidGame);
            // The chunk is applied locally before it is sent; a record the run refuses fails the
            // publish.
            for (std::size_t r = at; r < end; r += BlockfallRun::recordBytes)
                if (!local.apply(log[r], static_cast<unsigned short>(argumentAt(log, r))))
                    fail(incompleteGame);

            Json::Value checkpoint(Json::objectValue);
            checkpoint["inputs"] = base64(log.data() + at, end - at);
            // Level and score are the local values after this chunk, so the service can compare
            // them with its own replay.
            checkpoint["level"] = local.model.level();
            checkpoint["score"] = local.model.score;
            checkpoint["ticket"] = ticket;
            // Long games wait 55 x 20 ms = 1.1 s before each checkpoint, checking cancellation
            // every 20 ms.
            if (run.frames > pacedAboveFrames)
                for (int step = 0; step < 55; ++step) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    if (cancelled.load())
                        return;
                }
            const Json::Value reached = parse(request("/v1/checkpoint", write(checkpoint)));
            const Json::Value* terminal = member(reached, "terminal");
            // The service must report exactly the local frame count, score, level and game-over
            // flag after the chunk.
            if (!isInteger(member(reached, "frames"), local.frames)
                || !isInteger(member(reached, "score"), local.model.score)
                || !isInteger(member(reached, "level"), local.model.level()) || terminal == nullptr
                || !terminal->isBool() || terminal->asBool() != local.model.over)
                fail(serverMismatch);
            // Each checkpoint reply carries the ticket for the next request.
            ticket = ticketOf(reached);
            at = end;
            std::lock_guard<std::mutex> lock(statusMutex);
            // Percent of log bytes sent; for example 300 of 1200 bytes gives 25.
            state.progress = static_cast<int>(at * 100 / log.size());
        }
        // After the last chunk the local replay must end in exactly the run's score, level and
        // frame count, with the game over.
        if (local.model.score != run.model.score || local.model.level() != run.model.level()
            || local.frames != run.frames || !local.model.over)
            fail(resultMismatch);
        // Kept so that a failed finish can be retried without another replay.
        pendingTicket = ticket;
        pendingSignature = gameSignature;
    }
    if (cancelled.load())
        return;

    Json::Value finish(Json::objectValue);
    finish["nick"] = nick;
    finish["ticket"] = ticket;
    const Json::Value finished = parse(request("/v1/finish", write(finish)));
    const Json::Value* ok = member(finished, "ok");
    if (ok == nullptr || !ok->isBool() || !ok->asBool())
        fail(notConfirmed);
    // The service's entry must pass the board checks and carry the same score and level as the
    // run.
    const Row row = entry(member(finished, "entry"));
    if (row.score != run.model.score || row.level != run.model.level())
        fail(notConfirmed);
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        state.published = true;
        state.progress = 100;
        state.publishedSignature = gameSignature;
        state.message = "Published as " + row.nick;
    }
    // With the ticket cleared, the next publish of any game replays it in full.
    pendingTicket.clear();
    try {
        // A failed board refresh does not undo the published state; only the board text shows the
        // error.
        readWorld();
    } catch (const std::exception& failure) {
        std::lock_guard<std::mutex> lock(statusMutex);
        state.boardText = failure.what();
    }
}

std::string BlockfallOnline::cleanNick(const std::string& nick)
{
    // The limit guarantees the size fits the int32 the conversions take.
    if (nick.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return fallbackNick;
    // Strict conversion: without a substitution character, ICU refuses any
    // ill-formed sequence.
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t units = 0;
    // The preflight call with no buffer reports the length needed as U_BUFFER_OVERFLOW_ERROR; any
    // other failure means ill-formed UTF-8.
    u_strFromUTF8(nullptr, 0, &units, nick.data(), static_cast<std::int32_t>(nick.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return fallbackNick;
    // One extra unit leaves room for the terminating zero the conversion writes when space allows.
    std::vector<UChar> text(static_cast<std::size_t>(units) + 1);
    status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), static_cast<std::int32_t>(text.size()), &units, nick.data(),
                  static_cast<std::int32_t>(nick.size()), &status);
    if (U_FAILURE(status))
        return fallbackNick;

    std::u16string kept;
    // Filtering stops once `maxNickUnits` units are kept, so the cap counts UTF-16 units of the
    // kept text.
    for (std::int32_t i = 0; i < units && static_cast<int>(kept.size()) < maxNickUnits; ++i)
        if (keeps(text[static_cast<std::size_t>(i)]))
            kept.push_back(text[static_cast<std::size_t>(i)]);

    // Spaces are trimmed at both ends after filtering; an empty or all-space result falls back.
    // Example: "  ab  " becomes "ab".
    const std::size_t first = kept.find_first_not_of(u' ');
    if (first == std::u16string::npos)
        return fallbackNick;
    kept = kept.substr(first, kept.find_last_not_of(u' ') - first + 1);

    // Every kept unit is a non-surrogate, at most 3 UTF-8 bytes, so 4 bytes a unit plus one always
    // holds the result.
    char utf8[4 * maxNickUnits + 1];
    std::int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &bytes, kept.data(), static_cast<std::int32_t>(kept.size()), &status);
    if (U_FAILURE(status))
        return fallbackNick;
    return std::string(utf8, static_cast<std::size_t>(bytes));
}

}  // namespace ov25
