// orvane2-wavdiff: the largest sample difference between two renders, in dB
// against full scale. Given two folders it compares every WAV file the first one
// holds with the file of the same name in the second, and prints the pairs that
// differ, largest first.
//
//   orvane2-wavdiff A.wav B.wav [--limit DB]
//   orvane2-wavdiff FOLDER_A FOLDER_B [--limit DB]
//
// Exits 1 when a pair differs by more than the limit (default -120 dB), when the
// lengths or channel counts differ, or when a file is missing or unreadable.

#include "platform/media/OutputFile.h"
#include "platform/media/WavReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Difference
{
    std::string name;
    double largest = 0.0;  // absolute, full scale = 1
    bool mismatched = false;
    std::string problem;
};

double decibels(double difference) { return difference > 0.0 ? 20.0 * std::log10(difference) : -HUGE_VAL; }

Difference compare(const std::filesystem::path& a, const std::filesystem::path& b)
{
    Difference result;
    result.name = a.filename().string();
    try {
        const auto first = gmpi_host::readWav(a.string());
        const auto second = gmpi_host::readWav(b.string());
        if (first.channels.size() != second.channels.size() || first.frameCount() != second.frameCount()) {
            result.mismatched = true;
            result.problem = "the two files differ in length or channel count";
            return result;
        }
        for (std::size_t c = 0; c < first.channels.size(); ++c)
            for (std::size_t i = 0; i < first.frameCount(); ++i) {
                const double d = std::fabs(double(first.channels[c][i]) - double(second.channels[c][i]));
                // A NaN on one side only counts as the largest possible difference.
                if (d > result.largest || std::isnan(d))
                    result.largest = std::isnan(d) ? HUGE_VAL : d;
            }
    } catch (const std::exception& e) {
        result.mismatched = true;
        result.problem = e.what();
    }
    return result;
}

constexpr const char* kUsage = "Usage: orvane2-wavdiff A.wav B.wav [--limit DB]\n"
                               "       orvane2-wavdiff FOLDER_A FOLDER_B [--limit DB]\n";

// `why`, when given, is the sentence that says what is wrong.
[[noreturn]] void usage(const std::string& why = "")
{
    if (!why.empty())
        std::fprintf(stderr, "orvane2-wavdiff: %s\n", why.c_str());
    std::fputs(kUsage, stderr);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    std::vector<std::string> paths;
    double limit = -120.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--limit" && i + 1 < argc) {
            char* end = nullptr;
            limit = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !std::isfinite(limit))
                usage("The limit must be a finite number of decibels, not \"" + std::string(argv[i]) + "\".");
        } else if (arg == "--limit")
            usage("The option --limit needs a value.");
        else if (!arg.empty() && arg[0] == '-')
            usage("The option \"" + arg + "\" is not known.");
        else
            paths.push_back(arg);
    }
    if (paths.size() != 2)
        usage("Give two WAV files or two folders of WAV files.");

    namespace fs = std::filesystem;
    std::vector<Difference> results;
    std::error_code error;
    if (fs::is_directory(paths[0], error) && fs::is_directory(paths[1], error)) {
        std::vector<fs::path> files;
        for (fs::directory_iterator entry(paths[0], error), end; !error && entry != end; entry.increment(error))
            if (entry->is_regular_file(error) && entry->path().extension() == ".wav")
                files.push_back(entry->path());
        if (error) {
            std::fprintf(stderr, "The folder %s could not be read.\n", paths[0].c_str());
            return 1;
        }
        std::sort(files.begin(), files.end());
        if (files.empty()) {
            std::fprintf(stderr, "There are no WAV files in %s.\n", paths[0].c_str());
            return 1;
        }
        for (const auto& file : files)
            results.push_back(compare(file, fs::path(paths[1]) / file.filename()));
    } else if (fs::is_regular_file(paths[0], error) && fs::is_regular_file(paths[1], error))
        results.push_back(compare(paths[0], paths[1]));
    else {
        std::fprintf(stderr, "Give two WAV files or two folders of WAV files.\n");
        return 2;
    }

    std::stable_sort(results.begin(), results.end(), [](const Difference& x, const Difference& y) {
        return x.mismatched != y.mismatched ? x.mismatched : x.largest > y.largest;
    });

    int overLimit = 0;
    int differing = 0;
    double largest = 0.0;
    for (const auto& r : results) {
        if (r.mismatched) {
            std::printf("%-40s %s\n", r.name.c_str(), r.problem.c_str());
            ++overLimit;
            continue;
        }
        largest = std::max(largest, r.largest);
        if (r.largest > 0.0) {
            ++differing;
            std::printf("%-40s %8.1f dB\n", r.name.c_str(), decibels(r.largest));
        }
        if (decibels(r.largest) > limit)
            ++overLimit;
    }
    std::printf(
        "%zu pairs compared, %d differ, largest difference %s dB against full scale; %d over the %.1f dB limit.\n",
        results.size(), differing, largest > 0.0 ? std::to_string(decibels(largest)).c_str() : "-inf", overLimit,
        limit);
    return overLimit == 0 ? 0 : 1;
}
