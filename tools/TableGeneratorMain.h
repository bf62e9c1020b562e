#pragma once

// The whole of a table generator's main: writes the generated text to the file named
// by the first argument, or to standard output without one, and reports a failure as
// a sentence on standard error with exit status 1. The file is written as an
// OutputFile: the earlier table stays until the new one is complete.

#include <cerrno>
#include <exception>
#include <iostream>
#include <string>

#include "platform/media/OutputFile.h"

namespace ov25::tools {

// `what` names the table ("the formant table"); `usage` is printed for --help.
inline int writeGeneratedTable(int argc, char** argv, const char* what, std::string (*source)(), const char* usage)
{
    try {
        if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
            std::cout << usage;
            return 0;
        }
        const std::string kind = "file for " + std::string(what);
        if (argc >= 2) {
            gmpi_host::stopCleanlyOnSignals(program_invocation_short_name);
            gmpi_host::checkOutputName(argv[1], kind);
        }
        const std::string text = source();
        if (argc < 2) {
            std::cout << text;
            return 0;
        }
        gmpi_host::OutputFile file(argv[1], kind);
        file.write(text.data(), text.size());
        file.commit();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

}  // namespace ov25::tools
