// The local rankings over a scratch folder: the file's exact bytes, loading,
// ranking order and trimming, what is skipped or set aside, the lock, and two
// stores sharing one file.

#include "game/BlockfallRun.h"
#include "game/BlockfallScores.h"
#include "presets/FileServices.h"
#include "tests/presetstore/PresetFiles.h"
#include "tests/presetstore/RefusedMoves.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

namespace fs = std::filesystem;
using ov25::BlockfallRun;
using ov25::BlockfallScore;
using ov25::BlockfallScores;

namespace {

using presetfiles::errorOf;
using presetfiles::errorOfUnprivileged;
using presetfiles::TempDir;

std::string scoreLine(const std::string& run, int points, int level, int frames, int difficulty,
                      const std::string& nick = "Ann", const std::string& date = "2026-01-02")
{
    std::ostringstream line;
    line << "    <Score nick=\"" << nick << "\" date=\"" << date << "\" run=\"" << run << "\" points=\"" << points
         << "\" level=\"" << level << "\" frames=\"" << frames << "\" difficulty=\"" << difficulty << "\"/>\n";
    return line.str();
}

std::string document(const std::string& scores, const std::string& root = "version=\"1\" sound=\"true\" nick=\"Ann\"")
{
    return "<Blockfall " + root + ">\n" + scores + "</Blockfall>\n";
}

// A game played to its end: a few hard drops, a second of play, then pieces
// left to pile up.
BlockfallRun finishedGame(int difficulty)
{
    BlockfallRun run(42, difficulty);
    for (int i = 0; i < 3; ++i)
        run.command(BlockfallRun::hardDrop, 0);
    while (run.command(BlockfallRun::advance, 600)) {
    }
    return run;
}

BlockfallRun finishedWith(int difficulty, int points, int lines = 0, std::uint32_t frames = 3600)
{
    BlockfallRun run = finishedGame(difficulty);
    run.model.score = points;
    run.model.lines = lines;
    run.frames = frames;
    return run;
}

// Another process saving the rankings, stopped in the middle of writing its
// temporary file: a size limit cuts its write short and the signal that this
// sends stops it there. It still holds the rankings' lock. Returns its pid,
// or -1 when it did not stop so.
pid_t saveStoppedMidWrite(const fs::path& file)
{
    const pid_t child = ::fork();
    if (child == 0) {
        struct sigaction stop
        {};
        stop.sa_handler = [](int) { ::raise(SIGSTOP); };
        const rlimit limit{16, 16};
        if (::sigaction(SIGXFSZ, &stop, nullptr) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(2);
        try {
            BlockfallScores(file).setSound(false);
        } catch (...) {
        }
        ::_exit(1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, WUNTRACED) != child)
        return -1;
    return WIFSTOPPED(status) ? child : -1;
}

std::vector<std::string> runIds(const std::vector<BlockfallScore>& entries)
{
    std::vector<std::string> ids;
    for (const BlockfallScore& entry : entries)
        ids.push_back(entry.run);
    return ids;
}

class Rankings : public ::testing::Test
{
protected:
    TempDir temp;
    fs::path folder = temp.path / "Orvane2+";
    fs::path file = folder / "blockfall-ranking-v1.xml";

    void put(const std::string& bytes) const
    {
        fs::create_directories(folder);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::string fileText(const fs::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // The damaged file, set aside once under the next free name: beside the
    // one set aside before ("set aside before"), not over it.
    void expectSetAsideBesideTheEarlierOne(const std::string& damaged) const
    {
        EXPECT_EQ(presetfiles::namesStarting(folder, "blockfall-ranking-v1.xml"),
                  (std::vector<std::string>{"blockfall-ranking-v1.xml", "blockfall-ranking-v1.xml.bak",
                                            "blockfall-ranking-v1.xml.bak-2"}));
        EXPECT_EQ(fileText(fs::path(file.native() + ".bak")), "set aside before");
        EXPECT_EQ(fileText(fs::path(file.native() + ".bak-2")), damaged);
        EXPECT_EQ(fs::hard_link_count(fs::path(file.native() + ".bak-2")), 1u);
    }
};

}  // namespace

TEST_F(Rankings, TheFileIsPrintedByteForByte)
{
    BlockfallScores fresh(file);
    EXPECT_TRUE(fresh.items.empty());
    EXPECT_EQ(fresh.nick, "PLAYER");
    EXPECT_TRUE(fresh.sound);
    EXPECT_FALSE(fs::exists(file)) << "reading creates nothing";

    fresh.setSound(true);
    EXPECT_EQ(fileText(file), "<Blockfall version=\"1\" sound=\"true\" nick=\"PLAYER\"/>\n");

    // Entries come out in ranking order, whatever the file's order was.
    put(document(scoreLine("b", 300, 1, 900, 1) + scoreLine("a&amp;1", 500, 2, 1800, 0, "Bo Li")));
    BlockfallScores store(file);
    store.setSound(false);
    EXPECT_EQ(fileText(file), "<Blockfall version=\"1\" sound=\"false\" nick=\"Ann\">\n"
                                  + scoreLine("a&amp;1", 500, 2, 1800, 0, "Bo Li") + scoreLine("b", 300, 1, 900, 1)
                                  + "</Blockfall>\n");
    EXPECT_TRUE(fs::exists(folder / ".blockfall-scores.lock"));
}

TEST_F(Rankings, FifteenEntriesLoadAsTheBestTen)
{
    std::string scores;
    for (int i = 1; i <= 15; ++i)
        scores += scoreLine("easy" + std::to_string(i), 100 * i, 1, 600, 0);
    scores += scoreLine("hard", 50, 1, 600, 2);
    put(document(scores));
    const BlockfallScores store(file);
    const std::vector<BlockfallScore> easy = store.entries(0);
    ASSERT_EQ(easy.size(), 10u);
    EXPECT_EQ(easy.front().points, 1500);
    EXPECT_EQ(easy.back().points, 600);
    EXPECT_EQ(store.best(0), 1500);
    EXPECT_EQ(store.best(1), 0);
    EXPECT_EQ(store.best(2), 50);
    EXPECT_EQ(store.entries(2).size(), 1u);
}

TEST_F(Rankings, TiesGoToTheHigherLevelThenTheFasterGameThenFileOrder)
{
    put(document(scoreLine("slow", 700, 3, 5000, 0) + scoreLine("twin1", 700, 3, 4000, 0)
                 + scoreLine("fast", 700, 3, 3000, 0) + scoreLine("twin2", 700, 3, 4000, 0)
                 + scoreLine("higher", 700, 4, 9000, 0) + scoreLine("most", 701, 1, 9000, 0)));
    const BlockfallScores store(file);
    EXPECT_EQ(runIds(store.entries(0)), (std::vector<std::string>{"most", "higher", "fast", "twin1", "twin2", "slow"}));
}

TEST_F(Rankings, InvalidScoresAreSkippedOneByOne)
{
    // A valid EASY entry with one number given as text.
    const auto withNumber = [](const std::string& name, const std::string& text) {
        std::string line = scoreLine("n-" + name + "-" + text, 100, 1, 600, 0);
        const std::string attribute = " " + name + "=\"";
        const std::size_t from = line.find(attribute) + attribute.size();
        return line.replace(from, line.find('"', from) - from, text);
    };
    const std::string bad[] = {
        scoreLine("p0", 0, 1, 600, 0),
        // Above the points limit of 2,000,000,000 though within 32 bits.
        scoreLine("p2e9", 2000000001, 1, 600, 0),
        scoreLine("pmax", 2147483647, 1, 600, 0),
        scoreLine("d9", 100, 1, 600, 0, "Ann", "2026-01-2"),
        scoreLine("", 100, 1, 600, 0),
        scoreLine(std::string(81, 'r'), 100, 1, 600, 0),
        scoreLine("f", 100, 1, 216001, 0),
        scoreLine("l", 100, 100000, 600, 0),
        scoreLine("d3", 100, 1, 600, 3),
        "    <Score nick=\"Ann\" date=\"2026-01-02\" run=\"nodiff\" points=\"100\" level=\"1\" frames=\"600\"/>\n",
        "    <Score nick=\"Ann\" date=\"2026-01-02\" run=\"nan\" points=\"lots\" level=\"1\" frames=\"600\" difficulty=\"0\"/>\n",
        // Numbers beyond 32 bits are out of range, not wrapped round into one
        // that fits (99999999999 would read as 1215752191, 4294967396 as 100).
        withNumber("points", "99999999999"),
        withNumber("points", "4294967396"),
        withNumber("points", "-4294967196"),
        withNumber("points", "99999999999999999999999"),
        withNumber("level", "4294967297"),
        withNumber("frames", "4294967896"),
        withNumber("difficulty", "4294967296"),
        withNumber("points", "100 points"),
    };
    std::string scores;
    int good = 0;
    for (const std::string& line : bad) {
        ++good;
        // Fewer points than any bad line, so that a bad one that loads shows.
        scores += line + scoreLine("good" + std::to_string(good), good, 1, 600, 0);
    }
    put(document(scores));
    const BlockfallScores store(file);
    const std::vector<BlockfallScore> easy = store.entries(0);
    ASSERT_EQ(easy.size(), 10u) << "the best ten of the valid ones";
    for (const BlockfallScore& entry : easy)
        EXPECT_EQ(entry.run.rfind("good", 0), 0u) << entry.run;

    // Missing nicknames read as "PLAYER", others are cleaned.
    put(document("    <Score date=\"2026-01-02\" run=\"x\" points=\"5\" level=\"1\" frames=\"6\" difficulty=\"1\"/>\n"
                     + scoreLine("y", 4, 1, 6, 1, "  Eve!  "),
                 "version=\"1\""));
    const BlockfallScores plain(file);
    ASSERT_EQ(plain.entries(1).size(), 2u);
    EXPECT_EQ(plain.entries(1)[0].nick, "PLAYER");
    EXPECT_EQ(plain.entries(1)[1].nick, "Eve");
    EXPECT_EQ(plain.nick, "PLAYER");
    EXPECT_TRUE(plain.sound);
}

TEST_F(Rankings, AFileOverTheLimitIsIgnoredAsAWhole)
{
    const std::string body = document(scoreLine("a", 100, 1, 600, 0));
    const std::string padding = "<!--" + std::string(32768 - body.size() - 7, '-') + "-->";
    put(padding + body);
    ASSERT_EQ(fs::file_size(file), 32768u);
    BlockfallScores store(file);
    EXPECT_EQ(store.entries(0).size(), 1u) << "exactly the limit still loads";

    put(padding + " " + body);
    ASSERT_EQ(fs::file_size(file), 32769u);
    store.reload();
    EXPECT_TRUE(store.entries(0).empty());
    EXPECT_EQ(store.nick, "PLAYER");
}

// Something other than a file in the ranking file's place (a folder, a FIFO,
// a socket) is named in the sentence and left where it is: reading and every
// change fail at once, without waiting on the FIFO for a writer, set nothing
// aside and keep the state in memory.
TEST_F(Rankings, AnUnreadableFileReportsAndKeepsTheState)
{
    const auto makeSocket = [](const fs::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(path.native().size(), sizeof address.sun_path);
        path.native().copy(address.sun_path, path.native().size());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    };
    const std::pair<std::string, std::function<void(const fs::path&)>> kinds[] = {
        {"a folder", [](const fs::path& path) { fs::create_directory(path); }},
        {"a named pipe (FIFO)", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a socket", makeSocket},
    };
    for (const auto& [kind, make] : kinds) {
        SCOPED_TRACE(kind);
        put(document(scoreLine("a", 100, 1, 600, 0), "version=\"1\" sound=\"false\" nick=\"Kim\""));
        BlockfallScores store(file);
        ASSERT_EQ(store.nick, "Kim");

        fs::remove(file);
        make(file);
        const fs::file_type type = fs::symlink_status(file).type();
        const std::string sentence = "The rankings file \"" + file.native() + "\" is " + kind
                                     + ", not a file. Move it elsewhere so that scores can be saved.";
        EXPECT_EQ(errorOf([&] { store.reload(); }), sentence);
        EXPECT_EQ(store.nick, "Kim");
        EXPECT_FALSE(store.sound);
        EXPECT_EQ(store.entries(0).size(), 1u);

        // A change fails the same way and writes nothing in its place.
        EXPECT_EQ(errorOf([&] { store.setSound(true); }), sentence);
        EXPECT_EQ(errorOf([&] { store.submit(finishedWith(0, 900), "run-x"); }), sentence);
        EXPECT_EQ(fs::symlink_status(file).type(), type);
        EXPECT_EQ(presetfiles::namesStarting(folder, "blockfall-ranking-v1.xml"),
                  std::vector<std::string>{"blockfall-ranking-v1.xml"});
        fs::remove_all(file);
    }
}

// Folders the store cannot make or use give its own sentences, never the
// filesystem library's text. The read-only folder is tried in a child process
// without root's privileges; a file in the folder's place stops root too.
TEST_F(Rankings, FolderFailuresAreReportedInTheStoresOwnSentences)
{
    BlockfallScores store(file);
    const std::string noFolder = "The data folder could not be created. Check folder permissions.";
    fs::permissions(temp.path, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                                   | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(errorOfUnprivileged([&] { store.reload(); }), "<no error>");
    EXPECT_EQ(errorOfUnprivileged([&] { store.setSound(false); }), noFolder);
    EXPECT_EQ(errorOfUnprivileged([&] { store.submit(finishedWith(0, 900), "run-ro"); }), noFolder);
    fs::permissions(temp.path, fs::perms::owner_all);

    std::ofstream(folder) << "x";
    EXPECT_EQ(errorOf([&] { store.reload(); }), "The data path is unavailable.");
    EXPECT_EQ(errorOf([&] { store.setSound(false); }), "The data path is unavailable.");
}

TEST_F(Rankings, ADamagedOrNewerFileIsKeptAsideByTheNextChange)
{
    const std::string kinds[] = {
        document(scoreLine("a", 100, 1, 600, 0)).substr(0, 60),                                 // cut short
        document(scoreLine("a", 100, 1, 600, 0), "version=\"2\" sound=\"true\" nick=\"Ann\""),  // a newer edition
        "<Other version=\"1\"/>\n",
        document(scoreLine("a", 100, 1, 600, 0), "sound=\"true\""),                                      // no version
        document(scoreLine("a", 100, 1, 600, 0), "version=\"4294967297\" sound=\"true\" nick=\"Ann\""),  // 1 if wrapped
        "",
    };
    for (const std::string& content : kinds) {
        SCOPED_TRACE(content);
        fs::remove(fs::path(file.native() + ".bak"));
        put(content);
        BlockfallScores store(file);
        EXPECT_TRUE(store.items.empty());
        store.reload();
        EXPECT_EQ(fileText(file), content) << "reading alone leaves the file";

        store.setNick("Ann");
        EXPECT_EQ(fileText(fs::path(file.native() + ".bak")), content);
        EXPECT_EQ(fileText(file), "<Blockfall version=\"1\" sound=\"true\" nick=\"Ann\"/>\n");
    }
}

// Each damaged file set aside keeps its own name: the first takes ".bak" as
// before, later ones the first free number. Whatever already has a name,
// a link included, stays as it is.
TEST_F(Rankings, AFileSetAsideNeverReplacesOneSetAsideBefore)
{
    const std::string damaged[] = {"<Blockfall version=\"1\"", "<Blockfall version=\"2\"/>\n", "", "<Other/>\n"};
    fs::create_directories(folder);
    const fs::path elsewhere = temp.path / "elsewhere.xml";
    std::ofstream(elsewhere) << "not a ranking";
    fs::create_symlink(elsewhere, fs::path(file.native() + ".bak-3"));

    BlockfallScores store(file);
    for (const std::string& content : damaged) {
        put(content);
        store.setNick("Ann");
        EXPECT_EQ(fileText(file), "<Blockfall version=\"1\" sound=\"true\" nick=\"Ann\"/>\n");
    }
    EXPECT_EQ(presetfiles::namesStarting(folder, "blockfall-ranking-v1.xml."),
              (std::vector<std::string>{"blockfall-ranking-v1.xml.bak", "blockfall-ranking-v1.xml.bak-2",
                                        "blockfall-ranking-v1.xml.bak-3", "blockfall-ranking-v1.xml.bak-4",
                                        "blockfall-ranking-v1.xml.bak-5"}));
    EXPECT_EQ(fileText(fs::path(file.native() + ".bak")), damaged[0]);
    EXPECT_EQ(fileText(fs::path(file.native() + ".bak-2")), damaged[1]);
    EXPECT_EQ(fileText(fs::path(file.native() + ".bak-4")), damaged[2]);
    EXPECT_EQ(fileText(fs::path(file.native() + ".bak-5")), damaged[3]);
    EXPECT_TRUE(fs::is_symlink(fs::path(file.native() + ".bak-3")));
    EXPECT_EQ(fileText(elsewhere), "not a ranking");
}

// File systems that refuse the rename that cannot replace (NFS, SMB and some
// FUSE mounts answer EINVAL, ENOSYS or EOPNOTSUPP): a damaged file is still
// set aside, still never over a file set aside before, and the changes after
// it succeed.
TEST_F(Rankings, ADamagedFileIsSetAsideWhereRenamesCannotRefuseToReplace)
{
    if (!presetfiles::moveFiltersWork())
        GTEST_SKIP() << "system call filters are unavailable";
    const std::string damaged = "<Blockfall version=\"1\"";
    for (const int refused : {EINVAL, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(refused);
        fs::remove_all(folder);
        put(damaged);
        std::ofstream(fs::path(file.native() + ".bak")) << "set aside before";

        EXPECT_EQ(presetfiles::errorWhereRefused({refused},
                                                 [&] {
                                                     BlockfallScores store(file);
                                                     store.setNick("Ann");
                                                     store.submit(finishedWith(0, 900), "run-1");
                                                     store.setSound(false);
                                                 }),
                  "<no error>");
        expectSetAsideBesideTheEarlierOne(damaged);
        const BlockfallScores reader(file);
        EXPECT_EQ(reader.nick, "Ann");
        EXPECT_FALSE(reader.sound);
        EXPECT_EQ(runIds(reader.entries(0)), std::vector<std::string>{"run-1"});
    }
}

// Where hard links are refused too, no move is safe: the change says why and
// leaves every file as it was, rather than rename over a name taken meanwhile.
TEST_F(Rankings, WithoutASafeMoveTheChangeSaysWhyAndKeepsTheFile)
{
    if (!presetfiles::moveFiltersWork())
        GTEST_SKIP() << "system call filters are unavailable";
    const std::string damaged = "<Blockfall version=\"1\"";
    put(damaged);
    std::ofstream(fs::path(file.native() + ".bak")) << "set aside before";
    EXPECT_EQ(presetfiles::errorWhereRefused({EINVAL, true}, [&] { BlockfallScores(file).setNick("Ann"); }),
              "The unreadable ranking file could not be set aside, because its folder's file system can neither "
              "rename a file without risk of replacing another nor give a file a second name. It was left "
              "unchanged.");
    EXPECT_EQ(presetfiles::namesStarting(folder, "blockfall-ranking-v1.xml"),
              (std::vector<std::string>{"blockfall-ranking-v1.xml", "blockfall-ranking-v1.xml.bak"}));
    EXPECT_EQ(fileText(file), damaged);
    EXPECT_EQ(fileText(fs::path(file.native() + ".bak")), "set aside before");
}

// A move by link and unlink that ended between the two (a crash, a power cut)
// leaves the damaged file under its name and under the name it was moving to.
// The next change finishes that move, with or without the non-replacing
// rename: the copy set aside stays whole and no third name is made.
TEST_F(Rankings, AMoveEndedBetweenItsLinkAndUnlinkIsFinishedByTheNextChange)
{
    const std::string damaged = "<Blockfall version=\"1\"";
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "renames refused" : "renames taken");
        if (refused && !presetfiles::moveFiltersWork())
            GTEST_SKIP() << "system call filters are unavailable";
        fs::remove_all(folder);
        put(damaged);
        std::ofstream(fs::path(file.native() + ".bak")) << "set aside before";
        fs::create_hard_link(file, fs::path(file.native() + ".bak-2"));

        const auto change = [&] { BlockfallScores(file).setNick("Ann"); };
        EXPECT_EQ(refused ? presetfiles::errorWhereRefused({EINVAL}, change) : errorOf(change), "<no error>");
        expectSetAsideBesideTheEarlierOne(damaged);
        EXPECT_EQ(fileText(file), "<Blockfall version=\"1\" sound=\"true\" nick=\"Ann\"/>\n");
    }
}

// A save ended outright (kill -9, a power cut) leaves its temporary file
// beside the rankings; the next save removes it. A save still running has
// such a file too, and holds the lock while it writes: a change that cannot
// take the lock leaves it alone, and reading never removes anything.
TEST_F(Rankings, TheNextSaveRemovesWhatASaveKilledMidwayLeftAndOnlyThat)
{
    put(document(scoreLine("a", 100, 1, 600, 0)));
    const std::string hex(32, '0');
    // Names that only look like the ranking's leftovers: the older record
    // is written without the lock, so its temporary file may be live.
    const std::vector<std::string> others = {
        "blockfall-score.txt.tmp-" + hex,
        "blockfall-ranking-v1.xml.tmp-" + std::string(31, '0'),
        "blockfall-ranking-v1.xml.tmp-" + std::string(32, 'F'),
        "blockfall-ranking-v1.xml.bak.tmp-" + hex,
        "other-blockfall-ranking-v1.xml.tmp-" + hex,
    };
    for (const std::string& name : others)
        std::ofstream(folder / name) << "mine";

    const pid_t saving = saveStoppedMidWrite(file);
    ASSERT_GT(saving, 0) << "the other save did not stop in its write";
    std::vector<std::string> written;
    for (const std::string& name : presetfiles::namesStarting(folder, "blockfall-ranking-v1.xml.tmp-"))
        if (std::find(others.begin(), others.end(), name) == others.end())
            written.push_back(name);
    ASSERT_EQ(written.size(), 1u) << "the other save's temporary file";
    const fs::path temporary = folder / written[0];

    BlockfallScores store(file);
    EXPECT_EQ(errorOf([&] { store.submit(finishedWith(0, 900), "run-busy"); }), "The data file is busy. Try again.");
    EXPECT_TRUE(fs::exists(temporary)) << "removed while its save was still running";

    ASSERT_EQ(::kill(saving, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(saving, &status, 0), saving);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    store.reload();
    BlockfallScores reader(file);
    EXPECT_TRUE(fs::exists(temporary)) << "reading removed a file";

    ASSERT_TRUE(store.submit(finishedWith(0, 900), "run-next"));
    EXPECT_FALSE(fs::exists(temporary)) << "the killed save's temporary file stayed";
    EXPECT_EQ(runIds(store.entries(0)), (std::vector<std::string>{"run-next", "a"}));
    for (const std::string& name : others)
        EXPECT_EQ(fileText(folder / name), "mine") << name;
}

TEST_F(Rankings, TwoStoresMergeTheirChanges)
{
    BlockfallScores first(file);
    BlockfallScores second(file);
    first.setNick("First");
    ASSERT_TRUE(second.submit(finishedWith(0, 1200), "run-1"));
    first.setSound(false);

    BlockfallScores reader(file);
    EXPECT_FALSE(reader.sound);
    EXPECT_EQ(reader.entries(0).size(), 1u);
    // The submitting store's own nickname wins over the file's.
    EXPECT_EQ(reader.nick, "PLAYER");
    EXPECT_EQ(reader.entries(0)[0].nick, "PLAYER");

    const BlockfallScore saved = reader.entries(0)[0];
    EXPECT_EQ(saved.points, 1200);
    EXPECT_EQ(saved.level, 1);
    EXPECT_EQ(saved.frames, 3600);
    EXPECT_EQ(saved.difficulty, 0);
    // Today's UTC date.
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    std::strftime(today, sizeof today, "%Y-%m-%d", &parts);
    EXPECT_EQ(saved.date, today);
}

TEST_F(Rankings, AForeignLockRefusesTheChangeAndWritesNothing)
{
    put(document(scoreLine("a", 100, 1, 600, 0)));
    const std::string before = fileText(file);
    BlockfallScores store(file);
    const ov25::mac::FileLock other(folder / ".blockfall-scores.lock", 0);
    EXPECT_EQ(errorOf([&] { store.submit(finishedWith(0, 900), "run-x"); }), "The data file is busy. Try again.");
    EXPECT_EQ(fileText(file), before);
}

TEST_F(Rankings, SubmittingEntersReplacesAndTrims)
{
    BlockfallScores store(file);
    store.setNick("  Zed  ");
    EXPECT_EQ(store.nick, "Zed");
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(store.submit(finishedWith(1, 1000 * i, 25), "run-" + std::to_string(i)));
    EXPECT_EQ(store.entries(1).size(), 10u);
    EXPECT_EQ(store.entries(1).back().level, 3);

    // Below the tenth: dropped, and said so.
    EXPECT_FALSE(store.submit(finishedWith(1, 999), "run-low"));
    EXPECT_EQ(store.entries(1).size(), 10u);

    // The same run id again replaces its entry.
    EXPECT_TRUE(store.submit(finishedWith(1, 50000), "run-3"));
    const std::vector<BlockfallScore> normal = store.entries(1);
    ASSERT_EQ(normal.size(), 10u);
    EXPECT_EQ(normal.front().run, "run-3");
    EXPECT_EQ(normal.front().points, 50000);
    EXPECT_EQ(std::count_if(normal.begin(), normal.end(), [](const BlockfallScore& e) { return e.run == "run-3"; }), 1);
    EXPECT_EQ(normal.front().nick, "Zed");

    // Games that cannot be entered.
    BlockfallRun running(3, 0);
    running.command(BlockfallRun::advance, 60);
    running.model.score = 10;
    const std::pair<BlockfallRun, std::string> refused[] = {
        {finishedWith(0, 0), "r"},
        {finishedWith(0, 10), ""},
        {finishedWith(0, 10), std::string(81, 'r')},
        {finishedWith(0, 10, 0, 0), "r"},
        {finishedWith(0, 10, 0, 216001), "r"},
        {finishedWith(0, 10, 999990), "r"},
        {running, "r"},
    };
    const std::string fileBefore = fileText(file);
    for (const auto& [run, id] : refused)
        EXPECT_EQ(errorOf([&] { store.submit(run, id); }), "Finish a game with points before saving a score.") << id;
    EXPECT_EQ(fileText(file), fileBefore);
    EXPECT_TRUE(store.submit(finishedWith(0, 10, 0, 216000), std::string(80, 'r')));
}

TEST_F(Rankings, TheOlderBestScoreFile)
{
    const fs::path legacy = folder / "blockfall-score.txt";
    EXPECT_FALSE(BlockfallScores::readLegacyBest(legacy).has_value());
    fs::create_directories(folder);
    BlockfallScores::writeLegacyBest(legacy, 123456);
    EXPECT_EQ(fileText(legacy), "123456");
    EXPECT_EQ(BlockfallScores::readLegacyBest(legacy), 123456);

    for (const auto& [content, value] :
         {std::pair<std::string, int>{"  77\n", 77}, {"-5", 0}, {"99999999999", 2000000000}}) {
        std::ofstream(legacy, std::ios::trunc) << content;
        EXPECT_EQ(BlockfallScores::readLegacyBest(legacy), value) << content;
    }
    std::ofstream(legacy, std::ios::trunc) << "none";
    EXPECT_FALSE(BlockfallScores::readLegacyBest(legacy).has_value());
}
