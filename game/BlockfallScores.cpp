#include "game/BlockfallScores.h"

#include "game/BlockfallOnline.h"
#include "game/BlockfallRun.h"
#include "presets/FileServices.h"
#include "presets/PresetLibraryCore.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace ov25 {

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t maxPoints = 2000000000;
constexpr std::int32_t maxLevel = 99999;
constexpr std::int32_t maxFrames = 216000;
constexpr std::size_t maxRunIdBytes = 80;
constexpr std::size_t dateBytes = 10;
constexpr std::size_t maxEntriesRead = 101;
// Most files set aside beside the ranking file (".bak" to ".bak-1000").
constexpr int maxSetAside = 1000;

const char* const defaultNick = "PLAYER";

// Best first: by difficulty, then more points, higher level, fewer frames.
bool ranksBefore(const BlockfallScore& a, const BlockfallScore& b)
{
    if (a.difficulty != b.difficulty)
        return a.difficulty < b.difficulty;
    if (a.points != b.points)
        return a.points > b.points;
    if (a.level != b.level)
        return a.level > b.level;
    return a.frames < b.frames;
}

void sortAndTrim(std::vector<BlockfallScore>& items)
{
    std::stable_sort(items.begin(), items.end(), ranksBefore);
    std::vector<BlockfallScore> kept;
    int inDifficulty = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        inDifficulty = i > 0 && items[i].difficulty == items[i - 1].difficulty ? inDifficulty + 1 : 0;
        if (inDifficulty < BlockfallScores::perDifficulty)
            kept.push_back(std::move(items[i]));
    }
    items = std::move(kept);
}

const char* text(const tinyxml2::XMLElement& element, const char* name)
{
    const char* value = element.Attribute(name);
    return value ? value : "";
}

// An integer attribute as the file stores it: decimal digits, a minus sign
// allowed, blanks around them ignored. Missing text, anything else and values
// beyond 32 bits give `missing`, so that a number too large for the field can
// never wrap round into a valid-looking one.
std::int32_t integer(const tinyxml2::XMLElement& element, const char* name, std::int32_t missing)
{
    const char* value = element.Attribute(name);
    if (!value)
        return missing;
    std::string_view digits(value);
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = digits.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return missing;
    digits = digits.substr(first, digits.find_last_not_of(blanks) - first + 1);
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return error == std::errc() && end == digits.data() + digits.size() ? number : missing;
}

// The lock of every read-change-write of the ranking file.
class ChangeLock
{
public:
    explicit ChangeLock(const fs::path& file)
        : lock(file.parent_path() / BlockfallScores::lockFileName, BlockfallScores::lockTimeoutMs)
    {}

private:
    mac::FileLock lock;
};

// What has the ranking file's name when it is not a file, or nullptr.
const char* notAFile(const fs::path& path)
{
    std::error_code error;
    switch (fs::symlink_status(path, error).type()) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a named pipe (FIFO)";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    default: return nullptr;
    }
}

std::string todayUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char date[16] = {};
    if (now == std::time_t(-1) || !::gmtime_r(&now, &parts)
        || std::strftime(date, sizeof date, "%Y-%m-%d", &parts) != dateBytes)
        throw std::runtime_error("The score date is unavailable.");
    return date;
}

}  // namespace

bool BlockfallScore::valid() const noexcept
{
    return date.size() == dateBytes && !run.empty() && run.size() <= maxRunIdBytes && points >= 1 && points <= maxPoints
           && level >= 1 && level <= maxLevel && frames >= 1 && frames <= maxFrames && difficulty >= 0
           && difficulty <= 2;
}

BlockfallScores::BlockfallScores(fs::path file, FirstRead read) : path(std::move(file))
{
    if (read == FirstRead::now)
        reload();
}

void BlockfallScores::reload() { load(); }

BlockfallScores::Loaded BlockfallScores::load()
{
    // Saves only ever leave a file here. Anything else was put in its place
    // by someone else, for reasons of their own: it is named to the player
    // and left where it is, neither opened (opening a FIFO may wait for a writer)
    // nor set aside like a damaged save. The read below still refuses one
    // that takes the name after this look.
    mac::requireSafePath(path);
    if (const char* kind = notAFile(path))
        throw std::runtime_error("The rankings file \"" + path.native() + "\" is " + kind
                                 + ", not a file. Move it elsewhere so that scores can be saved.");
    // Everything is read into locals first: a failure leaves the state as it was.
    const std::optional<std::vector<std::uint8_t>> bytes = mac::readBoundedIfPresent(path, maxFileBytes);
    std::vector<BlockfallScore> readItems;
    std::string readNick = defaultNick;
    bool readSound = true;
    const auto finish = [&](Loaded outcome) {
        sortAndTrim(readItems);
        items = std::move(readItems);
        nick = std::move(readNick);
        sound = readSound;
        return outcome;
    };
    if (!bytes) {
        // A status that cannot be read counts as no file.
        std::error_code statusError;
        return finish(fs::exists(fs::symlink_status(path, statusError)) ? Loaded::unusable : Loaded::absent);
    }

    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(reinterpret_cast<const char*>(bytes->data()), bytes->size()) != tinyxml2::XML_SUCCESS)
        return finish(Loaded::unusable);
    const tinyxml2::XMLElement* root = document.FirstChildElement("Blockfall");
    if (!root || integer(*root, "version", 0) != 1)
        return finish(Loaded::unusable);

    readSound = root->BoolAttribute("sound", true);
    if (const char* value = root->Attribute("nick"))
        readNick = BlockfallOnline::cleanNick(value);

    for (const tinyxml2::XMLElement* element = root->FirstChildElement("Score");
         element && readItems.size() < maxEntriesRead; element = element->NextSiblingElement("Score")) {
        BlockfallScore entry;
        const char* entryNick = element->Attribute("nick");
        entry.nick = entryNick ? BlockfallOnline::cleanNick(entryNick) : defaultNick;
        entry.date = text(*element, "date");
        entry.run = text(*element, "run");
        entry.points = integer(*element, "points", 0);
        entry.level = integer(*element, "level", 0);
        entry.frames = integer(*element, "frames", 0);
        entry.difficulty = integer(*element, "difficulty", -1);
        if (entry.valid())
            readItems.push_back(std::move(entry));
    }
    return finish(Loaded::loaded);
}

