#pragma once

// The whole of a table generator's main: writes the generated text to the file named
// by the first argument, or to standard output without one, and reports a failure as
// a sentence on standard error with exit status 1.

#include <exception>
#include <fstream>
#include <iostream>
#include <string>

namespace ov25::tools {

// `what` names the table in the error sentence ("the formant table").
inline int writeGeneratedTable(int argc, char** argv, const char* what, std::string (*source)())
{
    try {
        const std::string text = source();
        if (argc < 2) {
            std::cout << text;
            return 0;
        }
        std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        if (!file) {
            std::cerr << "Could not write " << what << " to " << argv[1] << ".\n";
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}

}  // namespace ov25::tools
