/*
 * An in-memory scoreboard service that tests drive through handle, which routes a path by
 * difficulty and operation, counts and records each request body, and lets Switches inject
 * failures. A start opens a session keyed by a fresh ticket with a server-side run seeded like the
 * client's; each checkpoint replays its records into that run and swaps the ticket for a new one;
 * finish adds the run's result to the board and spends the ticket. Calls must therefore go start,
 * checkpoints, finish, each with the latest ticket. handle and every query lock the same mutex, so
 * tests can read counts while a client's worker is talking.
 */
#include "ScoreService.h"

#include <json/reader.h>
#include <json/writer.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace testservice {

namespace {

// Indexed by difficulty: 0, 1 and 2 name the path segment and the game id suffix.
const char* const names[] = {"easy", "normal", "hard"};

std::string written(const Json::Value& value)
{
    // FastWriter writes compact JSON ending in a newline; reply relies on that when it cuts off
    // the last two characters.
    Json::FastWriter writer;
    return writer.write(value);
}

bool parsed(const std::string& body, Json::Value& out)
{
    Json::CharReaderBuilder builder;
    // Strict mode, with the root required to be an object, makes any other top-level value a parse
    // failure.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(body.data(), body.data() + body.size(), &out, &errors) && out.isObject();
}

// RFC 4648 Base64 through OpenSSL, so the client's encoder meets another one.
bool decoded(const std::string& text, std::vector<std::uint8_t>& out)
{
    // Base64 comes in groups of four characters; any other length, empty text included, is
    // refused.
    if (text.empty() || text.size() % 4 != 0)
        return false;
    out.resize(text.size() / 4 * 3);
    // EVP_DecodeBlock decodes whole groups, counts padded positions as bytes, and returns a
    // negative value on bad input.
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    if (n < 0)
        return false;
    std::size_t size = std::size_t(n);
    // Each trailing '=' stands for a byte that was not sent; a last group with two '=' decodes to
    // 3 bytes, trimmed to 1.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --size;
    out.resize(size);
    return true;
}

Reply status(int code)
{
    Reply r;
    r.status = code;
    // Every refusal carries the same small JSON error body, whatever the status.
    r.body = R"({"error":"refused"})";
    return r;
}

}  // namespace

void ScoreService::set(const Switches& switches)
{
    std::lock_guard<std::mutex> lock(mutex);
    on = switches;
}

int ScoreService::count(const std::string& operation) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = counts.find(operation);
    return it == counts.end() ? 0 : it->second;
}

std::vector<ScoreService::Chunk> ScoreService::chunks() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return chunkLog;
}

std::vector<std::string> ScoreService::bodies(const std::string& operation) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = requestBodies.find(operation);
    return it == requestBodies.end() ? std::vector<std::string>() : it->second;
}

// Called only from handle under its lock; the counter makes every ticket distinct, so a spent
// ticket never comes back.
std::string ScoreService::newTicket() { return std::string(100, 'k') + "-" + std::to_string(++tickets) + "_v.1"; }

// Applies the reply-level switches to any body; handle calls it with the mutex already held.
Reply ScoreService::reply(std::string body) const
{
    if (on.duplicateGame)
        body = "{\"game\":\"orvane25-blockfall-other\"," + body.substr(1);
    if (on.trailingJunk)
        body += " junk";
    if (on.oversize)
        body = body.substr(0, body.size() - 2) + ",\"z\":\"" + std::string(16400, 'z') + "\"}";
    Reply r;
    r.body = std::move(body);
    r.headers.push_back("Content-Type: application/json");
    return r;
}

