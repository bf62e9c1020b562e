// The online scoreboard client against a scoreboard service of our own, over
// HTTPS on the loopback address (or through a transport function where only
// the client's side matters): sharing a finished game checkpoint by
// checkpoint, every failure's sentence, fetching the board, which runs
// qualify, retrying a finish, one job at a time, and ending mid-job.

#include "HttpsTestService.h"
#include "ScoreService.h"

#include "game/BlockfallOnline.h"
#include "game/BlockfallRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

using ov25::BlockfallOnline;
using ov25::BlockfallRun;
using testservice::HttpsTestService;
using testservice::ScoreService;

namespace {

// A small fixed generator for the scripted player.
struct Inputs
{
    // Each call advances this by one linear congruential step; unsigned arithmetic wraps it modulo
    // 2^32, so the sequence depends only on the starting value.
    std::uint32_t state;
    unsigned next(unsigned n)
    {
        state = state * 1664525u + 1013904223u;
        // The high 16 bits are used, reduced to 0..n-1, so next(40) gives 0 to 39.
        return (state >> 16) % n;
    }
};

// A game played to its end by a scripted player: moves, turns and drops
// between short waits (a hard drop about every forty inputs). `turnsFirst` turns at frame 0 make a log whose first
// checkpoint is limited by records, not frames.
BlockfallRun playedGame(std::uint32_t seed, int difficulty, int turnsFirst = 0)
{
    BlockfallRun run(seed, difficulty);
    // Each turn is recorded with argument 0 before any frame passes, so with 2500 of them the
    // first 1920-record checkpoint holds only turns.
    for (int i = 0; i < turnsFirst; ++i)
        run.command(BlockfallRun::rotateCw, 0);
    // Seeding the inputs with the game's seed makes each seed replay the same game every time.
    Inputs inputs{seed};
    // The loop ends only when the model reports the game over.
    while (!run.model.over) {
        // On average six of every forty choices issue commands 1 to 6 with argument 0; the rest
        // advance the game by 1 to 60 frames.
        const unsigned choice = inputs.next(40);
        if (choice < 6)
            run.command(static_cast<unsigned char>(choice + 1), 0);
        else
            run.command(BlockfallRun::advance, static_cast<unsigned short>(1 + inputs.next(60)));
    }
    return run;
}

// A scoreboard service over HTTPS, and clients that trust it.
struct Online
{
    // Declared before service so it exists before the service can call the handler, and is
    // destroyed after the service, since members are destroyed in reverse order.
    ScoreService scores;
    HttpsTestService service{[this](const testservice::Request& r) { return scores.handle(r); }};

