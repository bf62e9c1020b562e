#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Locating, locking, reading and writing the files of the user data folder.
// Every failure is a std::runtime_error carrying one sentence for the user.
namespace ov25::mac {

// The user data root: "Library/Application Support/Vesklabs" under the login
// directory that the password database gives for the effective user. The
// environment (HOME) is never consulted, and nothing is created or examined.
std::filesystem::path applicationSupport();

// Refuses a relative path, a "." or ".." component, and a symbolic link at
// any existing prefix of the path. Components that do not exist yet pass.
void requireSafePath(const std::filesystem::path& path);

// Creates a folder and the missing folders above it; one that exists is
// left as it is. Failure: "The data folder could not be created. Check folder
// permissions."
void createFolders(const std::filesystem::path& folder);

// An exclusive advisory lock on a lock file (an empty regular file of the
// effective user, created with its folders when missing), held from
// construction to destruction. Waits up to `timeoutMs`, trying every 5 ms; a
// limit of 0 makes exactly one attempt. Each lock opens its own descriptor,
// so two locks on one file exclude each other in one process too.
class FileLock
{
public:
    FileLock(const std::filesystem::path& path, std::int32_t timeoutMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    int fd = -1;
};

// `count` (0..4096) system random bytes as 2 * count lower-case hex digits.
std::string randomHex(std::size_t count);

// Replaces a file so that readers see the old or the new content, never a
// mixture: a temporary file beside it, synced, renamed over it, then the
// folder synced. The size is not limited here.
void writeAtomic(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Removes the temporary files of atomic writes ended outright (kill -9, a
// power cut) from `folder`: regular files named "<target>.tmp-" and 32
// lower-case hex digits, for each target name that `ofTarget` accepts. Nothing
// else is touched and nothing fails. A write still running has such a file
// too, so callers hold the lock that every writer of those targets holds
// while it writes: then no live write's file is among them.
void removeInterruptedWrites(const std::filesystem::path& folder,
                             const std::function<bool(std::string_view target)>& ofTarget);

// Moves the file `from` to the name `to` only while nothing has that name: a
// file already there is never replaced. Where the file system takes a rename
// that refuses to replace, that is one step. Where it refuses the request
// itself (EINVAL, ENOSYS, ENOTSUP, as NFS, SMB and some FUSE file systems do),
// the file gets `to` as a second name (a hard link, which fails on any name
// that exists) and then loses `from`. A move ended between those two steps
// leaves both names on one file; the next move of it to that name only
// removes `from`. Returns 0; EEXIST when the name is taken; ENOTSUP when the
// file system refuses both the non-replacing rename and a second name; or the
// errno of another failure. A failed move leaves `from` in place.
int moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole content of a regular file of at most `maxBytes`, as it was when
// it was opened; a file that shrinks or grows meanwhile is refused.
std::vector<std::uint8_t> readBounded(const std::filesystem::path& path, std::size_t maxBytes);

// The same read for a file that may well be absent or oversized: a file that
// does not exist, or a regular file larger than `maxBytes`, gives nothing
// instead of failing; every other failure is readBounded's.
std::optional<std::vector<std::uint8_t>> readBoundedIfPresent(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace ov25::mac
