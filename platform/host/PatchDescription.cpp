/*
 * Turns the patch text format into a PatchDescription, one line at a time. Each line is split by
 * words(), and its first word picks the statement. Helpers then turn words into numbers,
 * module.pin references and wide module IDs. Every helper fails through a LineError that names the
 * source and the line, so parsing stops at the first mistake with a std::runtime_error. Bus
 * modules are gathered apart and appended after the voice modules, and load reads a whole file and
 * hands its text to parse.
 */
#include "platform/host/PatchDescription.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gmpi_host {
namespace {
// Built once per line, so every helper reports the same source name and line number.
class LineError
{
public:
    LineError(const std::string& source, int line)
        : prefix_("The patch \"" + source + "\" has a mistake on line " + std::to_string(line) + ": ")
    {}
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(prefix_ + what + "."); }

private:
    std::string prefix_;
};

// Splits a line into words; a double-quoted string is one word without its quotes.
std::vector<std::string> words(const std::string& line, const LineError& error)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        // A '#' only starts a comment outside quotes: the quoted branch jumps straight past the
        // closing quote.
        if (line[i] == '#')
            break;
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // A quote opens a quoted word only at the start of a word. `"Some Module ID"` gives the
        // word Some Module ID, while a"b stays one word with its quote, and "" gives an empty
        // word.
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                error.fail("a quoted name is not closed");
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '#')
            ++end;
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

float number(const std::string& word, const LineError& error)
{
    try {
        std::size_t used = 0;
        // stof may stop early, so the count of characters it used must match the word: "1.5x" uses
        // 3 of 4 and fails. The failure thrown from inside the try is a std::runtime_error, which
        // neither handler below catches.
        const float value = std::stof(word, &used);
        if (used != word.size())
            error.fail("\"" + word + "\" is not a number");
        return value;
    } catch (const std::invalid_argument&) {
        error.fail("\"" + word + "\" is not a number");
    } catch (const std::out_of_range&) {
        error.fail("\"" + word + "\" is out of range");
    }
}

PatchPinRef pinRef(const std::string& word, const LineError& error)
{
    // Only the first dot splits the word: "a.b.c" gives module "a" and pin "b.c". A word with an
    // empty module or pin, such as ".5" or "a.", is refused.
    const std::size_t dot = word.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == word.size())
        error.fail("\"" + word + "\" is not of the form module.pin");
    return {word.substr(0, dot), word.substr(dot + 1)};
}

