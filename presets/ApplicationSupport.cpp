// The user data root, alone in its unit: a test program that links a unit of
// its own defining the function gets that one instead of this member of the
// library, so tests can place the data root in a scratch folder while the
// instrument has no way to move it, from the environment or otherwise.

#include "presets/FileServices.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace ov25::mac {

std::filesystem::path applicationSupport()
{
    std::vector<char> buffer(32768, 0);
    passwd entry{};
    passwd* found = nullptr;
    const int status = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (status != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
        throw std::runtime_error("The user data folder could not be located.");
    return std::filesystem::path(found->pw_dir) / "Library/Application Support/Vesklabs";
}

}  // namespace ov25::mac
