/*
 * Records the order of write, fsync and rename calls made anywhere in the process. The linker's
 * wrapped entry points check an atomic flag, note the call under a mutex and then forward it to
 * the real call. A Recording clears the shared log and raises the flag when constructed, and
 * lowers the flag when destroyed. calls() returns a snapshot of the log.
 */
#include "tests/presetstore/SystemCallLog.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

namespace systemcalls {

namespace {

// Wrappers read this without taking the lock. It is raised only after the log is cleared.
std::atomic<bool> recording{false};
std::mutex guard;
std::vector<Call> log;

// The file an open descriptor refers to, from the kernel's table.
std::string pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t size = ::readlink(link, target, sizeof target);
    // readlink writes no terminator, so the byte count bounds the string. A failure (-1) or an
    // empty result gives "<fd N>" instead.
    return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : "<fd " + std::to_string(fd) + ">";
}

void note(Call call)
{
    const std::lock_guard<std::mutex> lock(guard);
    log.push_back(std::move(call));
}

}  // namespace

Recording::Recording()
{
    const std::lock_guard<std::mutex> lock(guard);
    // The log is cleared before the flag is raised, so a new Recording starts from an empty log.
    log.clear();
    recording = true;
}

Recording::~Recording() { recording = false; }

std::vector<Call> Recording::calls() const
{
    const std::lock_guard<std::mutex> lock(guard);
    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // appending.
    return log;
}

}  // namespace systemcalls

// The linker's names for the wrapped calls and the real ones behind them.
extern "C"
{

    ssize_t __real_write(int fd, const void* data, size_t size);
    int __real_fsync(int fd);
    int __real_rename(const char* from, const char* to);

    ssize_t __wrap_write(int fd, const void* data, size_t size)
    {
        if (systemcalls::recording)
            systemcalls::note({"write", systemcalls::pathOf(fd), {}});
        return __real_write(fd, data, size);
    }

    int __wrap_fsync(int fd)
    {
        if (systemcalls::recording)
            systemcalls::note({"fsync", systemcalls::pathOf(fd), {}});
        return __real_fsync(fd);
    }

    int __wrap_rename(const char* from, const char* to)
    {
        // Rename paths are recorded exactly as the caller passed them. Write and fsync paths come
        // from the descriptor through /proc.
        if (systemcalls::recording)
            systemcalls::note({"rename", from, to});
        return __real_rename(from, to);
    }

}  // extern "C"
