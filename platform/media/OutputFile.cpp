#include "platform/media/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gmpi_host {
namespace {
namespace fs = std::filesystem;

// The temporary files being written, where a signal handler can find them: a
// fixed table of plain bytes, since the handler may not allocate or lock. Each
// entry moves Free -> Claimed -> InUse, then back to Free through Claimed (a
// file given up) or Committing (a file put in place); the handler takes an
// InUse entry to Stopping and removes its file.
enum SlotState : int
{
    Free,
    Claimed,
    InUse,
    Committing,
    Stopping,
};
constexpr int kSlots = 16;
constexpr std::size_t kLongestPath = 4096;
struct Slot
{
    std::atomic<int> state{Free};
    char temporary[kLongestPath];
    char shown[kLongestPath];
};
static_assert(std::atomic<int>::is_always_lock_free);
Slot slots[kSlots];
char program[256] = "";

// The signals whose default action ends the program and that it can catch,
// but SIGXFSZ, which it ignores. The faults (a bad memory access, a bad
// instruction, an abort) end it by their own default action once the
// temporary files are gone, so that a crash still shows as one; every other
// signal ends it with status 128 + its number.
struct Named
{
    int signal;
    const char* name;
};
constexpr Named kFaults[] = {{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"},  {SIGILL, "SIGILL"},
                             {SIGABRT, "SIGABRT"}, {SIGSYS, "SIGSYS"}, {SIGTRAP, "SIGTRAP"}};
constexpr Named kStops[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"}, {SIGPIPE, "SIGPIPE"},
    {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGIO, "SIGIO"},     {SIGPWR, "SIGPWR"},
    {SIGSTKFLT, "SIGSTKFLT"}, {SIGXCPU, "SIGXCPU"},
};

bool isFault(int signal)
{
    for (const Named& fault : kFaults)
        if (signal == fault.signal)
            return true;
    return false;
}

// Every signal above and the real-time ones.
const sigset_t& endingSignals()
{
    static const sigset_t set = [] {
        sigset_t all;
        sigemptyset(&all);
        for (const Named& fault : kFaults)
            sigaddset(&all, fault.signal);
        for (const Named& stop : kStops)
            sigaddset(&all, stop.signal);
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            sigaddset(&all, signal);
        return all;
    }();
    return set;
}

// The signals' names, written before any arrives: the handler may not format.
char signalNames[NSIG][16];

// The ending signals wait while this thread changes the table or moves a file,
// so that the handler never sees half of it on this thread.
class SignalsHeld
{
public:
    SignalsHeld() { pthread_sigmask(SIG_BLOCK, &endingSignals(), &before_); }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

void copyPath(char* to, const std::string& from) { std::memcpy(to, from.c_str(), from.size() + 1); }

int claimSlot(const std::string& temporary, const std::string& shown)
{
    if (temporary.size() >= kLongestPath || shown.size() >= kLongestPath)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (slots[i].state.compare_exchange_strong(expected, Claimed)) {
            copyPath(slots[i].temporary, temporary);
            copyPath(slots[i].shown, shown);
            slots[i].state.store(InUse);
            return i;
        }
    }
    return -1;
}

// Takes an entry back from the table to give its file up or put it in place;
// when the handler has taken it first, the program is ending on another thread
// and this one only waits for that.
void takeBack(int slot, SlotState next)
{
    if (slot < 0)
        return;
    int expected = InUse;
    if (!slots[slot].state.compare_exchange_strong(expected, next))
        for (;;)
            ::pause();
}

void release(int slot)
{
    if (slot >= 0)
        slots[slot].state.store(Free);
}

void say(const char* text) { (void)!::write(STDERR_FILENO, text, std::strlen(text)); }

// Set by the first signal that ends the program.
std::atomic<bool> stopping{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Only what a signal handler may do: atomics, unlink, write and _exit.
void stopOnSignal(int signal)
{
    // A second signal, taken on another thread while the first one's handler
    // runs, waits for the end that handler brings: one stop, one sentence.
    if (stopping.exchange(true))
        for (;;)
            ::pause();
    const char* shown = nullptr;
    for (Slot& slot : slots) {
        int state = InUse;
        // A file being put in place or a table entry being filled on another
        // thread is a matter of a system call or two.
        while ((state = slot.state.load()) == Committing || state == Claimed) {
        }
        if (state == InUse && slot.state.compare_exchange_strong(state, Stopping)) {
            ::unlink(slot.temporary);
            shown = slot.shown;
        }
    }
    say(program);
    say(": Stopped by ");
    say(signalNames[signal]);
    if (shown != nullptr) {
        say(" before \"");
        say(shown);
        say("\" was complete; an earlier file of that name is unchanged");
    }
    say(".\n");
    if (isFault(signal)) {
        struct sigaction standard
        {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(signal, &standard, nullptr);
        sigset_t just;
        sigemptyset(&just);
        sigaddset(&just, signal);
        ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
        ::raise(signal);
    }
    ::_exit(128 + signal);
}

// `count` random bytes from the system, as lower-case hex digits.
std::string randomHex(std::size_t count)
{
    unsigned char bytes[32];
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {};
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

// The random part of a temporary name: 16 bytes, 32 hex digits, which no one
// can guess or plant ahead of the writer.
constexpr std::size_t kRandomBytes = 16;

// The start of the hidden names beside `target` that its writers use: the
// target's name, short enough for the longest file name a folder takes (255
// bytes) with what follows it.
std::string temporaryPrefix(const fs::path& target) { return "." + target.filename().string().substr(0, 200) + "."; }

// A hidden name beside the target that no other writer uses: the prefix, the
// writer's process id, "-", the random part and ".tmp"; empty when the system
// gives no random bytes.
std::string temporaryName(const fs::path& target)
{
    const std::string random = randomHex(kRandomBytes);
    if (random.empty())
        return {};
    return (target.parent_path() / (temporaryPrefix(target) + std::to_string(::getpid()) + "-" + random + ".tmp"))
        .string();
}

// The process id in `name` when it is exactly a temporary name made with
// `prefix`, otherwise 0.
pid_t writerOf(const char* name, const std::string& prefix)
{
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
        return 0;
    const char* at = name + prefix.size();
    unsigned long writer = 0;
    const char* const digits = at;
    for (; *at >= '0' && *at <= '9' && writer < 100000000ul; ++at)
        writer = 10 * writer + static_cast<unsigned long>(*at - '0');
    if (at == digits || writer == 0 || *at++ != '-')
        return 0;
    for (std::size_t i = 0; i < 2 * kRandomBytes; ++i, ++at)
        if (!((*at >= '0' && *at <= '9') || (*at >= 'a' && *at <= 'f')))
            return 0;
    return std::strcmp(at, ".tmp") == 0 ? static_cast<pid_t>(writer) : 0;
}

// One thread of the program at a time clears a folder of leftovers and makes
// and locks a temporary file in it, so that none takes another's file, not yet
// locked, for a leftover.
std::mutex makingTemporaryFiles;

// Removes the temporary files of `target` that writers no longer running have
// left (a writer killed outright, a power cut). A writer holds a lock on its
// file from the moment it makes it until it ends, which the system lets go
// however the writer ends: a file is left over when its lock is free and no
// process of the id in its name runs. The lock keeps the file of a writer
// whose process this system does not show (another container that shares the
// folder); the process id keeps it in the moment between its writer making it
// and locking it. Only regular files of exactly such a name are removed.
void removeLeftovers(const fs::path& target)
{
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return;
    const std::string prefix = temporaryPrefix(target);
    const int at = ::dirfd(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t writer = writerOf(entry->d_name, prefix);
        if (writer == 0 || (writer != ::getpid() && (::kill(writer, 0) == 0 || errno != ESRCH)))
            continue;
        const int descriptor = ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat opened
        {};
        struct stat named
        {};
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode)
            && ::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino)
            ::unlinkat(at, entry->d_name, 0);
        ::close(descriptor);
    }
    ::closedir(listing);
}

// Why a file could not be created or written, as a user would put it ("the
// disk is full").
std::string writeFailureReason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EISDIR: return "that name is a folder";
    case ENOENT: return "its folder does not exist";
    case ENOTDIR: return "a part of its path is a file, not a folder";
    case EEXIST: return "a file of that name is in the way";
    case EACCES:
    case EPERM: return "there is no permission to write there";
    case EROFS: return "the disk is read-only";
    case EFBIG: return "the file would be too large for the disk";
    case ENAMETOOLONG: return "its name is too long";
    case EINVAL: return "the name is not one the system accepts";
    case ELOOP: return "its symbolic links lead round in a circle";
    case ESPIPE: return "it is a pipe, and the sizes at its start cannot be written after the samples";
    default: return std::strerror(error);
    }
}
[[noreturn]] void cannot(const std::string& kind, const std::string& path, const std::string& what,
                         const std::string& why)
{
    throw std::runtime_error("The " + kind + " \"" + path + "\" could not be " + what + ": " + why + ".");
}

// Where a symbolic link that leads to no file yet ends, through any links
// after it; each link's text is taken from the folder it is in.
fs::path danglingEnd(const std::string& path)
{
    fs::path end = path;
    struct stat about
    {};
    for (int hop = 0; hop < 40 && ::lstat(end.c_str(), &about) == 0 && S_ISLNK(about.st_mode); ++hop) {
        std::error_code error;
        const fs::path to = fs::read_symlink(end, error);
        if (error)
            break;
        end = to.is_absolute() ? to : end.parent_path() / to;
    }
    return end;
}

// Set once, in main, before any thread starts.
bool closedAtStart[3] = {false, false, false};
// Whether a file has taken standard output over.
std::atomic<bool> outputTaken{false};

// The number of one of the program's own descriptors that `path` names
// through the system's descriptor folder (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1, a link to one of them), whether or not it is open; -1 for
// any other name. The links are followed one at a time and nothing is opened,
// so that what the descriptor is open on (a pipe, a file whose name is gone)
// does not matter.
int descriptorNamed(const std::string& path)
{
    struct stat own
    {};
    if (::stat("/proc/self/fd", &own) != 0)
        return -1;
    fs::path name = path;
    for (int hop = 0; hop < 40; ++hop) {
        const fs::path folder = name.parent_path().empty() ? fs::path(".") : name.parent_path();
        struct stat in
        {};
        if (::stat(folder.c_str(), &in) == 0 && in.st_dev == own.st_dev && in.st_ino == own.st_ino) {
            const std::string number = name.filename().string();
            if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
                return -1;
            return std::stoi(number);
        }
        struct stat about
        {};
        std::error_code error;
        if (::lstat(name.c_str(), &about) != 0 || !S_ISLNK(about.st_mode))
            return -1;
        const fs::path to = fs::read_symlink(name, error);
        if (error)
            return -1;
        name = to.is_absolute() ? to : name.parent_path() / to;
    }
    return -1;
}

std::string descriptorShown(int descriptor)
{
    switch (descriptor) {
    case STDIN_FILENO: return "standard input";
    case STDOUT_FILENO: return "standard output";
    case STDERR_FILENO: return "standard error";
    default: return "descriptor " + std::to_string(descriptor);
    }
}

// Why a stream cannot take a file that its writer goes back to.
std::string cannotGoBack(const std::string& stream)
{
    return "it is " + stream
           + ", which is written as a stream, and the sizes at the start of this file are known "
             "only at its end";
}

// What a writer of `path` finds there before writing anything.
struct Destination
{
    std::string target;  // where the file goes: the path, or where its link points
    bool exists = false;
    struct stat about
    {};
    int descriptor = -1;  // the descriptor written as a stream, or -1
    std::string stream;   // what the file goes to when it cannot go back ("standard output"), else empty
};

// Where a file written at `path` goes; throws the sentence a write would end
// with when it cannot go there (the name too long, its folder missing, not a
// folder or not writable, the name a folder or a file that may not be written,
// a descriptor that is closed, a stream for a writer that goes back).
Destination examine(const std::string& path, const std::string& kind, Writing writing)
{
    if (path.empty())
        throw std::runtime_error("The name of the " + kind + " to write is empty.");
    Destination d;
    d.target = path;
    // Standard output and the other descriptors by their names, before any
    // name is resolved: the descriptor is what is written.
    d.descriptor = descriptorNamed(path);
    struct stat link
    {};
    const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    d.exists = ::stat(path.c_str(), &d.about) == 0;
    const int missing = d.exists ? 0 : errno;
    // The file, pipe or socket standard output is open on, by any of its
    // names. A device there (a terminal, /dev/null) is opened by its name as
    // any device is.
    struct stat out
    {};
    const bool streamable = S_ISREG(d.about.st_mode) || S_ISFIFO(d.about.st_mode) || S_ISSOCK(d.about.st_mode);
    if (d.descriptor >= 0) {
        d.stream = descriptorShown(d.descriptor);
    } else if (d.exists && streamable && !outputTaken.load() && ::fstat(STDOUT_FILENO, &out) == 0
               && out.st_dev == d.about.st_dev && out.st_ino == d.about.st_ino) {
        d.descriptor = STDOUT_FILENO;
        d.stream = "the file standard output goes to";
    }
    if (d.descriptor >= 0) {
        const int flags = ::fcntl(d.descriptor, F_GETFL);
        if ((d.descriptor <= STDERR_FILENO && closedAtStart[d.descriptor]) || flags < 0)
            cannot(kind, path, "created", descriptorShown(d.descriptor) + " is closed");
        if ((flags & O_ACCMODE) == O_RDONLY)
            cannot(kind, path, "created", descriptorShown(d.descriptor) + " is open for reading only");
        if (d.descriptor == STDOUT_FILENO && outputTaken.load())
            cannot(kind, path, "created", "standard output already carries another file");
        if (writing == Writing::withRewind)
            cannot(kind, path, "created", cannotGoBack(d.stream));
        return d;
    }
    if (isLink && d.exists) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            d.target = resolved;
            std::free(resolved);
        }
    } else if (isLink && missing == ENOENT) {
        d.target = danglingEnd(path).string();
    }
    if (!d.exists && missing != ENOENT)
        cannot(kind, path, "created", writeFailureReason(missing));
    if (d.exists && S_ISDIR(d.about.st_mode))
        cannot(kind, path, "created", writeFailureReason(EISDIR));
    // A file that may not be written is not replaced either.
    if (d.exists && ::access(d.target.c_str(), W_OK) != 0)
        cannot(kind, path, "created", writeFailureReason(errno));
    if (d.exists && S_ISFIFO(d.about.st_mode))
        d.stream = "a pipe";
    else if (d.exists && S_ISSOCK(d.about.st_mode))
        d.stream = "a socket";
    if (!d.stream.empty() && writing == Writing::withRewind)
        cannot(kind, path, "created", cannotGoBack(d.stream));
    if (d.exists && !S_ISREG(d.about.st_mode))
        return d;
    // The folder that the temporary file is made in.
    const fs::path folder = fs::path(d.target).parent_path();
    const char* const place = folder.empty() ? "." : folder.c_str();
    struct stat about
    {};
    int error = 0;
    if (::stat(place, &about) != 0)
        error = errno;
    else if (!S_ISDIR(about.st_mode))
        error = ENOTDIR;
    else if (::access(place, W_OK | X_OK) != 0)
        error = errno;
    if (error == ENOENT && d.target != path)
        cannot(kind, path, "created", "it is a link to \"" + d.target + "\", whose folder does not exist");
    if (error != 0)
        cannot(kind, path, "created", writeFailureReason(error));
    return d;
}

