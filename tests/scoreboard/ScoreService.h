#pragma once

// A scoreboard service for the tests: it answers the four operations the way
// the real service does, replaying every checkpoint with the game's own rules,
// issuing tickets and keeping a board per difficulty, and it can be switched
// to misbehave in the ways a client must survive.

#include "HttpsTestService.h"

#include "game/BlockfallRun.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testservice {

class ScoreService
{
public:
    struct Switches
    {
        std::map<std::string, int> status;  // operation ("start", "checkpoint", "finish", "scores") → HTTP status
        bool neverAnswer = false;
        bool wrongGame = false;      // every reply names another game
        bool badTicket = false;      // tickets too short
        bool numericTicket = false;  // the ticket is a number
        int chunkFrames = 1920;
        bool trailingJunk = false;   // text after the reply's object
        bool duplicateGame = false;  // a first, wrong "game" before the right one
        bool realNumbers = false;    // checkpoint frames written as 123.0
        bool disagree = false;       // checkpoints report one point more
        bool neverTerminal = false;  // checkpoints never report the end
        bool finishNotOk = false;    // finish answers "ok": false
        int failFinishes = 0;        // this many finishes answer 500 first
        bool oversize = false;       // replies padded past 16,384 bytes
        std::string scoresBody;      // replaces the scores reply when set
    };

    struct Chunk
    {
        std::size_t records = 0;
        unsigned frames = 0;
    };

    Reply handle(const Request& request);

    void set(const Switches& switches);
    int count(const std::string& operation) const;
    std::vector<Chunk> chunks() const;
    // The request bodies of one operation, in order.
    std::vector<std::string> bodies(const std::string& operation) const;

private:
    struct Session
    {
        int difficulty = 0;
        ov25::BlockfallRun run{1, 0};
    };
    struct Entry
    {
        std::string nick;
        int score = 0;
        int level = 0;
        int seconds = 0;
    };

    std::string newTicket();
    Reply reply(std::string body) const;

    mutable std::mutex mutex;
    Switches on;
    std::map<std::string, int> counts;
    std::map<std::string, std::vector<std::string>> requestBodies;
    std::map<std::string, Session> sessions;
    std::vector<Entry> board[3];
    std::vector<Chunk> chunkLog;
    int tickets = 0;
};

}  // namespace testservice
