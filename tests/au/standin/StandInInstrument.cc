// A small VST3 instrument that stands in for the product instrument the AU shell
// hosts. It is built on the VST3 SDK interfaces alone: one object is component,
// processor and controller at once. It publishes the product's name, class id
// and parameters in the order the shell expects, keeps its state as the preset
// state XML (a 32-bit length, then the text), renders a quiet sine and counts its
// process calls. Build-time definitions make the variants the shell must refuse
// or tolerate:
//   STANDIN_PARAMETERS  number of parameters (default 1006)
//   STANDIN_RENAME      index of a parameter given another name
//   STANDIN_TWO_CLASSES a first class with another name before "Orvane2Daxel"
//   STANDIN_NO_EDITOR   no editor view
//   STANDIN_AUX_OUTPUT  a second, auxiliary stereo output after the main one
#include "au/ParameterContracts.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef STANDIN_PARAMETERS
// The default count of 1006 applies when no build-time definition sets one.
#define STANDIN_PARAMETERS 1006
#endif

using namespace Steinberg;

namespace Steinberg {
// The IPlugView interface id is defined in this module, because the view's queryInterface compares
// against IPlugView::iid.
DEF_CLASS_IID(IPlugView)
}

namespace {

// The process counter is shared by every instance and read through orvane2StandInProcessCalls.
std::atomic<long long> processCalls{0};
// The constructor raises this count and the destructor lowers it, so tests can see whether the
// host released every instance.
std::atomic<int> liveInstances{0};

// The count sizes the value and default vectors and bounds every id check below.
constexpr int parameterCount = STANDIN_PARAMETERS;
#ifdef STANDIN_AUX_OUTPUT
// With STANDIN_AUX_OUTPUT there are two output buses. getBusCount, getBusInfo, setBusArrangements
// and getBusArrangement all follow this count.
constexpr int32 audioOutputBuses = 2;
#else
constexpr int32 audioOutputBuses = 1;
#endif
// createInstance accepts this class id or otherClass and builds the same instrument for either.
const FUID productClass(0x3D783824, 0x381B5920, 0x9ABFB73B, 0x78C247A0);
const FUID otherClass(0x11111111, 0x22222222, 0x33333333, 0x44444444);

// Rows inside the contract table take the contract's name; rows past it are called "EXTRA n", so
// index 1005 past a shorter table gives "EXTRA 1005". Under STANDIN_RENAME the chosen index gets "
// RENAMED" appended, so its name no longer matches the contract.
std::string parameterName(int index)
{
    std::string name = index < static_cast<int>(vesk::au::parameterContractCount)
                           ? vesk::au::parameterContracts[static_cast<std::size_t>(index)].name
                           : "EXTRA " + std::to_string(index);
#ifdef STANDIN_RENAME
    if (index == STANDIN_RENAME)
        name += " RENAMED";
#endif
    return name;
}

// Parameters beyond the contract table are stored under ids of their own.
int legacyIdOf(int index)
{
    // For index 1005 past the table the id is 2120001005. writeState and readState both use this
    // mapping, so a saved state reads back into the same rows.
    return index < static_cast<int>(vesk::au::parameterContractCount)
               ? vesk::au::parameterContracts[static_cast<std::size_t>(index)].legacyId
               : 2120000000 + index;
}

// The forward declaration is needed because createView returns a StandInView and is defined after
// that class.
class StandInView;

// One reference-counted object serves as component, processor and controller. The host reaches
// each face through queryInterface, and all three share the values vector and the preset-state
// format.
class StandIn : public Vst::IComponent, public Vst::IAudioProcessor, public Vst::IEditController
{
public:
    // Every parameter starts at normalised 0.5, and that is also its default. Index 55 is the
    // exception. The size guard keeps builds with 55 or fewer parameters from writing past the
    // vectors.
    StandIn() : values(parameterCount, 0.5), defaults(parameterCount, 0.5)
    {
        // The MIDI channel row starts at "omni" (-1), position 0.
        if (parameterCount > 55) {
            values[55] = 0.0;
            defaults[55] = 0.0;
        }
        ++liveInstances;
        // latest always points at the most recently built instance; the exported test hooks act on
        // it.
        latest = this;
    }
    virtual ~StandIn()
    {
        --liveInstances;
        // latest is cleared only if it still names this instance, so destroying an older instance
        // leaves a newer one reachable.
        if (latest == this)
            latest = nullptr;
    }

