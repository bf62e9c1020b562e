/*
 * Reads a whole regular file into memory, or throws a sentence naming the file and what went
 * wrong. The file is opened without blocking, checked with fstat for being a regular file within
 * the size limit, and then read into a buffer of exactly that size. Short reads are continued and
 * interrupted reads are retried until the buffer is full.
 */
#include "platform/media/InputFile.h"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace gmpi_host {
namespace {
// Closes the file when it goes out of scope, so that each throw below still closes the descriptor.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};
}  // namespace

std::vector<std::uint8_t> readInputFile(const std::string& path, const std::string& kind, std::uintmax_t largest)
{
    const std::string named = "The " + kind + " \"" + path + "\"";
    // Opened without waiting, so that a pipe with no writer is seen for what
    // it is instead of blocking; for a regular file the flag changes nothing.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        throw std::runtime_error(named + (errno == ENOENT ? " does not exist." : " could not be opened."));
    struct stat about
    {};
    if (::fstat(file.get(), &about) != 0)
        throw std::runtime_error(named + " could not be read.");
    if (S_ISDIR(about.st_mode))
        throw std::runtime_error(named + " is a folder, not a file.");
    if (!S_ISREG(about.st_mode))
        throw std::runtime_error(named + " is a pipe, a device or a socket, not a file; only files can be read.");
    // The size check comes before the buffer is allocated, so an oversized file never causes a
    // large allocation.
    const auto size = static_cast<std::uintmax_t>(about.st_size);
    if (size > largest)
        throw std::runtime_error(named + " is too large to be read (over " + std::to_string(largest >> 20) + " MiB).");

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // A file that shrinks after fstat makes read return 0 before the buffer is full, which is
        // reported as a read failure.
        if (got <= 0)
            throw std::runtime_error(named + " could not be read.");
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace gmpi_host
