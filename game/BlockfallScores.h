#pragma once

#include "game/BlockfallScore.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ov25 {

class BlockfallRun;

// The local rankings (the best ten games of each difficulty), the player's
// nickname and the game-sound switch, kept in "blockfall-ranking-v1.xml".
// Editor instances in one or several processes share the file: every change
// re-reads it under the lock file ".blockfall-scores.lock" beside it and
// writes it back atomically, so changes of different instances merge. A file
// that cannot be used is set aside as ".bak" (".bak-2", ".bak-3"... after
// it) by the next change, never overwritten.
//
// GUI thread only. Failures are std::runtime_error with a sentence for the
// player; a failed read keeps the state in memory as it was.
class BlockfallScores
{
public:
    static constexpr const char* fileName = "blockfall-ranking-v1.xml";
    static constexpr const char* lockFileName = ".blockfall-scores.lock";
    static constexpr const char* legacyFileName = "blockfall-score.txt";
    static constexpr std::size_t maxFileBytes = 32768;
    static constexpr std::int32_t lockTimeoutMs = 500;
    static constexpr int perDifficulty = 10;

    // Whether the constructor reads the file or leaves the defaults in place
    // for the owner's own first `reload`.
    enum class FirstRead
    {
        now,
        later
    };

    // `file`: the absolute path of the ranking file. Reads it at once unless
    // told to wait, so that an owner can hold the store before a read fails.
    explicit BlockfallScores(std::filesystem::path file, FirstRead read = FirstRead::now);

    // Replaces the state in memory with the file's. A missing, oversized,
    // damaged or foreign file reads as an empty ranking, nickname "PLAYER" and
    // sound on; a file that exists but cannot be read fails and changes
    // nothing. A folder, FIFO, socket or device in the file's place fails
    // with a sentence that names it, and no change moves it.
    void reload();
    // Writes the state in memory to the file; callers hold the lock.
    void write() const;

    void setSound(bool on);
    void setNick(const std::string& nick);
    // Enters a finished game under the run id; true when it made its
    // difficulty's TOP 10. The same run id entered again replaces its entry.
    bool submit(const BlockfallRun& run, const std::string& runId);

    // Copies of one difficulty's entries, best first (at most ten).
    std::vector<BlockfallScore> entries(int difficulty) const;
    // The best points of a difficulty, 0 when it has none.
    std::int32_t best(int difficulty) const;

    // The older record of the best EASY score, "blockfall-score.txt": decimal
    // digits without sign or line end, written atomically; read as one
    // integer limited to 0..2,000,000,000 (nothing when missing or unreadable).
    static void writeLegacyBest(const std::filesystem::path& file, std::int32_t points);
    static std::optional<std::int32_t> readLegacyBest(const std::filesystem::path& file);

private:
    enum class Loaded
    {
        absent,
        loaded,
        unusable
    };

    // Reads the file into the state; says whether there was a usable file.
    Loaded load();
    // Re-reads under the lock held by the caller, setting a present file that
    // could not be used aside so that the change cannot erase it: as ".bak",
    // or ".bak-2", ".bak-3"... when earlier ones have the names before. First
    // removes the temporary files that saves ended outright left beside it.
    void reloadForChange();

public:
    std::filesystem::path path;         // the ranking file
    std::vector<BlockfallScore> items;  // always in ranking order
    std::string nick = "PLAYER";        // the player's nickname
    bool sound = true;                  // game sound switched on
};

}  // namespace ov25
