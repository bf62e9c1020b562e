/*
 * Tests the ov25::mac file helpers (path checks, the per-user data folder, random hex strings, the
 * advisory file lock, atomic replacement and size-bounded reads) by building real situations under
 * a scratch folder in /tmp and comparing each thrown std::runtime_error message exactly. Failures
 * a normal machine cannot produce on demand are made inside forked children. inChild runs a body
 * there and returns its exit code, and denySystemCall installs a seccomp filter in that child so
 * that one system call returns a chosen errno. A child exits 0 for pass, 1 for fail and
 * childSkipped when the situation could not be set up, which the parent turns into a skip. Holder
 * is a separate process that keeps a flock on a path, so that lock waits can be timed.
 */
#include "presets/FileServices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A scratch folder of this test under /tmp (a real folder, no link on the way).
class FileServices : public ::testing::Test
{
protected:
    // mkdtemp replaces the six X's in the string's own buffer with a unique suffix and creates the
    // folder with mode 0700. A null result ends the test here, before root is used.
    void SetUp() override
    {
        std::string pattern = "/tmp/ov25-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    // remove_all deletes links, fifos and hard links as entries without following them, so nothing
    // outside root is touched.
    void TearDown() override { fs::remove_all(root); }

    // Absolute path of this test's own scratch folder. Every TEST_F path is built beneath it, so
    // tests never share state.
    fs::path root;
};

// Returns the what() text of a std::runtime_error thrown by action, or the marker "(no failure)"
// when nothing is thrown, so that a test can check the outcome with one EXPECT_EQ. Other exception
// types are not caught and reach gtest.
std::string failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no failure)";
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and
// closed before the next line reads or replaces the file.
void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A missing or unreadable file yields an empty string rather than an error.
std::string get(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Sorted names of a folder's direct entries, so that a whole listing can be compared and a
// leftover temporary file shows up regardless of directory order.
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a forked child and returns its exit code (the gtest process is
// single-threaded here, so forking is safe). 125 means the child could not set
// up its situation.
int inChild(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Stays 126 when body throws anything; catching everything keeps the child from unwinding
        // back into the copied gtest state.
        int code = 126;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    // Without a child there is no exit code to report: waitpid(-1) would
    // return at once and leave the status 0, which reads as a pass.
    if (pid < 0)
        return 127;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal also reports 127, so a crash is never read as a pass (0) or a skip
    // (125).
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

constexpr int childSkipped = 125;

// Makes one system call fail in this process from now on, as a kernel or
// sandbox without it would: `nr` answers `error` (only when `flagMask` is 0 or
// the call's third argument has one of its bits).
bool denySystemCall(int nr, int error, std::uint32_t flagMask = 0)
{
#if defined(__x86_64__)
    // The architecture is checked first because system call numbers differ between ABIs; a call
    // made under any other ABI is allowed.
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    // With no filter for this architecture, callers see false and skip the test.
    return false;
#endif
    // SECCOMP_RET_ERRNO makes the call fail with the value in the action's low bits as errno,
    // without running it.
    const std::uint32_t deny = SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error);
    // Trace: load arch; if it matches, jump over the next allow; load the call number; if it
    // matches, jump over the next allow. Anything else returns allow before reaching the deny at
    // the end.
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // Trace for openat with mask O_DIRECTORY: the flags argument is loaded, JSET jumps over the
    // allow when any mask bit is set, and the call is denied. Opens of plain files carry no such
    // bit and pass.
    if (flagMask != 0) {
        // Low word of the third argument (little-endian).
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, flagMask, 1, 0));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, deny));
    sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
    // NO_NEW_PRIVS is required before an unprivileged process may install a filter. A seccomp
    // filter cannot be removed afterwards, which is why callers only apply it inside a forked
    // child.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

// ---------------------------------------------------------------------------
// requireSafePath