Reply ScoreService::handle(const Request& request)
{
    std::lock_guard<std::mutex> lock(mutex);
    // "/blockfall/<difficulty>/v1/<operation>"
    int difficulty = -1;
    for (int d = 0; d < 3; ++d)
        if (request.path.starts_with(std::string("/blockfall/") + names[d] + "/v1/"))
            difficulty = d;
    // Unrecognized paths are refused before counting, so counts hold only recognized requests.
    if (difficulty < 0)
        return status(404);
    // The operation is the last path segment.
    const std::string operation = request.path.substr(request.path.rfind('/') + 1);
    // Counted and recorded before any switch can refuse it, so refused requests still show in
    // count and bodies.
    ++counts[operation];
    requestBodies[operation].push_back(request.body);
    if (const auto it = on.status.find(operation); it != on.status.end())
        return status(it->second);
    if (on.neverAnswer) {
        Reply r;
        r.neverAnswer = true;
        return r;
    }
    // wrongGame names a board that matches no difficulty.
    const std::string gameId = std::string("orvane25-blockfall-") + (on.wrongGame ? "other" : names[difficulty]);

    Json::Value in;
    if (operation == "scores") {
        if (request.method != "GET")
            return status(400);
        if (!on.scoresBody.empty())
            return reply(on.scoresBody);
        // A copy sorted stably by descending score, so ties keep their publishing order; at most
        // ten are sent.
        std::vector<Entry> best = board[difficulty];
        std::stable_sort(best.begin(), best.end(), [](const Entry& a, const Entry& b) { return a.score > b.score; });
        Json::Value out(Json::objectValue);
        out["game"] = gameId;
        out["protocol"] = 1;
        out["scores"] = Json::Value(Json::arrayValue);
        for (std::size_t i = 0; i < best.size() && i < 10; ++i) {
            Json::Value e(Json::objectValue);
            e["nick"] = best[i].nick;
            e["score"] = best[i].score;
            e["level"] = best[i].level;
            e["seconds"] = best[i].seconds;
            e["date"] = "2026-12-13";
            out["scores"].append(e);
        }
        return reply(written(out));
    }
    if (request.method != "POST" || !parsed(request.body, in))
        return status(400);

    if (operation == "start") {
        // A start needs protocol 1, replay true and an unsigned seed.
        if (in["protocol"] != 1 || in["replay"] != true || !in["seed"].isUInt())
            return status(400);
        Session session;
        session.difficulty = difficulty;
        session.run.start(in["seed"].asUInt(), difficulty);
        session.run.recording = false;
        const std::string ticket = newTicket();
        sessions[ticket] = session;
        Json::Value out(Json::objectValue);
        out["game"] = gameId;
        out["protocol"] = 1;
        out["seed"] = in["seed"];
        out["chunkFrames"] = on.chunkFrames;
        out["framesPerSecond"] = 60;
        out["maxFrames"] = 216000;
        // badTicket and numericTicket change only the reply; the session stays stored under the
        // real ticket.
        out["ticket"] = on.badTicket       ? Json::Value("short")
                        : on.numericTicket ? Json::Value(12345)
                                           : Json::Value(ticket);
        return reply(written(out));
    }

    // A non-string ticket looks up an empty key, which matches no ticket since each is over 100
    // characters; a ticket from another difficulty is refused too.
    const auto found = sessions.find(in["ticket"].isString() ? in["ticket"].asString() : std::string());
    if (found == sessions.end() || found->second.difficulty != difficulty)
        return status(400);

    if (operation == "checkpoint") {
        std::vector<std::uint8_t> bytes;
        if (!in["inputs"].isString() || !decoded(in["inputs"].asString(), bytes) || bytes.size() % 3 != 0)
            return status(400);
        Chunk chunk;
        ov25::BlockfallRun& run = found->second.run;
        for (std::size_t at = 0; at < bytes.size(); at += 3) {
            // The argument is read low byte first: byte 1 low, byte 2 high.
            const unsigned argument = bytes[at + 1] | (unsigned(bytes[at + 2]) << 8);
            if (bytes[at] == ov25::BlockfallRun::advance)
                chunk.frames += argument;
            ++chunk.records;
            // Each record is applied to the session's run as it is read.
            if (!run.apply(bytes[at], static_cast<unsigned short>(argument)))
                return status(400);
        }
        // The limits are checked on the whole chunk once all its records are counted.
        if (chunk.records > 1920 || chunk.frames > 1920)
            return status(400);
        chunkLog.push_back(chunk);
        // Copied before erasing, since erase invalidates the iterator; the old ticket is spent and
        // only the new one continues the session.
        Session next = found->second;
        sessions.erase(found);
        const std::string ticket = newTicket();
        sessions[ticket] = next;
        Json::Value out(Json::objectValue);
        out["game"] = gameId;
        out["frames"] = next.run.frames;
        out["score"] = next.run.model.score + (on.disagree ? 1 : 0);
        out["level"] = next.run.model.level();
        // terminal reports whether the server's replay has ended, unless neverTerminal hides it.
        out["terminal"] = next.run.model.over && !on.neverTerminal;
        out["ticket"] = on.badTicket ? Json::Value("short") : Json::Value(ticket);
        std::string body = written(out);
        if (on.realNumbers) {
            // 9 is the length of "frames": so at points to the first digit, and .0 goes after the
            // last one.
            const std::size_t at = body.find("\"frames\":") + 9;
            body.insert(body.find_first_not_of("0123456789", at), ".0");
        }
        return reply(body);
    }

    if (operation == "finish") {
        const ov25::BlockfallRun& run = found->second.run;
        if (!run.model.over || !in["nick"].isString())
            return status(400);
        // The session is kept, so the client can retry finish with the same ticket.
        if (on.failFinishes > 0) {
            --on.failFinishes;
            return status(500);
        }
        Json::Value out(Json::objectValue);
        out["game"] = gameId;
        if (on.finishNotOk) {
            out["ok"] = false;
            return reply(written(out));
        }
        // Seconds are whole frames divided by 60, capped at 3600.
        Entry entry{in["nick"].asString(), run.model.score, run.model.level(), std::min(3600, int(run.frames / 60))};
        board[difficulty].push_back(entry);
        // Erasing the session spends the ticket; the next game needs a new start.
        sessions.erase(found);
        out["ok"] = true;
        out["entry"]["nick"] = entry.nick;
        out["entry"]["score"] = entry.score;
        out["entry"]["level"] = entry.level;
        out["entry"]["seconds"] = entry.seconds;
        out["entry"]["date"] = "2026-12-13";
        return reply(written(out));
    }
    return status(404);
}

}  // namespace testservice
