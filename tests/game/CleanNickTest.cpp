// The nickname filter shared by the game screen, the rankings and the
// scoreboard client.

#include "game/BlockfallOnline.h"

#include <gtest/gtest.h>

#include <string>

TEST(CleanNick, KeepsLettersMarksDigitsAndFourSigns)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  Ann  ", "Ann"},
        {" a b ", "a b"},
        {"A\xF0\x9F\x98\x80"
         "B",
         "AB"},  // an emoji between letters disappears
        {"!!!", "PLAYER"},
        {"Jo!e", "Joe"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},  // 16 units
        {"x-y.z_1", "x-y.z_1"},
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},  // Zoë
        {"\xCE\x91\xCE\xBB\xCE\xAD\xCE\xBE\xCE\xB7\xCF\x82",
         "\xCE\x91\xCE\xBB\xCE\xAD\xCE\xBE\xCE\xB7\xCF\x82"},  // Greek
        {"\xE5\xB1\xB1\xE7\x94\xB0 \xD9\xA3",
         "\xE5\xB1\xB1\xE7\x94\xB0 \xD9\xA3"},  // CJK letters, an Arabic-Indic digit
        {"e\xCC\x81", "e\xCC\x81"},             // a combining accent is a mark
        {"\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D",
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D"},  // Devanagari with virama
        {"", "PLAYER"},
        {"    ", "PLAYER"},
        {"                 x", "PLAYER"},  // the 16 units taken are all spaces
        {"\xC3\x28", "PLAYER"},            // invalid UTF-8
        {"ok\xC0\xAF", "PLAYER"},          // an overlong encoding
        {"ok\xED\xA0\x80", "PLAYER"},      // an encoded surrogate
        {std::string("a\0b", 3), "ab"},
        {"tab\there\n", "tabhere"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ov25::BlockfallOnline::cleanNick(c.in), c.out) << "input \"" << c.in << "\"";
}