// A file that goes to standard output takes it over: what the program prints
// from then on goes to standard error, so that nothing but the file reaches
// standard output. A terminal or /dev/null stays as it is. What the program
// printed before and has not written out yet goes to standard error too.
void takeStandardOutput()
{
    struct stat out
    {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && !S_ISCHR(out.st_mode) && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0)
        outputTaken.store(true);
}
}  // namespace

OutputFile::OutputFile(const std::string& path, const std::string& kind, Writing writing) : path_(path), kind_(kind)
{
    const Destination destination = examine(path, kind, writing);
    target_ = destination.target;
    stream_ = destination.stream;
    if (destination.descriptor >= 0) {
        // Written through a descriptor of its own, which standard output's
        // taking over leaves where it is.
        const int descriptor = ::fcntl(destination.descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (descriptor < 0)
            failed("created", errno);
        file_ = ::fdopen(descriptor, "wb");
        if (file_ == nullptr) {
            const int error = errno;
            ::close(descriptor);
            failed("created", error);
        }
        if (destination.descriptor == STDOUT_FILENO)
            takeStandardOutput();
        return;
    }
    if (destination.exists && !S_ISREG(destination.about.st_mode)) {
        // A device or a pipe: there is nothing to keep, and nothing to replace.
        file_ = std::fopen(target_.c_str(), "wb");
        if (file_ == nullptr)
            failed("created", errno);
        if (stream_.empty() && ::lseek(::fileno(file_), 0, SEEK_CUR) < 0)
            stream_ = "a device that cannot go back to its start";
        if (!stream_.empty() && writing == Writing::withRewind) {
            std::fclose(file_);
            file_ = nullptr;
            cannot(kind_, path_, "created", cannotGoBack(stream_));
        }
        return;
    }

    const SignalsHeld held;
    int descriptor = -1;
    {
        const std::lock_guard<std::mutex> making(makingTemporaryFiles);
        removeLeftovers(target_);
        temporary_ = temporaryName(target_);
        if (temporary_.empty())
            cannot(kind_, path_, "created", "the system gave no random bytes for its temporary name");
        descriptor = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            const int error = errno;
            temporary_.clear();
            failed("created", error);
        }
        // Held until the descriptor closes, or the program ends however it does.
        (void)::flock(descriptor, LOCK_EX | LOCK_NB);
    }
    // The new file keeps the permissions of the one it replaces.
    if (destination.exists)
        (void)::fchmod(descriptor, destination.about.st_mode & 07777);
    file_ = ::fdopen(descriptor, "wb");
    if (file_ == nullptr) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        failed("created", error);
    }
    slot_ = claimSlot(temporary_, path_);
}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::abandon() noexcept
{
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
    if (temporary_.empty())
        return;
    const SignalsHeld held;
    takeBack(slot_, Claimed);
    ::unlink(temporary_.c_str());
    release(slot_);
    slot_ = -1;
    temporary_.clear();
}

