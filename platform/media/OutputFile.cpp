#include "platform/media/OutputFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace gmpi_host {
namespace {
namespace fs = std::filesystem;

// The temporary files being written, where a signal handler can find them: a
// fixed table of plain bytes, since the handler may not allocate or lock. Each
// entry moves Free -> Claimed -> Writing, then back to Free through Claimed (a
// file given up) or Committing (a file put in place); the handler takes a
// Writing entry to Stopping and removes its file.
enum SlotState : int
{
    Free,
    Claimed,
    Writing,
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

// SIGINT and SIGTERM wait while this thread changes the table or moves a file,
// so that the handler never sees half of it on this thread.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t both;
        sigemptyset(&both);
        sigaddset(&both, SIGINT);
        sigaddset(&both, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &both, &before_);
    }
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
            slots[i].state.store(Writing);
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
    int expected = Writing;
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

// Only what a signal handler may do: atomics, unlink, write and _exit.
void stopOnSignal(int signal)
{
    const char* shown = nullptr;
    for (Slot& slot : slots) {
        int state = Writing;
        // A file being put in place or a table entry being filled on another
        // thread is a matter of a system call or two.
        while ((state = slot.state.load()) == Committing || state == Claimed) {
        }
        if (state == Writing && slot.state.compare_exchange_strong(state, Stopping)) {
            ::unlink(slot.temporary);
            shown = slot.shown;
        }
    }
    say(program);
    say(signal == SIGINT ? ": Stopped by SIGINT" : ": Stopped by SIGTERM");
    if (shown != nullptr) {
        say(" before \"");
        say(shown);
        say("\" was complete; an earlier file of that name is unchanged");
    }
    say(".\n");
    ::_exit(128 + signal);
}

std::atomic<unsigned> temporaryCount{0};

// A hidden name beside the target that no other writer uses.
std::string temporaryName(const fs::path& target, unsigned attempt)
{
    // Short enough for the longest file name a folder takes (255 bytes).
    const std::string name = target.filename().string().substr(0, 200);
    const std::string unique = std::to_string(::getpid()) + "-" + std::to_string(temporaryCount++ + attempt);
    return (target.parent_path() / ("." + name + "." + unique + ".tmp")).string();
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
    case ESPIPE: return "it is a pipe, and the sizes at its start cannot be written after the samples";
    default: return std::strerror(error);
    }
}
}  // namespace

OutputFile::OutputFile(const std::string& path, const std::string& kind) : path_(path), kind_(kind), target_(path)
{
    if (path.empty())
        throw std::runtime_error("The name of the " + kind + " to write is empty.");
    struct stat about
    {};
    if (::lstat(path.c_str(), &about) == 0 && S_ISLNK(about.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target_ = resolved;
            std::free(resolved);
        }
    }
    const bool exists = ::stat(target_.c_str(), &about) == 0;
    if (exists && S_ISDIR(about.st_mode))
        failed("created", EISDIR);
    if (exists && !S_ISREG(about.st_mode)) {
        // A device or a pipe: there is nothing to keep, and nothing to replace.
        file_ = std::fopen(target_.c_str(), "wb");
        if (file_ == nullptr)
            failed("created", errno);
        return;
    }
    // A file that may not be written is not replaced either.
    if (exists && ::access(target_.c_str(), W_OK) != 0)
        failed("created", errno);

    const SignalsHeld held;
    int descriptor = -1;
    for (unsigned attempt = 0; descriptor < 0; ++attempt) {
        temporary_ = temporaryName(target_, attempt);
        descriptor = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && (errno != EEXIST || attempt == 100)) {
            const int error = errno;
            temporary_.clear();
            failed("created", error);
        }
    }
    // The new file keeps the permissions of the one it replaces.
    if (exists)
        (void)::fchmod(descriptor, about.st_mode & 07777);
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
    throw std::runtime_error("The " + kind_ + " \"" + path_ + "\" could not be " + what + ": "
                             + writeFailureReason(error) + ".");
}

void OutputFile::write(const void* bytes, std::size_t count)
{
    if (std::fwrite(bytes, 1, count, file_) != count)
        failed("written completely", errno);
}

void OutputFile::rewind()
{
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
    if (fs::is_directory(path, error))
        return;
    fs::create_directories(path, error);
    if (error)
        throw std::runtime_error("The folder \"" + path
                                 + "\" for the output could not be made: " + writeFailureReason(error.value()) + ".");
}

void stopCleanlyOnSignals(const char* name)
{
    std::strncpy(program, name, sizeof program - 1);
    struct sigaction action
    {};
    action.sa_handler = stopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction before
        {};
        // A signal the program was started to ignore (a job in the
        // background) stays ignored.
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
    // A file that grows past the size limit set for the program (ulimit -f)
    // fails its write as on a full disk, instead of ending the program with
    // the temporary file left behind.
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace gmpi_host
