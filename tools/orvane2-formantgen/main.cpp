// Writes the vector formant model's table, or with --vowels the vowel filter's table
// (see FormantTable.cpp and VowelTable.cpp for their sources):
//   orvane2-formantgen [--vowels] [output file]   (default: standard output)
#include "platform/media/OutputFile.h"
#include "tools/TableGeneratorMain.h"
#include "tools/orvane2-formantgen/FormantTable.h"
#include "tools/orvane2-formantgen/VowelTable.h"

#include <string>

namespace {
constexpr const char* kUsage = "usage: orvane2-formantgen [--vowels] [output file]   (default: standard output)\n";
}

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    if (argc > 1 && std::string(argv[1]) == "--vowels")
        return ov25::tools::writeGeneratedTable(argc - 1, argv + 1, "the vowel table",
                                                ov25::formantgen::vowelTableSource, kUsage);
    return ov25::tools::writeGeneratedTable(argc, argv, "the formant table", ov25::formantgen::formantTableSource,
                                            kUsage);
}