    std::unique_ptr<BlockfallOnline> client(int difficulty)
    {
        // Each client serves one difficulty and trusts the test service's CA file, so its TLS
        // check passes against the loopback origin.
        return std::make_unique<BlockfallOnline>(difficulty, service.origin(), HttpsTestService::caFile());
    }
};

// The same service without a network, through the transport function.
BlockfallOnline::Transport direct(ScoreService& scores)
{
    // An empty body becomes a GET and any other a POST, matching the score service, which takes
    // only GET for scores and only POST for the rest; the captured reference means scores must
    // outlive every transport made here.
    return [&scores](const std::string& path, const std::string& body) {
        testservice::Request request;
        request.method = body.empty() ? "GET" : "POST";
        request.path = path;
        request.body = body;
        const testservice::Reply reply = scores.handle(request);
        // Only the status and body pass back to the client; reply headers are dropped.
        return BlockfallOnline::Response{reply.status, reply.body};
    };
}

BlockfallOnline::Status idle(const BlockfallOnline& client)
{
    // Polls every 5 ms for up to 6000 rounds, about 30 seconds, while a job runs; afterwards the
    // job must be over and the board not loading, or the test fails here.
    for (int i = 0; i < 6000 && client.status().busy; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const BlockfallOnline::Status s = client.status();
    EXPECT_FALSE(s.busy);
    EXPECT_FALSE(s.loading);
    return s;
}

// The sentences the client shows for each failure; the tests compare them exactly.
const char* const limitReached = "Online limit reached. Try again later.";
const char* const unavailable = "Online ranking unavailable. Your local result is kept.";
const char* const invalidResponse = "The online service returned an invalid response.";
const char* const unsupportedBoard = "The online scoreboard format is not supported.";
const char* const invalidBoard = "The online scoreboard is invalid.";
const char* const needsUpdate = "The online service needs an application update.";
const char* const invalidTicket = "The online ticket is invalid.";
const char* const serverMismatch = "The recorded game did not match the server result.";
const char* const notConfirmed = "Could not confirm the published score.";

std::string entries(int count, const std::string& extra = "")
{
    std::string list;
    // Entries are named P0, P1, ... with scores 1000, 999, ...; count 2 gives P0 at 1000 and P1 at
    // 999.
    for (int i = 0; i < count; ++i)
        list += std::string(i ? "," : "") + R"({"nick":"P)" + std::to_string(i) + R"(","score":)"
                + std::to_string(1000 - i) + R"(,"level":2,"seconds":60,"date":"2026-12-13"})";
    // The extra entry gets a leading comma only when entries precede it, so entries(0, x) is just
    // x.
    if (!extra.empty())
        list += std::string(count ? "," : "") + extra;
    return list;
}

std::string board(const std::string& list, const char* game = "orvane25-blockfall-easy")
{
    // Wraps a list in a protocol 1 board; the default game id is the one a difficulty 0 client
    // expects.
    return std::string(R"({"game":")") + game + R"(","protocol":1,"scores":[)" + list + "]}";
}

}  // namespace

TEST(Scoreboard, AFinishedGameIsVerifiedPublishedAndRanked)
{
    Online online;
    // 2500 turns at frame 0 fill the first checkpoint by record count before its frame limit
    // matters.
    const BlockfallRun run = playedGame(0xC0FFEE, 1, 2500);
    ASSERT_GT(run.model.score, 0);
    // 1920 is the per-checkpoint limit the score service enforces on both records and frames.
    ASSERT_GT(run.frames, 2u * 1920u) << "too short a game to need several checkpoints";
    const auto client = online.client(1);
    EXPECT_EQ(client->basePath, "/blockfall/normal");
    EXPECT_EQ(client->gameId, "orvane25-blockfall-normal");

    // The nickname is trimmed and loses its exclamation mark before publishing, as the message and
    // the row show.
    ASSERT_TRUE(client->share(run, "  Ann! "));
    const BlockfallOnline::Status s = idle(*client);
    EXPECT_EQ(s.message, "Published as Ann");
    EXPECT_TRUE(s.published);
    EXPECT_EQ(s.progress, 100);
    // The signature kept on publishing is the one hasPublished later compares.
    EXPECT_EQ(s.publishedSignature, BlockfallOnline::signature(run));
    EXPECT_EQ(s.boardText, "Verified online results");
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_EQ(s.rows[0].nick, "Ann");
    EXPECT_EQ(s.rows[0].score, run.model.score);
    EXPECT_EQ(s.rows[0].level, run.model.level());
    // Whole seconds: frames divided by 60, truncated.
    EXPECT_EQ(s.rows[0].seconds, int(run.frames / 60));
    EXPECT_EQ(s.rows[0].date, "2026-12-13");

    // The wire: the start request exactly, then checkpoints that together
    // carry the whole log within both limits, the first one full of records.
    ASSERT_EQ(online.scores.bodies("start").size(), 1u);
    // The client's start body must match byte for byte, including its trailing newline.
    EXPECT_EQ(online.scores.bodies("start")[0],
              R"({"protocol":1,"replay":true,"seed":)" + std::to_string(run.seed) + "}\n");
    const auto chunks = online.scores.chunks();
    std::size_t records = 0;
    for (const auto& chunk : chunks) {
        EXPECT_LE(chunk.records, 1920u);
        EXPECT_LE(chunk.frames, 1920u);
        records += chunk.records;
    }
    // Each record is three bytes, so the checkpoints together carry exactly the whole log.
    EXPECT_EQ(records * 3, run.log.size());
    ASSERT_GE(chunks.size(), 4u);
    // The 2500 leading turns overflow the first checkpoint's record limit, so it is exactly full.
    EXPECT_EQ(chunks[0].records, 1920u);
    // The finish body must begin with the nick and then the ticket field, in that order.
    EXPECT_EQ(online.scores.bodies("finish")[0].find(R"({"nick":"Ann","ticket":")"), 0u);

    // Published once: the same game is not shared again; another is not it.
    EXPECT_TRUE(client->hasPublished(run));
    // A game already published is refused without a request, as the single start shows.
    EXPECT_FALSE(client->share(run, "Ann"));
    EXPECT_FALSE(client->hasPublished(playedGame(7, 1)));
    EXPECT_EQ(online.scores.count("start"), 1);
    // Every request the HTTPS service saw was one of the four operations, so the client made no
    // extra requests.
    EXPECT_EQ(online.service.requests(), online.scores.count("start") + online.scores.count("checkpoint")
                                             + online.scores.count("finish") + online.scores.count("scores"));
}

TEST(Scoreboard, FailedSharesSayWhy)
{
    using Switches = ScoreService::Switches;
    struct Case
    {
        const char* what;
        Switches switches;
        const char* message;
    };
    // Builds default switches and applies one change, so each case differs from a normal service
    // in one way.
    auto with = [](auto change) {
        Switches s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"429 on start", with([](Switches& s) { s.status["start"] = 429; }), limitReached},
        {"429 on a checkpoint", with([](Switches& s) { s.status["checkpoint"] = 429; }), limitReached},
        {"500 on a checkpoint", with([](Switches& s) { s.status["checkpoint"] = 500; }), unavailable},
        {"404 on finish", with([](Switches& s) { s.status["finish"] = 404; }), unavailable},
        {"a reply past 16,384 bytes", with([](Switches& s) { s.oversize = true; }), unavailable},
        {"another game", with([](Switches& s) { s.wrongGame = true; }), invalidResponse},
        {"text after the object", with([](Switches& s) { s.trailingJunk = true; }), invalidResponse},
        {"a duplicate \"game\"", with([](Switches& s) { s.duplicateGame = true; }), invalidResponse},
        {"\"chunkFrames\" 960", with([](Switches& s) { s.chunkFrames = 960; }), needsUpdate},
        {"a short ticket", with([](Switches& s) { s.badTicket = true; }), invalidTicket},
        {"a ticket that is a number", with([](Switches& s) { s.numericTicket = true; }), invalidTicket},
        {"frames written as reals", with([](Switches& s) { s.realNumbers = true; }), serverMismatch},
        {"a replay that disagrees", with([](Switches& s) { s.disagree = true; }), serverMismatch},
        {"\"terminal\" false on the last chunk", with([](Switches& s) { s.neverTerminal = true; }), serverMismatch},
        {"\"ok\" false", with([](Switches& s) { s.finishNotOk = true; }), notConfirmed},
    };
    const BlockfallRun run = playedGame(4242, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh service and client per case keep one case's switches and tickets from reaching
        // the next.
        Online online;
        online.scores.set(c.switches);
        const auto client = online.client(0);
        // share returns true once the job starts; the failure only appears in the status when the
        // job ends.
        ASSERT_TRUE(client->share(run, "Bo"));
        const BlockfallOnline::Status s = idle(*client);
        EXPECT_EQ(s.message, c.message);
        EXPECT_FALSE(s.published);
        EXPECT_FALSE(client->hasPublished(run));
        EXPECT_TRUE(s.rows.empty());
    }
}

TEST(Scoreboard, FetchesTheBoardAndKeepsItWhenAFetchFails)
{
    ScoreService scores;
    // One client for every case: a failed fetch must leave the rows of the last good one in place.
    BlockfallOnline client(0, direct(scores));
    struct Case
    {
        const char* what;
        std::string body;
        const char* boardText;  // the caption, or the failure
        std::size_t rows;       // rows shown afterwards
    };
    // The first case must succeed, giving the ten rows each later failure is expected to keep; the
    // empty board at the end clears them.
    const std::string tenRows = board(entries(10));
    const Case cases[] = {
        {"ten entries", tenRows, "Verified online results", 10},
        {"eleven entries", board(entries(11)), unsupportedBoard, 10},
        {"protocol 2", R"({"game":"orvane25-blockfall-easy","protocol":2,"scores":[]})", unsupportedBoard, 10},
        {"scores not an array", R"({"game":"orvane25-blockfall-easy","protocol":1,"scores":{}})", unsupportedBoard, 10},
        {"a 9-character date", board(entries(3, R"({"nick":"X","score":5,"level":1,"seconds":0,"date":"2026-12-1"})")),
         invalidBoard, 10},
        {"\"seconds\" 3601",
         board(entries(3, R"({"nick":"X","score":5,"level":1,"seconds":3601,"date":"2026-12-13"})")), invalidBoard, 10},
        {"score 0", board(entries(1, R"({"nick":"X","score":0,"level":1,"seconds":1,"date":"2026-12-13"})")),
         invalidBoard, 10},
        {"score as text", board(entries(1, R"({"nick":"X","score":"5","level":1,"seconds":1,"date":"2026-12-13"})")),
         invalidBoard, 10},
        {"score beyond 64 bits",
         board(entries(1, R"({"nick":"X","score":184467440737095516160,"level":1,"seconds":1,"date":"2026-12-13"})")),
         invalidBoard, 10},
        {"negative level", board(entries(1, R"({"nick":"X","score":5,"level":-1,"seconds":1,"date":"2026-12-13"})")),
         invalidBoard, 10},
        {"a nick of 129 bytes",
         board(entries(1, R"({"nick":")" + std::string(129, 'n')
                              + R"(","score":5,"level":1,"seconds":1,"date":"2026-12-13"})")),
         invalidBoard, 10},
        {"an entry that is a number", board(entries(2, "7")), invalidBoard, 10},
        {"another game's board", board(entries(2), "orvane25-blockfall-hard"), invalidResponse, 10},
        {"deep nesting",
         R"({"game":"orvane25-blockfall-easy","x":)" + std::string(2000, '[') + std::string(2000, ']') + "}",
         invalidResponse, 10},
        {"a comment", R"({"game":"orvane25-blockfall-easy",/* hi */"protocol":1,"scores":[]})", invalidResponse, 10},
        {"no entries", board(""), "The first place awaits you.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScoreService::Switches on;
        // A non-empty scoresBody makes the service answer the scores request with this text as it
        // stands.
        on.scoresBody = c.body;
        scores.set(on);
        ASSERT_TRUE(client.fetchWorld());
        const BlockfallOnline::Status s = idle(client);
        EXPECT_EQ(s.boardText, c.boardText);
        EXPECT_EQ(s.rows.size(), c.rows);
    }

    // Nicknames from the service are cleaned; the service's order is kept.
    ScoreService::Switches on;
    // Two rows out of score order, the second with an empty nick, check both the cleaning and that
    // the client does not re-sort.
    on.scoresBody = board(R"({"nick":"  Bob!! ","score":9,"level":1,"seconds":0,"date":"2026-12-13"},)"
                          R"({"nick":"","score":99,"level":1,"seconds":0,"date":"2026-12-13"})");
    scores.set(on);
    ASSERT_TRUE(client.fetchWorld());
    const BlockfallOnline::Status s = idle(client);
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[0].nick, "Bob");
    // An empty nickname is shown as PLAYER.
    EXPECT_EQ(s.rows[1].nick, "PLAYER");
    EXPECT_EQ(s.rows[1].score, 99);
}

TEST(Scoreboard, OnlyFinishedGamesOfTheBoardsDifficultyAreSent)
{
    ScoreService scores;
    // A difficulty 2 client, so only runs played at difficulty 2 match its board.
    BlockfallOnline client(2, direct(scores));
    const BlockfallRun good = playedGame(99, 2);
    struct Case
    {
        const char* what;
        BlockfallRun run;
    };
    // Copies the good run and changes one thing, so each case fails for one reason.
    auto changed = [&](auto change) {
        BlockfallRun run = good;
        change(run);
        return run;
    };
    // 393,216 bytes is 131,072 three-byte records; 393,217 is not a whole number of records and
    // 393,219 is one record over that size, so both are refused.
    const Case cases[] = {
        {"another difficulty", playedGame(99, 1)},
        {"not over", BlockfallRun(99, 2)},
        {"score 0", changed([](BlockfallRun& r) { r.model.score = 0; })},
        {"log no longer valid", changed([](BlockfallRun& r) { r.logValid = false; })},
        {"seed 0", changed([](BlockfallRun& r) { r.seed = 0; })},
        {"empty log", changed([](BlockfallRun& r) { r.log.clear(); })},
        {"log of 393,217 bytes", changed([](BlockfallRun& r) { r.log.assign(393217, 4); })},
        {"log of 393,219 bytes", changed([](BlockfallRun& r) { r.log.assign(393219, 4); })},
        {"a record cut short", changed([](BlockfallRun& r) { r.log.pop_back(); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each refusal comes before a job starts: share returns false and the client stays idle.
        EXPECT_FALSE(client.share(c.run, "Cy"));
        EXPECT_FALSE(client.status().busy);
    }
    // No refused run reached the service.
    EXPECT_EQ(scores.count("start"), 0);

    // The largest log that qualifies is sent (and then found invalid).
    EXPECT_TRUE(client.share(changed([](BlockfallRun& r) { r.log.assign(393216, 4); }), "Cy"));
    EXPECT_EQ(idle(client).message, "The recorded game is incomplete.");
    EXPECT_TRUE(client.share(changed([](BlockfallRun& r) {
                                 // One record whose argument is read low byte first: 0x10 | 0x27
                                 // << 8 is 10,000.
                                 r.log = {0, 0x10, 0x27};
                             }),
                             "Cy"));  // 10,000 frames at once
    EXPECT_EQ(idle(client).message, "The recorded game is invalid.");
    // Dropping the last record leaves a log that no longer leads to the run's result.
    EXPECT_TRUE(client.share(changed([](BlockfallRun& r) { r.log.resize(r.log.size() - 3); }), "Cy"));
    EXPECT_EQ(idle(client).message, "The recorded game does not match this result.");

    // The paths carry the board's difficulty.
    EXPECT_TRUE(client.share(good, "Cy"));
    EXPECT_EQ(idle(client).message, "Published as Cy");
    EXPECT_EQ(scores.count("finish"), 1);
}

TEST(Scoreboard, AFinishThatFailedIsRetriedAlone)
{
    Online online;
    ScoreService::Switches on;
    // The service refuses the first finish with 500 but keeps the session, so the same ticket can
    // still finish later.
    on.failFinishes = 1;
    online.scores.set(on);
    const auto client = online.client(0);
    const BlockfallRun run = playedGame(31337, 0);

    ASSERT_TRUE(client->share(run, "Dee"));
    EXPECT_EQ(idle(*client).message, unavailable);
    const int starts = online.scores.count("start");
    const int checkpoints = online.scores.count("checkpoint");
    EXPECT_EQ(starts, 1);
    EXPECT_GT(checkpoints, 1);

    // The second share sends only finish with the verified ticket, so the start and checkpoint
    // counts stay as they were.
    ASSERT_TRUE(client->share(run, "Dee"));
    const BlockfallOnline::Status s = idle(*client);
    EXPECT_EQ(s.message, "Published as Dee");
    EXPECT_TRUE(s.published);
    EXPECT_EQ(online.scores.count("start"), starts);
    EXPECT_EQ(online.scores.count("checkpoint"), checkpoints);
    EXPECT_EQ(online.scores.count("finish"), 2);

    // The verified ticket is spent: another game starts from the beginning.
    const BlockfallRun other = playedGame(31338, 0);
    // The successful finish spent the ticket, so a new game needs a new start.
    ASSERT_TRUE(client->share(other, "Dee"));
    EXPECT_EQ(idle(*client).message, "Published as Dee");
    EXPECT_EQ(online.scores.count("start"), starts + 1);
    // hasPublished answers only for the latest published game.
    EXPECT_FALSE(client->hasPublished(run));
    EXPECT_TRUE(client->hasPublished(other));
}

TEST(Scoreboard, OneJobAtATimeAndDestroyingEndsTheJobInFlight)
{
    Online online;
    ScoreService::Switches on;
    // Every reply is marked never to be answered, so the first request stays open.
    on.neverAnswer = true;
    online.scores.set(on);
    auto client = online.client(0);
    const BlockfallRun run = playedGame(5, 0);

    const auto shared = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->share(run, "Eve"));
    // Waits up to about 10 seconds for the start request to arrive.
    for (int i = 0; i < 2000 && online.service.requests() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(online.service.requests(), 1);
    const BlockfallOnline::Status s = client->status();
    EXPECT_TRUE(s.busy);
    EXPECT_EQ(s.message, "Verifying your game...");
    // While one job runs, both share and fetchWorld refuse and return false.
    EXPECT_FALSE(client->share(run, "Eve"));
    EXPECT_FALSE(client->fetchWorld());

    // The request would wait out its time-out; destroying the client cancels
    // it, so the client is gone before that time-out could have ended, counted
    // from before the request was even made.
    client.reset();
    // Measured from before share, so it includes all the time the request was pending.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - shared).count(),
              BlockfallOnline::requestTimeoutSeconds);
    // The cancelled job sent nothing more.
    EXPECT_EQ(online.service.requests(), 1);
}

namespace {

// A client whose worker threads cannot be started, as when the system is out
// of them.
class NoThreads : public BlockfallOnline
{
public:
    using BlockfallOnline::BlockfallOnline;
    // While true, every attempt to start a worker throws the error std::thread throws when the
    // system cannot create another thread.
    bool refuse = true;

protected:
    std::thread startThread(std::function<void()> body) override
    {
        if (refuse)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        // Otherwise threads start as the base class starts them.
        return BlockfallOnline::startThread(std::move(body));
    }
};

}  // namespace

TEST(Scoreboard, AWorkerThatCannotStartLeavesTheClientReady)
{
    ScoreService scores;
    NoThreads client(0, direct(scores));
    const BlockfallRun run = playedGame(8, 0);
    // Both calls must report failure and leave neither busy nor loading set.
    EXPECT_FALSE(client.fetchWorld());
    EXPECT_FALSE(client.share(run, "Fay"));
    BlockfallOnline::Status s = client.status();
    EXPECT_FALSE(s.busy);
    EXPECT_FALSE(s.loading);

    // With threads allowed again, the same client works normally.
    client.refuse = false;
    ASSERT_TRUE(client.share(run, "Fay"));
    s = idle(client);
    EXPECT_EQ(s.message, "Published as Fay");
    ASSERT_TRUE(client.fetchWorld());
    EXPECT_EQ(idle(client).rows.size(), 1u);
}

TEST(Scoreboard, WithoutAServiceOriginNothingAnswers)
{
    // No origin and no CA file: the fetch fails, and the board and message both show the
    // unavailable sentence.
    BlockfallOnline client(1, "", "");
    ASSERT_TRUE(client.fetchWorld());
    const BlockfallOnline::Status s = idle(client);
    EXPECT_EQ(s.boardText, unavailable);
    EXPECT_EQ(s.message, unavailable);
}

TEST(Scoreboard, ATransportSeesFullPathsAndItsRepliesAreBounded)
{
    ScoreService scores;
    std::vector<std::string> paths;
    std::string padding;
    // The transport sees each full path, with the difficulty prefix, and can append padding to any
    // reply.
    BlockfallOnline client(2, [&](const std::string& path, const std::string& body) {
        paths.push_back(path);
        BlockfallOnline::Response r = direct(scores)(path, body);
        r.body += padding;
        return r;
    });
    ASSERT_TRUE(client.fetchWorld());
    EXPECT_EQ(idle(client).boardText, "The first place awaits you.");
    ASSERT_EQ(paths.size(), 1u);
    // Difficulty 2 paths use the hard prefix.
    EXPECT_EQ(paths[0], "/blockfall/hard/v1/scores");

    // White space after the object is allowed up to the limit, not past it.
    padding = std::string(16384 - 80, ' ');
    ASSERT_TRUE(client.fetchWorld());
    EXPECT_EQ(idle(client).boardText, "The first place awaits you.");
    padding = std::string(16384, ' ');
    ASSERT_TRUE(client.fetchWorld());
    EXPECT_EQ(idle(client).boardText, invalidResponse);
}

TEST(Scoreboard, GamesOverTwentyFourMinutesArePacedAndDestroyingEndsTheWait)
{
    // A finished game whose run claims 90,000 frames: every checkpoint waits
    // 1.1 s first.
    BlockfallRun run = playedGame(77, 0);
    ASSERT_GT(run.frames, 1920u);  // more than one checkpoint
    // 90,000 frames at 60 per second is 1,500 seconds, 25 minutes, over the 24-minute threshold.
    run.frames = 90000;
    ScoreService scores;
    // The transport runs on the client's worker while the test reads the times, so they are shared
    // under a mutex.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> sent;
    auto client = std::make_unique<BlockfallOnline>(0, [&](const std::string& path, const std::string& body) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            sent.push_back(std::chrono::steady_clock::now());
        }
        // A fresh direct transport on each call; all of them share the same scores.
        return direct(scores)(path, body);
    });
    ASSERT_TRUE(client->share(run, "Gus"));
    // Waits up to about 5 seconds for the first checkpoint.
    for (int i = 0; i < 1000 && scores.count("checkpoint") < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(scores.count("checkpoint"), 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Send 0 is start and send 1 the first checkpoint, which waited at least 1.1 s after
        // start.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_GE(std::chrono::duration<double>(sent[1] - sent[0]).count(), 1.1);
    }

    // Now waiting before the second checkpoint, a wait that began after the
    // first checkpoint was sent: destroying ends it, so the client is gone
    // before the 1.1 s could have passed since that checkpoint.
    client.reset();
    const auto gone = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_LT(std::chrono::duration<double>(gone - sent[1]).count(), 1.1);
    }
    // The second checkpoint was never sent and no finish followed.
    EXPECT_EQ(scores.count("checkpoint"), 1);
    EXPECT_EQ(scores.count("finish"), 0);
}
