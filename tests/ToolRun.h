#pragma once
// Runs one of the command-line tools as a user does, with its output and
// error text gathered into one string, and a scratch folder for the files the
// tests hand it and get from it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tool_run {
struct RunResult
{
    int exitCode = -1;
    bool crashed = false;
    std::string output;
};

// `arguments` as a shell would take them. A run that has not ended after
// `seconds` (when given) is stopped and ends with exit code 124.
inline RunResult runProgram(const std::string& program, const std::string& arguments, int seconds = 0)
{
    const std::string limit = seconds > 0 ? "timeout -k 5 " + std::to_string(seconds) + " " : "";
    const std::string command = limit + program + " " + arguments + " 2>&1";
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
    ScratchFolder() : path_(std::filesystem::temp_directory_path() / ("orvane2-tool-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        const std::filesystem::path file = path_ / name;
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

}  // namespace tool_run