TEST_F(FileServices, SafePathRefusesRelativeDotAndLinkedPaths)
{
    // A real folder, a link to it, and a dangling link whose target never exists.
    fs::create_directory(root / "real");
    fs::create_directory_symlink(root / "real", root / "link");
    fs::create_symlink(root / "nowhere", root / "dangling");
    put(root / "file.txt", "x");
    struct Case
    {
        fs::path path;
        std::string message;
    };
    const std::string ok = "(no failure)";
    // Emptiness and relativity are refused first. "." and ".." components are refused even where
    // the path resolves (real/.. leads to file.txt). A link in any position, the last one and a
    // dangling one included, is refused, and a regular file used as a folder is unavailable.
    // Missing components are accepted, as is a trailing separator.
    const std::vector<Case> cases{
        {"relative/file", "An absolute data path is required."},
        {"", "An absolute data path is required."},
        {"/tmp/a/../b", "Invalid data path."},
        {"/tmp/./b", "Invalid data path."},
        {root / "real" / ".." / "file.txt", "Invalid data path."},
        {root / "link" / "file", "A data path contains a symbolic link."},
        {root / "link", "A data path contains a symbolic link."},
        {root / "dangling", "A data path contains a symbolic link."},
        {root / "file.txt" / "x", "The data path is unavailable."},
        {root / "missing" / "deeper", ok},
        {root / "real" / "", ok},
        {root / "file.txt", ok},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failure([&] { ov25::mac::requireSafePath(c.path); }), c.message) << c.path;
}

// ---------------------------------------------------------------------------
// applicationSupport

TEST(ApplicationSupport, ComesFromThePasswordDatabaseNotTheEnvironment)
{
    // The expected folder is derived from the password entry of the effective user id.
    const passwd* entry = ::getpwuid(::geteuid());
    ASSERT_NE(entry, nullptr);
    const fs::path expected = fs::path(entry->pw_dir) / "Library/Application Support/Vesklabs";
    // Recorded so the last check can show that the call creates nothing.
    const bool existed = fs::exists(expected);

    const char* home = std::getenv("HOME");
    // HOME is pointed at a bogus folder and then removed entirely; both calls must still return
    // the database answer. The original value is put back afterwards, and only if one was set.
    const std::string saved = home ? home : "";
    ::setenv("HOME", "/tmp/ov25-not-the-home", 1);
    const fs::path found = ov25::mac::applicationSupport();
    ::unsetenv("HOME");
    const fs::path withoutHome = ov25::mac::applicationSupport();
    if (home)
        ::setenv("HOME", saved.c_str(), 1);

    EXPECT_EQ(found, expected);
    EXPECT_EQ(withoutHome, expected);
    EXPECT_EQ(fs::exists(expected), existed) << "nothing is created";
}

TEST(ApplicationSupport, UserWithoutAnEntryHasNoDataFolder)
{
    // Only root may switch to an arbitrary user id.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to switch to a user id without a password entry";
    uid_t stranger = 4100000;
    // Scans upward from the starting id to the first one with no password entry.
    while (::getpwuid(stranger) != nullptr)
        ++stranger;
    // setresuid with all three ids cannot be undone, so the switch happens in a child and the
    // gtest process keeps its identity.
    const int code = inChild([&] {
        if (::setresuid(stranger, stranger, stranger) != 0)
            return childSkipped;
        return failure([] { ov25::mac::applicationSupport(); }) == "The user data folder could not be located." ? 0 : 1;
    });
    if (code == childSkipped)
        GTEST_SKIP() << "could not switch user";
    EXPECT_EQ(code, 0);
}

// ---------------------------------------------------------------------------
// randomHex