void OutputFile::failed(const std::string& what, int error) const
{
    cannot(kind_, path_, what, writeFailureReason(error));
}

void checkOutputName(const std::string& path, const std::string& kind, Writing writing)
{
    (void)examine(path, kind, writing);
}

bool writtenAsStream(const std::string& path)
{
    try {
        return !examine(path, "file", Writing::frontToBack).stream.empty();
    } catch (const std::runtime_error&) {
        // A descriptor that is closed, or a name that cannot be written at all.
        return descriptorNamed(path) >= 0;
    }
}

void OutputFile::write(const void* bytes, std::size_t count)
{
    if (std::fwrite(bytes, 1, count, file_) != count)
        failed("written completely", errno);
}

void OutputFile::rewind()
{
    if (!stream_.empty())
        cannot(kind_, path_, "written completely", cannotGoBack(stream_));
    if (std::fseek(file_, 0, SEEK_SET) != 0)
        failed("written completely", errno);
}

void OutputFile::commit()
{
    int error = 0;
    if (std::fflush(file_) != 0 || (!temporary_.empty() && ::fsync(::fileno(file_)) != 0))
        error = errno;
    const bool closed = std::fclose(file_) == 0;
    if (!closed && error == 0)
        error = errno;
    file_ = nullptr;
    if (error != 0) {
        abandon();
        failed("written completely", error);
    }
    if (temporary_.empty())
        return;
    {
        const SignalsHeld held;
        takeBack(slot_, Committing);
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error = errno;
            ::unlink(temporary_.c_str());
        }
        release(slot_);
        slot_ = -1;
        temporary_.clear();
    }
    if (error != 0)
        failed("written completely", error);
    // The new name on the disk too; the file is in place whether or not this
    // succeeds.
    const fs::path folder = fs::path(target_).parent_path();
    const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        (void)::fsync(descriptor);
        ::close(descriptor);
    }
}

