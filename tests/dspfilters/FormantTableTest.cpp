/*
 * Reads the committed formant data file whole and requires it to equal, byte for byte, the text
 * the formant generator produces.
 */
#include "tools/orvane2-formantgen/FormantTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string committedTable()
{
    std::ifstream file(ORVANE2_SOURCE_DIR "/dsp/filters/VectorFormantsData.inc", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(FormantTable, GeneratorReproducesTheCommittedTable)
{
    const std::string committed = committedTable();
    // A missing or unreadable file reads as an empty string and is caught here first.
    ASSERT_FALSE(committed.empty());
    EXPECT_TRUE(committed == ov25::formantgen::formantTableSource())
        << "dsp/filters/VectorFormantsData.inc differs from what tools/orvane2-formantgen writes";
}

}  // namespace
