// A saved preset reaches the disk before it takes the old file's name: the
// store's system calls, recorded in order, show each temporary file written,
// then synced, then renamed over its target, then the folder synced so that
// the rename itself lasts. Without the file's sync a power cut after the
// rename can leave an empty or partial preset under the old name.

#include "presets/FactoryBank.h"
#include "presets/PresetLibraryCore.h"
#include "presets/PresetSchema.h"
#include "tests/presetstore/PresetFiles.h"
#include "tests/presetstore/SystemCallLog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace presetfiles;
namespace fs = std::filesystem;

namespace {

// Index of the first call at or after `from` with this name and path, or the
// size when there is none.
std::size_t find(const std::vector<systemcalls::Call>& calls, std::size_t from, const std::string& name,
                 const std::string& path)
{
    while (from < calls.size() && (calls[from].name != name || calls[from].path != path))
        ++from;
    return from;
}

std::string listing(const std::vector<systemcalls::Call>& calls)
{
    std::string text;
    for (const systemcalls::Call& call : calls)
        text += call.name + " " + call.path + (call.to.empty() ? "" : " -> " + call.to) + "\n";
    return text;
}

}  // namespace

TEST(StoreSaveOrder, EachFileIsSyncedBeforeItReplacesTheOldOneAndTheFolderAfter)
{
    TempDir temp;
    const fs::path root = temp.path / "Presets";
    const ov25::PresetSchema schema = ov25::makePresetSchema();
    ov25::PresetLibraryCore core(root, ov25::makePresetSchema(), {});

    std::vector<systemcalls::Call> calls;
    std::string id;
    {
        const systemcalls::Recording recording;
        // A new preset, then the same one again: its backup and its new content.
        id = core.save(defaultSnapshot(schema, "Kept"), "").id;
        core.save(core.load(id), id);
        calls = recording.calls();
    }
    SCOPED_TRACE(listing(calls));

    std::multiset<std::string> targets;
    for (std::size_t at = 0; at < calls.size(); ++at) {
        const systemcalls::Call& rename = calls[at];
        if (rename.name != "rename")
            continue;
        targets.insert(rename.to);
        SCOPED_TRACE(rename.path + " -> " + rename.to);
        std::size_t lastWrite = calls.size();
        for (std::size_t w = find(calls, 0, "write", rename.path); w < at; w = find(calls, w + 1, "write", rename.path))
            lastWrite = w;
        ASSERT_LT(lastWrite, at) << "nothing was written to it";
        EXPECT_LT(find(calls, lastWrite, "fsync", rename.path), at) << "renamed before its last write was synced";
        EXPECT_LT(find(calls, at, "fsync", fs::path(rename.to).parent_path().native()), calls.size())
            << "the folder is not synced after the rename";
    }
    const std::string file = core.userFile(id).native();
    EXPECT_EQ(targets, (std::multiset<std::string>{file, file, file + ".bak"}));
}
