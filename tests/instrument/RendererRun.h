#pragma once
// Runs the renderer as a user does, from the command line, and a scratch
// folder for the files the tests hand it and get from it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/ToolRun.h"

namespace instrument_test {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using RunResult = tool_run::RunResult;

inline RunResult runRenderer(const std::string& arguments)
{
    return tool_run::runProgram(ORVANE2_RENDER_PATH, arguments);
}

// A run that has not ended after `seconds` is stopped and fails (exit code
// 124): a renderer waiting on its input must not stall the suite.
inline RunResult runRendererWithin(int seconds, const std::string& arguments)
{
    return tool_run::runProgram(ORVANE2_RENDER_PATH, arguments, seconds);
}

using ScratchFolder = tool_run::ScratchFolder;

}  // namespace instrument_test
