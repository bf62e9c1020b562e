#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ov25 {

// How one control travels through a preset file: one row per control of
// `ov25::controls`, in the same order and with the same id, key, name and
// default.
struct ParameterSpec
{
    std::int32_t panelIndex;  // the control id, 1..644
    std::int32_t paramId;     // the Param id in the state XML and the snapshot key: the control key
    const char* name;
    std::uint8_t integer;   // stored as a whole number; no row of this instrument has it
    std::uint8_t optional;  // a file may lack it: the rows the current edition added (panel index >= 500)
    float defaultValue;     // taken when an optional row is missing from a file
};

struct PresetSchema
{
    std::vector<ParameterSpec> rows;
    // A complete preset file holding the initial sound: the base of every
    // preset file written from scratch.
    std::vector<std::uint8_t> templatePreset;
};

// One sound. A complete snapshot holds exactly the schema's Param ids.
struct Snapshot
{
    std::string name;
    std::map<std::int32_t, float> values;
    // The preset file the sound came from, or empty. Encoding rewrites it
    // instead of the template, so its other chunks and Params survive a save.
    std::vector<std::uint8_t> state;
};

// One row of the preset list. Ids: "factory:init", "factory:" + 32 lower-case
// hexadecimal digits, or 32 lower-case hexadecimal digits for a user preset
// (also the stem of its file name).
struct LibraryEntry
{
    std::string id;
    std::string name;
    bool factory = false;
    std::string category;  // "User" for a user preset
};

struct FactoryPreset
{
    std::string id;
    std::string category;
    Snapshot snapshot;  // its state stays empty until the library encodes it
};

// The schema of this instrument's presets, built afresh on every call.
PresetSchema makePresetSchema();

}  // namespace ov25