void BlockfallScores::reloadForChange()
{
    // Every save writes under the lock held here, so a temporary file of the
    // ranking file found now is one that a save ended outright left behind.
    const fs::path name = path.filename();
    mac::removeInterruptedWrites(path.parent_path(), [&](std::string_view target) { return target == name.native(); });

    if (load() != Loaded::unusable)
        return;
    // A damaged file, or one of a newer edition, is kept aside rather than
    // overwritten by the change: as ".bak", or when an earlier one has that
    // name, as the first free one of ".bak-2", ".bak-3"... The move never
    // replaces a file, so a name taken meanwhile only makes it try the next.
    mac::requireSafePath(path);
    for (int number = 1; number <= maxSetAside; ++number) {
        const fs::path aside(path.native() + ".bak" + (number > 1 ? "-" + std::to_string(number) : std::string()));
        const int error = mac::moveNoReplace(path, aside);
        if (error == 0)
            return;
        if (error == ENOTSUP)
            throw std::runtime_error(
                "The unreadable ranking file could not be set aside, because its folder's file system can neither "
                "rename a file without risk of replacing another nor give a file a second name. It was left "
                "unchanged.");
        if (error != EEXIST)
            break;
    }
    throw std::runtime_error("The unreadable ranking file could not be set aside. It was left unchanged.");
}

void BlockfallScores::write() const
{
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("Blockfall");
    root->SetAttribute("version", 1);
    root->SetAttribute("sound", sound);
    root->SetAttribute("nick", nick.c_str());
    document.InsertEndChild(root);
    for (const BlockfallScore& entry : items) {
        tinyxml2::XMLElement* element = document.NewElement("Score");
        element->SetAttribute("nick", entry.nick.c_str());
        element->SetAttribute("date", entry.date.c_str());
        element->SetAttribute("run", entry.run.c_str());
        element->SetAttribute("points", entry.points);
        element->SetAttribute("level", entry.level);
        element->SetAttribute("frames", entry.frames);
        element->SetAttribute("difficulty", entry.difficulty);
        root->InsertEndChild(element);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    const auto* printed = reinterpret_cast<const std::uint8_t*>(printer.CStr());
    const std::vector<std::uint8_t> bytes(printed, printed + printer.CStrSize() - 1);

    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    PresetLibraryCore::writeAtomic(path, bytes);
}

void BlockfallScores::setSound(bool on)
{
    const ChangeLock lock(path);
    reloadForChange();
    sound = on;
    write();
}

void BlockfallScores::setNick(const std::string& newNick)
{
    const ChangeLock lock(path);
    reloadForChange();
    nick = BlockfallOnline::cleanNick(newNick);
    write();
}

bool BlockfallScores::submit(const BlockfallRun& run, const std::string& runId)
{
    BlockfallScore entry;
    entry.run = runId;
    entry.points = run.model.score;
    entry.level = run.model.lines / 10 + 1;
    entry.frames = static_cast<std::int32_t>(std::min<std::uint32_t>(run.frames, INT32_MAX));
    entry.difficulty = run.model.difficulty;
    entry.date = "0000-00-00";  // a placeholder of the right length for the range check
    if (!run.model.over || !entry.valid())
        throw std::runtime_error("Finish a game with points before saving a score.");

    const ChangeLock lock(path);
    const std::string ownNick = nick;
    reloadForChange();
    nick = ownNick;

    entry.nick = nick;
    entry.date = todayUtc();
    const auto same = std::find_if(items.begin(), items.end(), [&](const BlockfallScore& e) { return e.run == runId; });
    if (same != items.end())
        *same = entry;
    else
        items.push_back(entry);
    sortAndTrim(items);
    write();
    return std::any_of(items.begin(), items.end(), [&](const BlockfallScore& e) { return e.run == runId; });
}

std::vector<BlockfallScore> BlockfallScores::entries(int difficulty) const
{
    std::vector<BlockfallScore> out;
    for (const BlockfallScore& entry : items)
        if (entry.difficulty == difficulty)
            out.push_back(entry);
    return out;
}

std::int32_t BlockfallScores::best(int difficulty) const
{
    for (const BlockfallScore& entry : items)
        if (entry.difficulty == difficulty)
            return entry.points;
    return 0;
}

void BlockfallScores::writeLegacyBest(const fs::path& file, std::int32_t points)
{
    const std::string digits = std::to_string(std::clamp(points, 0, maxPoints));
    PresetLibraryCore::writeAtomic(file, std::vector<std::uint8_t>(digits.begin(), digits.end()));
}

std::optional<std::int32_t> BlockfallScores::readLegacyBest(const fs::path& file)
{
    try {
        const std::optional<std::vector<std::uint8_t>> bytes = mac::readBoundedIfPresent(file, 4096);
        if (!bytes)
            return std::nullopt;
        std::istringstream in(std::string(bytes->begin(), bytes->end()));
        long long value = 0;
        if (!(in >> value))
            return std::nullopt;
        return static_cast<std::int32_t>(std::clamp<long long>(value, 0, maxPoints));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace ov25
