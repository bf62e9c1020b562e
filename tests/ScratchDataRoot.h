#pragma once
// The user data root of a test program, in a scratch folder: defines
// ov25::mac::applicationSupport, which the program's link then takes instead
// of the library's, so a test program includes this in one of its files only.
// Each ScratchDataRoot makes a fresh folder, points the data root at it and
// removes it again.

#include "presets/FileServices.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace scratch_data {
inline std::mutex rootMutex;
inline std::filesystem::path currentRoot;

struct ScratchDataRoot
{
    std::filesystem::path folder;

    ScratchDataRoot()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane2-data-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("The scratch data folder could not be made.");
        folder = pattern;
        const std::lock_guard<std::mutex> lock(rootMutex);
        currentRoot = folder / "Vesklabs";
    }
    ~ScratchDataRoot()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    ScratchDataRoot(const ScratchDataRoot&) = delete;
    ScratchDataRoot& operator=(const ScratchDataRoot&) = delete;

    // The product folder the panel uses under this root.
    std::filesystem::path product() const { return folder / "Vesklabs" / "Orvane2+"; }
};
}  // namespace scratch_data

namespace ov25::mac {
std::filesystem::path applicationSupport()
{
    const std::lock_guard<std::mutex> lock(scratch_data::rootMutex);
    if (scratch_data::currentRoot.empty())
        throw std::runtime_error("The user data folder could not be located.");
    return scratch_data::currentRoot;
}
}  // namespace ov25::mac