    // An edit made in the instrument's own editor: the host hears of it through
    // the component handler.
    bool editFromEditor(int index, double value)
    {
        // Without a handler, which happens before the host sets one, or for an index outside the
        // table, nothing changes and the hook reports failure.
        if (componentHandler == nullptr || index < 0 || index >= parameterCount)
            return false;
        const auto id = static_cast<Vst::ParamID>(index);
        // The value is stored before the host is told, so a host that reads it back during
        // performEdit sees the new value.
        values[static_cast<std::size_t>(index)] = value;
        // begin, perform, end is the gesture order the VST3 edit protocol defines for a single
        // edit.
        componentHandler->beginEdit(id);
        componentHandler->performEdit(id, value);
        componentHandler->endEdit(id);
        return true;
    }

    static inline StandIn* latest = nullptr;

    // FUnknown
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        // QUERY_INTERFACE adds a reference and returns on a match. Requests for FUnknown and
        // IPluginBase are answered through the IComponent base, so both yield the same pointer.
        QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IComponent)
        QUERY_INTERFACE(iid, obj, IPluginBase::iid, Vst::IComponent)
        QUERY_INTERFACE(iid, obj, Vst::IComponent::iid, Vst::IComponent)
        QUERY_INTERFACE(iid, obj, Vst::IAudioProcessor::iid, Vst::IAudioProcessor)
        QUERY_INTERFACE(iid, obj, Vst::IEditController::iid, Vst::IEditController)
        *obj = nullptr;
        // On no match, obj is cleared before kNoInterface is returned.
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override
    {
        // The object deletes itself when the last reference goes; refs starts at 1 for the
        // creator.
        const uint32 left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    // IPluginBase
    tresult PLUGIN_API initialize(FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override { return kResultOk; }

    // IComponent
    tresult PLUGIN_API getControllerClassId(TUID) override { return kResultFalse; }
    tresult PLUGIN_API setIoMode(Vst::IoMode) override { return kResultOk; }
    // The instrument has one event input and one stereo main output, plus the aux output if
    // enabled; every other kind and direction counts zero.
    int32 PLUGIN_API getBusCount(Vst::MediaType type, Vst::BusDirection dir) override
    {
        if (type == Vst::kAudio && dir == Vst::kOutput)
            return audioOutputBuses;
        if (type == Vst::kEvent && dir == Vst::kInput)
            return 1;
        return 0;
    }
    tresult PLUGIN_API getBusInfo(Vst::MediaType type, Vst::BusDirection dir, int32 index, Vst::BusInfo& bus) override
    {
        // The index is checked against getBusCount, so the aux bus exists only in the
        // STANDIN_AUX_OUTPUT build.
        if (index < 0 || index >= getBusCount(type, dir))
            return kInvalidArgument;
        bus = {};
        bus.mediaType = type;
        bus.direction = dir;
        // Audio buses are stereo; the event bus reports 16 channels.
        bus.channelCount = type == Vst::kAudio ? 2 : 16;
        // The event bus is named "MIDI", audio bus 0 "Output" and audio bus 1 "Aux".
        UString(bus.name, 128).assign(USTRING(type != Vst::kAudio ? "MIDI" : index == 0 ? "Output" : "Aux"));
        bus.busType = index == 0 ? Vst::kMain : Vst::kAux;
        bus.flags = Vst::BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo(Vst::RoutingInfo&, Vst::RoutingInfo&) override { return kResultFalse; }
    tresult PLUGIN_API activateBus(Vst::MediaType, Vst::BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive(TBool) override { return kResultOk; }
    // The component's and the controller's state are one: the preset state.
    tresult PLUGIN_API setState(IBStream* state) override { return readState(state); }
    tresult PLUGIN_API getState(IBStream* state) override { return writeState(state); }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(Vst::SpeakerArrangement*, int32 numIns, Vst::SpeakerArrangement* outs,
                                          int32 numOuts) override
    {
        // Only an arrangement with no inputs and exactly audioOutputBuses stereo outputs is
        // accepted; anything else is refused whole.
        if (numIns != 0 || numOuts != audioOutputBuses)
            return kResultFalse;
        for (int32 i = 0; i < numOuts; ++i)
            if (outs[i] != Vst::SpeakerArr::kStereo)
                return kResultFalse;
        return kResultTrue;
    }
    tresult PLUGIN_API getBusArrangement(Vst::BusDirection dir, int32 index, Vst::SpeakerArrangement& arr) override
    {
        if (dir != Vst::kOutput || index < 0 || index >= audioOutputBuses)
            return kInvalidArgument;
        arr = Vst::SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult PLUGIN_API canProcessSampleSize(int32 size) override
    {
        // Only 32-bit float is accepted; process checks the sample size again before rendering.
        return size == Vst::kSample32 ? kResultTrue : kResultFalse;
    }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing(Vst::ProcessSetup& setup) override
    {
        // A rate of zero or below falls back to 48000, so the phase step in process never divides
        // by zero.
        sampleRate = setup.sampleRate > 0 ? setup.sampleRate : 48000.0;
        return kResultOk;
    }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    tresult PLUGIN_API process(Vst::ProcessData& data) override
    {
        // The call is counted before any check, so blocks without outputs are counted too.
        ++processCalls;
        if (auto* changes = data.inputParameterChanges) {
            for (int32 i = 0; i < changes->getParameterCount(); ++i) {
                auto* queue = changes->getParameterData(i);
                // A null queue counts as having no points.
                const int32 points = queue != nullptr ? queue->getPointCount() : 0;
                int32 offset = 0;
                Vst::ParamValue value = 0;
                // Only the last point of each queue is applied, for the whole block. With points
                // at offset 0 (0.2) and offset 100 (0.7), the value becomes 0.7.
                if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk) {
                    const auto id = queue->getParameterId();
                    // ParamID is unsigned, so this single bound rejects every id outside the
                    // table.
                    if (id < static_cast<Vst::ParamID>(parameterCount))
                        values[id] = value;
                }
            }
        }
        // Rendering happens only with at least one output carrying channels and a 32-bit layout.
        if (data.numOutputs > 0 && data.outputs[0].numChannels > 0 && data.symbolicSampleSize == Vst::kSample32) {
            // For a 220 Hz sine at 48000 Hz the step is 2π × 220 / 48000 ≈ 0.0288 radians per
            // sample.
            const double step = 2.0 * 3.14159265358979 * 220.0 / sampleRate;
            for (int32 s = 0; s < data.numSamples; ++s) {
                const float sample = static_cast<float>(0.05 * std::sin(phase));
                phase += step;
                // The same sample goes to every channel of every output bus, aux included.
                for (int32 b = 0; b < data.numOutputs; ++b)
                    for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                        data.outputs[b].channelBuffers32[c][s] = sample;
            }
            // The phase is wrapped once per block so it stays below 2π instead of growing without
            // bound.
            phase = std::fmod(phase, 2.0 * 3.14159265358979);
        }
        return kResultOk;
    }
    uint32 PLUGIN_API getTailSamples() override { return 0; }

    // IEditController
    tresult PLUGIN_API setComponentState(IBStream* state) override { return readState(state); }
    int32 PLUGIN_API getParameterCount() override { return parameterCount; }
    // The parameter id equals the index, and title and short title are both the parameter's name.
    tresult PLUGIN_API getParameterInfo(int32 index, Vst::ParameterInfo& info) override
    {
        if (index < 0 || index >= parameterCount)
            return kInvalidArgument;
        info = {};
        info.id = static_cast<Vst::ParamID>(index);
        UString(info.title, 128).fromAscii(parameterName(index).c_str());
        UString(info.shortTitle, 128).fromAscii(parameterName(index).c_str());
        // Index 55, the MIDI channel, has 16 steps, that is 17 positions; every other parameter is
        // continuous.
        info.stepCount = index == 55 ? 16 : 0;
        info.defaultNormalizedValue = defaults[static_cast<std::size_t>(index)];
        info.flags = Vst::ParameterInfo::kCanAutomate;
        return kResultOk;
    }
    // The plain value is printed with four decimals. On a 0..100 range, normalised 0.25 gives
    // "25.0000".
    tresult PLUGIN_API getParamStringByValue(Vst::ParamID id, Vst::ParamValue value, Vst::String128 text) override
    {
        if (id >= static_cast<Vst::ParamID>(parameterCount))
            return kInvalidArgument;
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.4f", rawOf(static_cast<int>(id), value));
        UString(text, 128).fromAscii(buffer);
        return kResultOk;
    }
    // The leading number of the text is read as a plain value and mapped back to 0..1 with
    // clamping. On a 0..100 range "50" gives 0.5 and "150" gives 1; an empty range gives 0.
    tresult PLUGIN_API getParamValueByString(Vst::ParamID id, Vst::TChar* text, Vst::ParamValue& value) override
    {
        if (id >= static_cast<Vst::ParamID>(parameterCount))
            return kInvalidArgument;
        char buffer[128] = {};
        UString(text, 128).toAscii(buffer, sizeof buffer);
        double raw = 0;
        // When no number can be read, the call fails and value is left as it was.
        if (std::sscanf(buffer, "%lf", &raw) != 1)
            return kResultFalse;
        const auto [minimum, maximum] = rangeOf(static_cast<int>(id));
        value = maximum > minimum ? std::clamp((raw - minimum) / (maximum - minimum), 0.0, 1.0) : 0.0;
        return kResultOk;
    }
    // Ids outside the contract table use the 0..1 fallback range, so their value comes back
    // unchanged.
    Vst::ParamValue PLUGIN_API normalizedParamToPlain(Vst::ParamID id, Vst::ParamValue value) override
    {
        return rawOf(static_cast<int>(id), value);
    }
    Vst::ParamValue PLUGIN_API plainParamToNormalized(Vst::ParamID id, Vst::ParamValue plain) override
    {
        // This is the exact inverse of rawOf and, unlike getParamValueByString, it does not clamp.
        const auto [minimum, maximum] = rangeOf(static_cast<int>(id));
        return maximum > minimum ? (plain - minimum) / (maximum - minimum) : 0.0;
    }
    Vst::ParamValue PLUGIN_API getParamNormalized(Vst::ParamID id) override
    {
        return id < static_cast<Vst::ParamID>(parameterCount) ? values[id] : 0.0;
    }
    // Any value is stored as given; only the id is checked.
    tresult PLUGIN_API setParamNormalized(Vst::ParamID id, Vst::ParamValue value) override
    {
        if (id >= static_cast<Vst::ParamID>(parameterCount))
            return kInvalidArgument;
        values[id] = value;
        return kResultOk;
    }
    tresult PLUGIN_API setComponentHandler(Vst::IComponentHandler* handler) override
    {
        // editFromEditor reports edits through this handler; until it is set, edits from the test
        // hook are refused.
        componentHandler = handler;
        return kResultOk;
    }
    IPlugView* PLUGIN_API createView(FIDString name) override;

private:
    // The range comes from the contract row for indices in the table, and is 0..1 otherwise.
    static std::pair<double, double> rangeOf(int index)
    {
        if (index >= 0 && index < static_cast<int>(vesk::au::parameterContractCount)) {
            const auto& row = vesk::au::parameterContracts[static_cast<std::size_t>(index)];
            return {row.minimum, row.maximum};
        }
        return {0.0, 1.0};
    }
    // The map is linear: on -24..24, normalised 0.25 gives -24 + 0.25 × 48 = -12.
    static double rawOf(int index, double normalized)
    {
        const auto [minimum, maximum] = rangeOf(index);
        return minimum + normalized * (maximum - minimum);
    }

    // The stream gets an int32 length in the host's byte order, then the XML text with no
    // terminator. Each row is written under its legacy id with its plain value, printed with %.17g
    // so a double reads back unchanged.
    tresult writeState(IBStream* stream)
    {
        if (stream == nullptr)
            return kInvalidArgument;
        std::string xml = "<Preset pluginId=\"4F563235\" name=\"Stand-in\" category=\"User\">\n";
        char line[160];
        for (int i = 0; i < parameterCount; ++i) {
            const double v = values[static_cast<std::size_t>(i)];
            if (i == 55) {
                // The MIDI channel parameter stores -1..15 on a 17-position grid.
                const int k = static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 16.0));
                std::snprintf(line, sizeof line, "  <Param id=\"%d\" val=\"%d\"/>\n", legacyIdOf(i), k - 1);
            } else {
                std::snprintf(line, sizeof line, "  <Param id=\"%d\" val=\"%.17g\"/>\n", legacyIdOf(i), rawOf(i, v));
            }
            xml += line;
        }
        xml += "</Preset>\n";
        const int32 length = static_cast<int32>(xml.size());
        int32 written = 0;
        // Both writes must complete in full; a short write fails the whole save.
        if (stream->write(const_cast<int32*>(&length), 4, &written) != kResultOk || written != 4)
            return kResultFalse;
        if (stream->write(xml.data(), length, &written) != kResultOk || written != length)
            return kResultFalse;
        return kResultOk;
    }

    // The length must be between 1 and 16 MiB before anything is allocated, and the text must
    // arrive in full and parse with a Preset root.
    tresult readState(IBStream* stream)
    {
        if (stream == nullptr)
            return kInvalidArgument;
        int32 length = 0;
        int32 got = 0;
        if (stream->read(&length, 4, &got) != kResultOk || got != 4 || length <= 0 || length > (1 << 24))
            return kResultFalse;
        std::string xml(static_cast<std::size_t>(length), '\0');
        if (stream->read(xml.data(), length, &got) != kResultOk || got != length)
            return kResultFalse;
        tinyxml2::XMLDocument document;
        if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
            return kResultFalse;
        const auto* preset = document.FirstChildElement("Preset");
        if (preset == nullptr)
            return kResultFalse;
        // Each Param is matched to a row by a linear search over legacy ids. Unknown ids are
        // skipped, and rows absent from the XML keep their current values.
        for (const auto* p = preset->FirstChildElement("Param"); p != nullptr; p = p->NextSiblingElement("Param")) {
            const int id = p->IntAttribute("id", 0);
            // A missing or unreadable val falls back to NaN and that Param is skipped.
            const double val = p->DoubleAttribute("val", std::nan(""));
            if (!std::isfinite(val))
                continue;
            for (int i = 0; i < parameterCount; ++i) {
                if (legacyIdOf(i) != id)
                    continue;
                if (i == 55) {
                    // This undoes the write above: val -1 → 0, 7 → 0.5, 15 → 1, and values beyond
                    // the grid clamp to the ends.
                    values[55] = std::clamp((val + 1.0) / 16.0, 0.0, 1.0);
                } else {
                    const auto [minimum, maximum] = rangeOf(i);
                    // Plain values outside the contract range clamp to 0 or 1 rather than being
                    // refused.
                    values[static_cast<std::size_t>(i)] = std::clamp((val - minimum) / (maximum - minimum), 0.0, 1.0);
                }
                // Only the first row with a matching legacy id takes the value.
                break;
            }
        }
        return kResultOk;
    }

    // The first reference belongs to whoever created the object; createInstance gives it up after
    // queryInterface.
    std::atomic<uint32> refs{1};
    std::vector<double> values;
    std::vector<double> defaults;
    double sampleRate = 48000.0;
    // The sine's phase carries over from block to block, so consecutive blocks join without a
    // jump.
    double phase = 0.0;
    Vst::IComponentHandler* componentHandler = nullptr;
};

// The editor: an empty view that accepts any X11 parent and can ask its frame
// for a new size.
class StandInView : public IPlugView
{
public:
    virtual ~StandInView() = default;
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IPlugView)
        QUERY_INTERFACE(iid, obj, IPlugView::iid, IPlugView)
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    // current is cleared before deletion, so the resize hook never reaches a destroyed view.
    uint32 PLUGIN_API release() override
    {
        const uint32 left = --refs;
        if (left == 0) {
            if (current == this)
                current = nullptr;
            delete this;
        }
        return left;
    }
    tresult PLUGIN_API isPlatformTypeSupported(FIDString type) override
    {
        // Only the X11 embed-window platform type is offered.
        return std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
    }
    tresult PLUGIN_API attached(void*, FIDString) override
    {
        // The parent handle is ignored; attaching only makes this the view the resize hook drives.
        current = this;
        return kResultOk;
    }
    tresult PLUGIN_API removed() override
    {
        if (current == this)
            current = nullptr;
        return kResultOk;
    }
    tresult PLUGIN_API onWheel(float) override { return kResultFalse; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult PLUGIN_API getSize(ViewRect* size) override
    {
        // getSize reports the last size given through onSize, 640 × 480 at first.
        if (size == nullptr)
            return kInvalidArgument;
        *size = rect;
        return kResultOk;
    }
    tresult PLUGIN_API onSize(ViewRect* newSize) override
    {
        // Any size is stored as given, and canResize and checkSizeConstraint accept every size.
        if (newSize != nullptr)
            rect = *newSize;
        return kResultOk;
    }
    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame(IPlugFrame* newFrame) override
    {
        frame = newFrame;
        return kResultOk;
    }
    tresult PLUGIN_API canResize() override { return kResultTrue; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect*) override { return kResultTrue; }

    // The frame is asked to resize the view. The hook fails before setFrame or when the frame
    // refuses. rect changes only if onSize is called later.
    bool requestSize(int width, int height)
    {
        if (frame == nullptr)
            return false;
        ViewRect wanted(0, 0, width, height);
        return frame->resizeView(this, &wanted) == kResultOk;
    }

    static inline StandInView* current = nullptr;

private:
    std::atomic<uint32> refs{1};
    ViewRect rect{0, 0, 640, 480};
    IPlugFrame* frame = nullptr;
};

// Only the editor view type gets a view, and the STANDIN_NO_EDITOR build offers none at all.
IPlugView* PLUGIN_API StandIn::createView(FIDString name)
{
#ifdef STANDIN_NO_EDITOR
    (void)name;
    return nullptr;
#else
    if (name == nullptr || std::strcmp(name, Vst::ViewType::kEditor) != 0)
        return nullptr;
    // The new view starts with one reference, which passes to the caller.
    return new StandInView();
#endif
}

// The factory lives in a function-local static. addRef and release are fixed at 1, so it is never
// deleted.
class Factory : public IPluginFactory
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IPluginFactory)
        QUERY_INTERFACE(iid, obj, IPluginFactory::iid, IPluginFactory)
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override
    {
        if (info == nullptr)
            return kInvalidArgument;
        *info = PFactoryInfo("Vesk", "", "", PFactoryInfo::kUnicode);
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override
    {
#ifdef STANDIN_TWO_CLASSES
        // Two classes are listed only in the STANDIN_TWO_CLASSES build, with the product class
        // second.
        return 2;
#else
        return 1;
#endif
    }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override
    {
        // The index is bounded by countClasses, so index 1 exists only in the two-class build.
        if (info == nullptr || index < 0 || index >= countClasses())
            return kInvalidArgument;
#ifdef STANDIN_TWO_CLASSES
        if (index == 0) {
            *info = PClassInfo(otherClass, PClassInfo::kManyInstances, kVstAudioEffectClass, "Other Synth");
            return kResultOk;
        }
        *info = PClassInfo(productClass, PClassInfo::kManyInstances, kVstAudioEffectClass, "Orvane2Daxel");
#else
        *info = PClassInfo(productClass, PClassInfo::kManyInstances, kVstAudioEffectClass, "Orvane2+");
#endif
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override
    {
        *obj = nullptr;
        // cid is read as a 16-byte class id.
        FUID wanted = FUID::fromTUID(*reinterpret_cast<const TUID*>(cid));
        // Any class id other than the two known ones is refused with obj left null.
        if (wanted != productClass && wanted != otherClass)
            return kResultFalse;
        auto* instance = new StandIn();
        // On a match queryInterface adds a reference, and release then drops the creation
        // reference. On success the caller holds the only reference; on failure the instance
        // deletes itself here.
        const tresult result = instance->queryInterface(iid, obj);
        instance->release();
        return result;
    }
};

}  // namespace

extern "C"
{

    __attribute__((visibility("default"))) IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        static Factory factory;
        return &factory;
    }

    __attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
    __attribute__((visibility("default"))) bool ModuleExit() { return true; }

    // For the tests: how often the instrument has processed a block, how many
    // instances live, and a way to resize the open editor as the instrument would.
    __attribute__((visibility("default"))) long long orvane2StandInProcessCalls() { return processCalls.load(); }
    __attribute__((visibility("default"))) int orvane2StandInLiveInstances() { return liveInstances.load(); }
    // The edit goes to the most recently built instance only, and fails when none is alive or the
    // edit is refused.
    __attribute__((visibility("default"))) bool orvane2StandInEdit(int index, double value)
    {
        return StandIn::latest != nullptr && StandIn::latest->editFromEditor(index, value);
    }
    __attribute__((visibility("default"))) bool orvane2StandInResizeEditor(int width, int height)
    {
        // The resize acts only on a view that is currently attached.
        return StandInView::current != nullptr && StandInView::current->requestSize(width, height);
    }
}
