#include "presets/FileServices.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace ov25::mac {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Closes its descriptor on every way out, exceptions included.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // Closes now and reports whether the close succeeded.
    bool close()
    {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0;
    }

    int fd;
};

constexpr auto lockRetryInterval = std::chrono::milliseconds(5);
constexpr std::size_t maxRandomBytes = 4096;

// Keeps each write well inside what one call may transfer.
constexpr std::size_t maxTransfer = std::size_t(1) << 30;

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, std::min(size - done, maxTransfer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

void requireSafePath(const fs::path& path)
{
    if (!path.has_root_directory())
        fail("An absolute data path is required.");
    fs::path prefix = path.root_path();
    for (const fs::path& component : path.relative_path()) {
        // A trailing slash shows up as one empty last component.
        if (component.empty())
            continue;
        if (component == "." || component == "..")
            fail("Invalid data path.");
        prefix /= component;
        struct stat info
        {};
        if (::lstat(prefix.c_str(), &info) != 0) {
            if (errno != ENOENT)
                fail("The data path is unavailable.");
        } else if (S_ISLNK(info.st_mode)) {
            fail("A data path contains a symbolic link.");
        }
    }
}

void createFolders(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        fail("The data folder could not be created. Check folder permissions.");
}

FileLock::FileLock(const fs::path& path, std::int32_t timeoutMs)
{
    requireSafePath(path);
    createFolders(path.parent_path());
    // Checked again: the folders just made (or found) may have been swapped.
    requireSafePath(path);

    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("The data file could not be locked.");
    // Only a private, single-named regular file is trusted as a lock: a second
    // link or another owner would let someone else's file stand in for it.
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1) {
        ::close(fd);
        fd = -1;
        fail("The data file could not be locked.");
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return;
        const int error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            fd = -1;
            fail("The data file is busy. Try again.");
        }
        std::this_thread::sleep_for(lockRetryInterval);
    }
}

FileLock::~FileLock()
{
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

std::string randomHex(std::size_t count)
{
    if (count > maxRandomBytes)
        fail("Invalid random byte count.");
    std::vector<unsigned char> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t n = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("The system random source is unavailable.");
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * count);
    for (const unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

namespace {

// An atomic write's temporary file is its target's name, this, and
// 2 * temporaryRandomBytes lower-case hex digits.
constexpr std::string_view temporaryInfix = ".tmp-";
constexpr std::size_t temporaryRandomBytes = 16;

}  // namespace

void writeAtomic(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    requireSafePath(path);
    const fs::path folder = path.parent_path();
    const fs::path temporary =
        folder / (path.filename().native() + std::string(temporaryInfix) + randomHex(temporaryRandomBytes));

    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0)
        fail("The data file could not be saved. Check folder permissions.");
    bool written = writeAll(file.fd, bytes.data(), bytes.size());
    written = written && ::fsync(file.fd) == 0;
    written = file.close() && written;
    if (!written) {
        ::unlink(temporary.c_str());
        fail("The data file could not be saved. The previous version was kept.");
    }

    try {
        requireSafePath(path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        fail("The data file could not be saved. The previous version was kept.");
    }

    // The rename itself must reach the disk, not only the file's content.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (directory.fd < 0 || ::fsync(directory.fd) != 0)
        fail("The saved data directory could not be synchronized.");
}

void removeInterruptedWrites(const fs::path& folder, const std::function<bool(std::string_view target)>& ofTarget)
{
    const auto temporaryOf = [&](std::string_view name) {
        const std::size_t digits = 2 * temporaryRandomBytes;
        const std::size_t suffix = temporaryInfix.size() + digits;
        if (name.size() <= suffix || name.substr(name.size() - suffix, temporaryInfix.size()) != temporaryInfix)
            return false;
        const std::string_view random = name.substr(name.size() - digits);
        return std::all_of(random.begin(), random.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })
               && ofTarget(name.substr(0, name.size() - suffix));
    };
    std::error_code error;
    for (fs::directory_iterator child(folder, error), end; !error && child != end; child.increment(error)) {
        std::error_code kindError;
        if (temporaryOf(child->path().filename().native())
            && child->symlink_status(kindError).type() == fs::file_type::regular)
            ::unlink(child->path().c_str());
    }
}

namespace {

// The answers of a file system that does not take the request not to replace.
bool refusesNoReplace(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// The answers of a file system that cannot give a file a second name.
bool refusesLinks(int error) { return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

// Whether two names are one file (the names themselves, links not followed).
bool sameFile(const fs::path& a, const fs::path& b)
{
    struct stat first
    {};
    struct stat second
    {};
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
           && first.st_ino == second.st_ino;
}

}  // namespace

int moveNoReplace(const fs::path& from, const fs::path& to)
{
#if defined(__APPLE__)
    int error = ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0 ? 0 : errno;
#else
    int error = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
#endif
    if (refusesNoReplace(error)) {
        // A plain rename would replace whatever has the name meanwhile; a
        // hard link never does. Flags 0: a link is linked itself, not followed.
        error = ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0 ? 0 : errno;
        if (error == 0) {
            if (::unlink(from.c_str()) == 0)
                return 0;
            // Undone, so that a failed move leaves the file where it was.
            error = errno;
            ::unlink(to.c_str());
            return error;
        }
        if (refusesLinks(error))
            return ENOTSUP;
    }
    // Both names on one file: an earlier move ended after its link. The file
    // already has its new name, so removing the old one loses nothing.
    if (error == EEXIST && sameFile(from, to))
        return ::unlink(from.c_str()) == 0 ? 0 : errno;
    return error;
}

namespace {

// Opens once and checks and reads that one descriptor, so what is read is the
// file that was checked. With `quiet`, a missing or oversized file gives
// nothing instead of failing.
std::optional<std::vector<std::uint8_t>> readWhole(const fs::path& path, std::size_t maxBytes, bool quiet)
{
    requireSafePath(path);
    // Non-blocking, so that a FIFO put in a file's place cannot hang the open.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) {
        if (quiet && errno == ENOENT)
            return std::nullopt;
        fail("The data file could not be opened.");
    }
    struct stat info
    {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        fail("The data file is missing or too large.");
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        if (quiet)
            return std::nullopt;
        fail("The data file is missing or too large.");
    }

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + done, std::min(bytes.size() - done, maxTransfer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("The data file could not be read.");
        done += static_cast<std::size_t>(n);
    }
    // Anything but the end of the file now means it grew since the fstat.
    std::uint8_t extra = 0;
    if (::read(file.fd, &extra, 1) != 0)
        fail("The data file changed during reading.");
    file.close();
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> readBounded(const fs::path& path, std::size_t maxBytes)
{
    return std::move(*readWhole(path, maxBytes, false));
}

std::optional<std::vector<std::uint8_t>> readBoundedIfPresent(const fs::path& path, std::size_t maxBytes)
{
    return readWhole(path, maxBytes, true);
}

}  // namespace ov25::mac
