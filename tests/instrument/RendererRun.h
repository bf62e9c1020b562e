#pragma once
// Runs the renderer as a user does, from the command line, and a scratch
// folder for the files the tests hand it and get from it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace instrument_test
{
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct RunResult
{
    int exitCode = -1;
    bool crashed = false;
    std::string output;
};

inline RunResult runRenderer(const std::string& arguments)
{
    const std::string command = std::string(ORVANE2_RENDER_PATH) + " " + arguments + " 2>&1";
    RunResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        result.output += buffer;
    const int status = pclose(pipe);
    result.crashed = WIFSIGNALED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class ScratchFolder
{
public:
    ScratchFolder()
        : path_(fs::temp_directory_path() / ("orvane2-instrument-" + std::to_string(::getpid())))
    {
        fs::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string write(const std::string& name, const Bytes& bytes) const
    {
        const fs::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    std::string path() const { return path_.string(); }

private:
    fs::path path_;
};

} // namespace instrument_test