std::wstring widen(const std::string& id, const LineError& error)
{
    std::wstring out;
    // Each byte becomes one wchar_t with no decoding, which is only faithful for ASCII.
    for (unsigned char c : id) {
        if (c >= 0x80)
            error.fail("module IDs must be plain ASCII");
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

void expectCount(const std::vector<std::string>& w, std::size_t count, const char* form, const LineError& error)
{
    if (w.size() != count)
        error.fail(std::string("the statement should read \"") + form + "\"");
}
}  // namespace

// A linear search over modules. While parse runs, modules holds the voice modules only, since bus
// modules join at the end.
const PatchModule* PatchDescription::find(const std::string& name) const
{
    for (const PatchModule& m : modules)
        if (m.name == name)
            return &m;
    return nullptr;
}

PatchDescription PatchDescription::parse(const std::string& text, const std::string& sourceName)
{
    PatchDescription patch;
    std::vector<PatchModule> busModules;
    std::istringstream in(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const LineError error(sourceName, lineNumber);
        const std::vector<std::string> w = words(line, error);
        if (w.empty())
            continue;
        const std::string& keyword = w[0];
        if (keyword == "voices") {
            expectCount(w, 2, "voices COUNT", error);
            const float v = number(w[1], error);
            // The negated range test also rejects NaN. The floor test rejects fractions such as
            // 2.5.
            if (!(v >= 1.0f && v <= 128.0f) || v != std::floor(v))
                error.fail("the voice count must be a whole number from 1 to 128");
            patch.voices = static_cast<int>(v);
        } else if (keyword == "gain") {
            expectCount(w, 2, "gain VALUE", error);
            patch.gain = number(w[1], error);
            if (!std::isfinite(patch.gain))
                error.fail("the gain must be finite");
        } else if (keyword == "envelope") {
            expectCount(w, 5, "envelope ATTACK_MS DECAY_MS SUSTAIN RELEASE_MS", error);
            PatchEnvelope e{number(w[1], error), number(w[2], error), number(w[3], error), number(w[4], error)};
            // Written as a negated conjunction, so a NaN time fails as well.
            if (!(e.attackMs >= 0.0f && e.decayMs >= 0.0f && e.releaseMs >= 0.0f && e.attackMs <= 60000.0f
                  && e.decayMs <= 60000.0f && e.releaseMs <= 60000.0f))
                error.fail("envelope times must lie between 0 and 60000 ms");
            if (!(e.sustain >= 0.0f && e.sustain <= 1.0f))
                error.fail("the sustain level must lie between 0 and 1");
            patch.envelope = e;
        } else if (keyword == "module" || keyword == "bus") {
            expectCount(w, 3, "module NAME \"ID\"", error);
            const std::string& name = w[1];
            // "voice" and "mix" are reserved for host signals, and a dot would make NAME.PIN
            // references ambiguous.
            if (name == "voice" || name == "mix" || name.find('.') != std::string::npos)
                error.fail("\"" + name + "\" cannot name a module");
            if (patch.find(name) != nullptr)
                error.fail("the module name \"" + name + "\" is used twice");
            // Bus names are checked here because find() does not see busModules, so a name cannot
            // repeat across the two kinds.
            for (const PatchModule& m : busModules)
                if (m.name == name)
                    error.fail("the module name \"" + name + "\" is used twice");
            // perVoice is true only for "module". The line is kept for messages raised after
            // parsing.
            PatchModule m{name, widen(w[2], error), keyword == "module", lineNumber};
            (keyword == "module" ? patch.modules : busModules).push_back(m);
        } else if (keyword == "set") {
            expectCount(w, 3, "set MODULE.PIN VALUE", error);
            patch.settings.push_back({pinRef(w[1], error), number(w[2], error), lineNumber});
        } else if (keyword == "connect") {
            // The options come as keyword and value pairs. A repeated option keeps its last value:
            // "offset 1 offset 2" gives offset 2.
            if (w.size() != 3 && w.size() != 5 && w.size() != 7)
                error.fail("the statement should read \"connect SOURCE TARGET [offset O] [scale S]\"");
            // The defaults are scale 1 and offset 0, in the struct's member order.
            PatchConnection c{pinRef(w[1], error), pinRef(w[2], error), 1.0f, 0.0f, lineNumber};
            for (std::size_t i = 3; i + 1 < w.size(); i += 2) {
                if (w[i] == "offset")
                    c.offset = number(w[i + 1], error);
                else if (w[i] == "scale")
                    c.scale = number(w[i + 1], error);
                else
                    error.fail("\"" + w[i] + "\" is neither offset nor scale");
            }
            patch.connections.push_back(c);
        } else if (keyword == "mix") {
            // At least one source is required after the channel.
            if (w.size() < 3 || (w[1] != "left" && w[1] != "right"))
                error.fail("the statement should read \"mix left|right MODULE.PIN ...\"");
            PatchMix mix{w[1] == "left" ? 0 : 1, {}, lineNumber};
            for (std::size_t i = 2; i < w.size(); ++i)
                mix.sources.push_back(pinRef(w[i], error));
            patch.mixes.push_back(mix);
        } else if (keyword == "output") {
            expectCount(w, 3, "output left|right SOURCE", error);
            if (w[1] != "left" && w[1] != "right")
                error.fail("an output is left or right");
            const int channel = w[1] == "left" ? 0 : 1;
            // A later output statement for the same channel replaces the earlier one.
            patch.output[channel] = pinRef(w[2], error);
            patch.outputLine[channel] = lineNumber;
        } else {
            error.fail("\"" + keyword + "\" is not a patch statement");
        }
    }
    // Appended only after every line is read, so voice modules come first in the order listed.
    patch.modules.insert(patch.modules.end(), busModules.begin(), busModules.end());
    // Line numbers start at 1, so an outputLine of 0 means that channel's output statement never
    // appeared.
    if (patch.outputLine[0] == 0 || patch.outputLine[1] == 0)
        throw std::runtime_error("The patch \"" + sourceName + "\" names no left and right output.");
    return patch;
}

PatchDescription PatchDescription::load(const std::string& path)
{
    // Binary mode keeps any '\r' in the text. words() treats it as a blank, so files with CRLF
    // line ends still parse.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("The patch file \"" + path + "\" could not be opened.");
    std::ostringstream text;
    text << file.rdbuf();
    return parse(text.str(), path);
}

}  // namespace gmpi_host