TEST(RandomHex, LengthsDigitsAndLimit)
{
    // Zero bytes give an empty string. Each byte becomes two lowercase hex digits, so 16 bytes
    // give 32 characters.
    EXPECT_EQ(ov25::mac::randomHex(0), "");
    const std::string a = ov25::mac::randomHex(16);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two 128-bit draws are equal with probability 2^-128.
    EXPECT_NE(ov25::mac::randomHex(16), a);
    // 4096 bytes are accepted and 4097 are refused (below), which makes 4096 the largest count.
    const std::string big = ov25::mac::randomHex(4096);
    EXPECT_EQ(big.size(), 8192u);
    EXPECT_EQ(big.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Every digit shows up in 8192 random ones (each is missing with
    // probability (15/16)^8192, about 1e-230).
    for (const char digit : std::string("0123456789abcdef"))
        EXPECT_NE(big.find(digit), std::string::npos) << digit;
    EXPECT_EQ(failure([] { ov25::mac::randomHex(4097); }), "Invalid random byte count.");
}

TEST(RandomHex, MissingRandomSourceIsReported)
{
    // getrandom answers ENOSYS, as on a kernel without it. The child expects the exact message, so
    // randomHex must report the error instead of returning a string.
    const int code = inChild([] {
        if (!denySystemCall(SYS_getrandom, ENOSYS))
            return childSkipped;
        return failure([] { ov25::mac::randomHex(16); }) == "The system random source is unavailable." ? 0 : 1;
    });
    if (code == childSkipped)
        GTEST_SKIP() << "system call filters are unavailable";
    EXPECT_EQ(code, 0);
}

// ---------------------------------------------------------------------------
// FileLock

TEST_F(FileServices, LockCreatesItsFoldersAndExcludesASecondHolder)
{
    // Neither a nor b exists yet; the lock creates both folders.
    const fs::path path = root / "a" / "b" / ".lock";
    {
        // The second argument is the wait limit in milliseconds. With 0 a held lock is busy at
        // once (see the Holder test).
        ov25::mac::FileLock lock(path, 0);
        EXPECT_GE(lock.fd, 0);
        struct stat info
        {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // A fresh lock file is private to the user and empty.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(info.st_size, 0);
        // Its own descriptor: a second lock in this process waits like any other.
        EXPECT_EQ(failure([&] { ov25::mac::FileLock second(path, 20); }), "The data file is busy. Try again.");
    }
    EXPECT_TRUE(fs::exists(path)) << "lock files stay";
    // Taking the lock again after the first one left its scope shows that the destructor releases
    // it.
    ov25::mac::FileLock again(path, 0);
    EXPECT_GE(again.fd, 0);
}

TEST_F(FileServices, LockFileThatCannotBeTrustedIsRefused)
{
    const std::string locked = "The data file could not be locked.";
    // A file with a second hard link (link count 2) is refused.
    put(root / "twice", "");
    ASSERT_EQ(::link((root / "twice").c_str(), (root / "twice-too").c_str()), 0);
    EXPECT_EQ(failure([&] { ov25::mac::FileLock lock(root / "twice", 0); }), locked);

    fs::create_directory(root / "folder");
    // A folder in the lock file's place is refused.
    EXPECT_EQ(failure([&] { ov25::mac::FileLock lock(root / "folder", 0); }), locked);

    fs::create_symlink(root / "target", root / "linked");
    EXPECT_EQ(failure([&] { ov25::mac::FileLock lock(root / "linked", 0); }), "A data path contains a symbolic link.");
    // The link is refused without being followed: its target was not created.
    EXPECT_FALSE(fs::exists(root / "target"));

    EXPECT_EQ(failure([&] { ov25::mac::FileLock lock("relative/.lock", 0); }), "An absolute data path is required.");

    // Giving a file to another owner needs root; a lock file owned by someone else is refused.
    if (::geteuid() == 0) {
        put(root / "foreign", "");
        ASSERT_EQ(::chown((root / "foreign").c_str(), 65534, 65534), 0);
        EXPECT_EQ(failure([&] { ov25::mac::FileLock lock(root / "foreign", 0); }), locked);
    }
}

// Another process holding the lock: it takes the lock, says so through a pipe,
// and keeps it until the test closes the other pipe (or for `holdMs`).
class Holder
{
public:
    // Two pipes: the child writes on held once it owns the lock, so the parent starts measuring
    // only afterwards. release reaches end of file when the parent closes its end, which frees a
    // child that waits on it.
    Holder(const fs::path& path, int holdMs)
    {
        int held[2], release[2];
        EXPECT_EQ(::pipe(held), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid = ::fork();
        if (pid == 0) {
            ::close(held[0]);
            ::close(release[1]);
            // The child opens the path itself, so it holds its own descriptor and its own flock.
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            char c = 1;
            if (::write(held[1], &c, 1) != 1)
                ::_exit(1);
            // With holdMs set, the child sleeps and exits on its own; otherwise it blocks on
            // release until the destructor closes it.
            if (holdMs > 0)
                ::usleep(static_cast<useconds_t>(holdMs) * 1000);
            else
                (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(held[1]);
        ::close(release[0]);
        releaseFd = release[1];
        char c = 0;
        // If the child exits early, both write ends are closed and read returns 0, so the
        // expectation fails instead of the test hanging.
        EXPECT_EQ(::read(held[0], &c, 1), 1) << "holder took the lock";
        ::close(held[0]);
    }
    // Closing the release end frees a waiting child. Reaping it ends the process, and so releases
    // its lock, before TearDown removes the folder.
    ~Holder()
    {
        ::close(releaseFd);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

private:
    pid_t pid = -1;
    int releaseFd = -1;
};

TEST_F(FileServices, LockHeldElsewhereLongerThanTheLimitIsBusy)
{
    const fs::path path = root / ".lock";
    Holder holder(path, 0);
    const auto start = std::chrono::steady_clock::now();
    // The wait limit is 60 ms against a holder that never lets go on its own.
    EXPECT_EQ(failure([&] { ov25::mac::FileLock lock(path, 60); }), "The data file is busy. Try again.");
    // It waited for the whole limit before giving up (a lower bound only:
    // how much later it returns depends on the machine's load).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    // A zero limit gives up at once.
    EXPECT_EQ(failure([&] { ov25::mac::FileLock lock(path, 0); }), "The data file is busy. Try again.");
}

TEST_F(FileServices, LockReleasedDuringTheWaitIsTaken)
{
    const fs::path path = root / ".lock";
    // The holder lets go after 50 ms, well inside the 5000 ms limit, so the lock must be retried
    // and taken instead of being refused on the first attempt.
    Holder holder(path, 50);
    ov25::mac::FileLock lock(path, 5000);
    EXPECT_GE(lock.fd, 0);
}

// ---------------------------------------------------------------------------
// writeAtomic

TEST_F(FileServices, WriteCreatesAndReplacesWithoutLeftovers)
{
    const fs::path path = root / "favorites.txt";
    ov25::mac::writeAtomic(path, bytesOf("first\n"));
    EXPECT_EQ(get(path), "first\n");
    ov25::mac::writeAtomic(path, bytesOf("second, longer\n"));
    EXPECT_EQ(get(path), "second, longer\n");
    // An empty vector truncates the file to zero bytes.
    ov25::mac::writeAtomic(path, {});
    EXPECT_EQ(get(path), "");
    EXPECT_EQ(fs::file_size(path), 0u);
    // The whole listing is checked, so a temporary file that was left behind or not renamed would
    // fail here.
    EXPECT_EQ(entries(root), std::vector<std::string>{"favorites.txt"});
}

TEST_F(FileServices, WriteFailuresKeepThePreviousStateAndLeaveNoTemporary)
{
    // Unlike FileLock, writeAtomic does not create missing folders.
    EXPECT_EQ(failure([&] { ov25::mac::writeAtomic(root / "missing" / "file", bytesOf("x")); }),
              "The data file could not be saved. Check folder permissions.");
    EXPECT_FALSE(fs::exists(root / "missing"));

    // A folder by the target's name: the rename is what fails.
    fs::create_directory(root / "taken");
    put(root / "taken" / "inside", "kept");
    EXPECT_EQ(failure([&] { ov25::mac::writeAtomic(root / "taken", bytesOf("x")); }),
              "The data file could not be saved. The previous version was kept.");
    EXPECT_EQ(get(root / "taken" / "inside"), "kept");

    fs::create_symlink(root / "taken", root / "linked");
    EXPECT_EQ(failure([&] { ov25::mac::writeAtomic(root / "linked" / "file", bytesOf("x")); }),
              "A data path contains a symbolic link.");
    EXPECT_EQ(failure([&] { ov25::mac::writeAtomic("relative", bytesOf("x")); }), "An absolute data path is required.");

    // No temporary file remains in either folder after all four failures.
    EXPECT_EQ(entries(root), (std::vector<std::string>{"linked", "taken"}));
    EXPECT_EQ(entries(root / "taken"), std::vector<std::string>{"inside"});
}

TEST_F(FileServices, WriteThatRunsOutOfRoomKeepsTheOldFile)
{
    const fs::path path = root / "scores.xml";
    put(path, "old content");
    // A file size limit below the new content makes the write itself fail,
    // as a full disk would.
    const int code = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // 4 bytes is less than the 27-byte new content, so the write fails partway.
        const rlimit limit{4, 4};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return childSkipped;
        return failure([&] { ov25::mac::writeAtomic(path, bytesOf("new and much longer content")); })
                       == "The data file could not be saved. The previous version was kept."
                   ? 0
                   : 1;
    });
    // Failing to set the limit counts as a test failure, not a skip.
    ASSERT_NE(code, childSkipped);
    EXPECT_EQ(code, 0);
    // The child's failed write left the old file and no temporary file.
    EXPECT_EQ(get(path), "old content");
    EXPECT_EQ(entries(root), std::vector<std::string>{"scores.xml"});
}

TEST_F(FileServices, FolderThatCannotBeSyncedIsReportedAfterTheNewContentIsInPlace)
{
    const fs::path path = root / "ranking.xml";
    put(path, "old");
    // Opening a folder is refused, so only the final folder sync fails.
    const int code = inChild([&] {
        // O_DIRECTORY as the mask denies only folder opens. The file writes pass, so the failure
        // comes after them.
        if (!denySystemCall(SYS_openat, EACCES, O_DIRECTORY))
            return childSkipped;
        return failure([&] { ov25::mac::writeAtomic(path, bytesOf("new")); })
                       == "The saved data directory could not be synchronized."
                   ? 0
                   : 1;
    });
    if (code == childSkipped)
        GTEST_SKIP() << "system call filters are unavailable";
    EXPECT_EQ(code, 0);
    // The rename happened before the sync failed: the new content is in place even though an error
    // was reported.
    EXPECT_EQ(get(path), "new");
    EXPECT_EQ(entries(root), std::vector<std::string>{"ranking.xml"});
}

// ---------------------------------------------------------------------------
// readBounded

TEST_F(FileServices, ReadTakesWholeRegularFilesUpToTheLimit)
{
    const std::string tooLarge = "The data file is missing or too large.";
    put(root / "ten", "0123456789");
    put(root / "empty", "");
    // The limit is inclusive: a 10-byte file passes with a limit of 10 and is refused with 9.
    EXPECT_EQ(ov25::mac::readBounded(root / "ten", 10), bytesOf("0123456789"));
    EXPECT_EQ(failure([&] { ov25::mac::readBounded(root / "ten", 9); }), tooLarge);
    EXPECT_EQ(ov25::mac::readBounded(root / "empty", 0), Bytes{});

    // Absence has its own message, separate from the size message.
    EXPECT_EQ(failure([&] { ov25::mac::readBounded(root / "absent", 100); }), "The data file could not be opened.");
    fs::create_directory(root / "folder");
    EXPECT_EQ(failure([&] { ov25::mac::readBounded(root / "folder", 100); }), tooLarge);
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    // A fifo is not a regular file and gets the size message; the test would hang if readBounded
    // waited on it for a writer.
    EXPECT_EQ(failure([&] { ov25::mac::readBounded(root / "fifo", 100); }), tooLarge);

    fs::create_symlink(root / "ten", root / "linked");
    EXPECT_EQ(failure([&] { ov25::mac::readBounded(root / "linked", 100); }), "A data path contains a symbolic link.");
    // The ".." form is refused even though it names the same file.
    EXPECT_EQ(failure([&] { ov25::mac::readBounded(root / "ten" / ".." / "ten", 100); }), "Invalid data path.");
}

TEST_F(FileServices, ReadOfAnOptionalFileGivesNothingWhenAbsentOrOversized)
{
    put(root / "ten", "0123456789");
    EXPECT_EQ(ov25::mac::readBoundedIfPresent(root / "ten", 10), bytesOf("0123456789"));
    // An oversized file gives nullopt, like an absent one, instead of throwing.
    EXPECT_FALSE(ov25::mac::readBoundedIfPresent(root / "ten", 9).has_value());
    EXPECT_FALSE(ov25::mac::readBoundedIfPresent(root / "absent", 100).has_value());

    // Anything else present in the file's place is still reported.
    fs::create_directory(root / "folder");
    EXPECT_EQ(failure([&] { ov25::mac::readBoundedIfPresent(root / "folder", 100); }),
              "The data file is missing or too large.");
    // A regular file used as a folder is reported, not treated as absent.
    EXPECT_EQ(failure([&] { ov25::mac::readBoundedIfPresent(root / "ten" / "below", 100); }),
              "The data path is unavailable.");
    fs::create_symlink(root / "ten", root / "linked");
    EXPECT_EQ(failure([&] { ov25::mac::readBoundedIfPresent(root / "linked", 100); }),
              "A data path contains a symbolic link.");
}

TEST_F(FileServices, ReadNoticesAFileThatGrowsWhileRead)
{
    const fs::path path = root / "growing";
    put(path, "start");
    // Another process appends without pause while this one reads it again
    // and again: some read must see bytes beyond the size it started with,
    // and none may return a torn or partial file.
    const pid_t writer = ::fork();
    if (writer == 0) {
        // O_APPEND makes each one-byte write extend the file. The loop only ends when the child is
        // killed or a write fails.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        for (;;)
            if (::write(fd, "x", 1) != 1)
                ::_exit(1);
    }
    // kill(-1) would signal every process this user may signal.
    ASSERT_GT(writer, 0) << "fork failed";
    // Stopped on every way out, a failed assertion included: left running, the
    // writer would go on filling the disk through its descriptor after the
    // scratch folder is gone.
    struct StopWriter
    {
        pid_t pid;
        // Runs on every exit from the test body, a failed ASSERT included.
        ~StopWriter()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } stopWriter{writer};
    bool changed = false;
    // Stops at the first read that detects growth, or after 20000 attempts.
    for (int attempt = 0; attempt < 20000 && !changed; ++attempt) {
        const std::string message = failure([&] {
            // The limit is 2^26 = 67108864 bytes.
            const Bytes bytes = ov25::mac::readBounded(path, std::size_t(1) << 26);
            // An ASSERT inside the lambda returns from the lambda only. The recorded failure still
            // fails the test, and the loop goes on.
            ASSERT_GE(bytes.size(), 5u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "start");
        });
        // Any outcome other than success or the change message fails the test at once.
        if (message == "The data file changed during reading.")
            changed = true;
        else
            ASSERT_EQ(message, "(no failure)");
    }
    EXPECT_TRUE(changed);
}

TEST(ReadBounded, FilesLongerOrShorterThanTheirStatedSizeAreRefused)
{
    // Kernel files state sizes that their content does not have: procfs says 0
    // and yields more, sysfs says a page and yields less.
    const fs::path status = fs::path("/proc") / std::to_string(::getpid()) / "status";
    // procfs states 0 yet yields bytes, so reading past the stated size counts as the file having
    // changed.
    EXPECT_EQ(failure([&] { ov25::mac::readBounded(status, 1 << 20); }), "The data file changed during reading.");

    const fs::path online = "/sys/devices/system/cpu/online";
    struct stat info
    {};
    // Skipped when the file is absent or states 16 bytes or fewer.
    if (::stat(online.c_str(), &info) != 0 || info.st_size <= 16)
        GTEST_SKIP() << "no sysfs file with an overstated size";
    // Getting fewer bytes than stated has its own message, separate from the growth case.
    EXPECT_EQ(failure([&] { ov25::mac::readBounded(online, 1 << 20); }), "The data file could not be read.");
}

}  // namespace
