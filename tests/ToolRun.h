#pragma once
// Runs one of the command-line tools as a user does, with its output and
// error text gathered into one string, and a scratch folder for the files the
// tests hand it and get from it.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tool_run {
struct RunResult
{
    int exitCode = -1;
    bool crashed = false;
    int endedBy = 0;  // the signal that ended the run when it crashed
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

// A tool started without a shell and left running, so that a test can stop
// it as a user does (Ctrl-C, a kill) or run it on a disk that fills up. Its
// output and error text go into one pipe that finish() reads; with
// `standardOutput` (a descriptor of the test) its output goes there instead,
// and only its error text into the pipe.
class StartedProgram
{
public:
    // With `largestFile` above 0 no file of the run grows past that many bytes,
    // as under `ulimit -f`: a write beyond it raises SIGXFSZ, which ends the
    // program unless it ignores the signal and takes the failed write (EFBIG)
    // as a full disk.
    StartedProgram(const std::string& program, const std::vector<std::string>& arguments, std::uint64_t largestFile = 0,
                   int standardOutput = -1)
    {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only what may run between fork and exec. Every signal acts as in
            // a terminal, whatever the test was started with, and a crash
            // leaves no core file.
            for (int signal = 1; signal < NSIG; ++signal)
                ::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (largestFile > 0) {
                const rlimit limit{largestFile, largestFile};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::dup2(standardOutput >= 0 ? standardOutput : ends[1], STDOUT_FILENO);
            ::dup2(ends[1], STDERR_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        output_ = ends[0];
    }
    ~StartedProgram()
    {
        if (pid_ > 0 && !finished_) {
            ::kill(pid_, SIGKILL);
            finish();
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    void stop(int signal) const { ::kill(pid_, signal); }

    // Waits for the end of the run.
    RunResult finish()
    {
        RunResult result;
        char buffer[4096];
        for (ssize_t got; (got = ::read(output_, buffer, sizeof buffer)) != 0;)
            if (got > 0)
                result.output.append(buffer, static_cast<std::size_t>(got));
            else if (errno != EINTR)
                break;
        ::close(output_);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        finished_ = true;
        result.crashed = WIFSIGNALED(status);
        result.endedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    bool finished_ = false;
};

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