void makeOutputFolder(const std::string& path)
{
    if (path.empty())
        throw std::runtime_error("The name of the output folder is empty.");
    std::error_code error;
    if (!fs::is_directory(path, error)) {
        fs::create_directories(path, error);
        if (error)
            throw std::runtime_error("The folder \"" + path + "\" for the output could not be made: "
                                     + writeFailureReason(error.value()) + ".");
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0)
        throw std::runtime_error("The folder \"" + path
                                 + "\" for the output cannot be written in: " + writeFailureReason(errno) + ".");
}

void openStandardDescriptors()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        closedAtStart[descriptor] = true;
        // The lowest free number, which is this one: those below are open.
        if (::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0)
            return;
    }
}

void stopCleanlyOnSignals(const char* name)
{
    std::strncpy(program, name, sizeof program - 1);
    struct sigaction action
    {};
    action.sa_handler = stopOnSignal;
    action.sa_mask = endingSignals();
    const auto take = [&](int signal, const char* named) {
        if (named != nullptr)
            std::snprintf(signalNames[signal], sizeof signalNames[signal], "%s", named);
        else if (signal == SIGRTMAX)
            std::snprintf(signalNames[signal], sizeof signalNames[signal], "SIGRTMAX");
        else if (signal == SIGRTMIN)
            std::snprintf(signalNames[signal], sizeof signalNames[signal], "SIGRTMIN");
        else
            std::snprintf(signalNames[signal], sizeof signalNames[signal], "SIGRTMIN+%d", signal - SIGRTMIN);
        // A signal the program was started to ignore (a job in the background,
        // nohup) stays ignored, and one that something took before (a
        // sanitizer, a profiler) stays with it.
        struct sigaction before
        {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_DFL)
            ::sigaction(signal, &action, nullptr);
    };
    for (const Named& fault : kFaults)
        take(fault.signal, fault.name);
    for (const Named& stop : kStops)
        take(stop.signal, stop.name);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        take(signal, nullptr);
    // A file that grows past the size limit set for the program (ulimit -f)
    // fails its write as on a full disk, instead of ending the program with
    // the temporary file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace gmpi_host
