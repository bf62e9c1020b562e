// The AU shell's processor: it hosts the product's VST3 instrument from inside
// its own bundle, mirrors the instrument's first 1006 parameters under the AU
// identities of the older AU build, and saves and restores AU states.
#include "au/NativeInterfaces.h"
#include "au/ParameterContracts.h"
#include "au/Shell.h"

#include <tinyxml2.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vesk::au {

namespace {

// The largest state in bytes, 2^24, that any restore will look at.
constexpr std::size_t stateLimit = 16777216;
// A legacy text of n bytes becomes a preset file of n + 80 bytes: a 52-byte header before the
// text, then 28 bytes after it for the "List" tag, the entry count and one 20-byte "Comp" entry.
constexpr std::size_t legacyFileOverhead = 80;
// Compared, after upper-casing, with the 32 characters at offset 8 of a preset file; the same
// characters are written there when a legacy file is built.
constexpr const char* instrumentClassId = "3D783824381B59209ABFB73B78C247A0";
// Compared with the upper-cased "pluginId" attribute of a "Preset" root.
constexpr const char* instrumentPluginId = "4F563235";
// The rate and block size the instrument is created with, in use until the host's prepareToPlay
// supplies its own.
constexpr double instrumentSampleRate = 48000.0;
constexpr int instrumentBlockSize = 256;
// Count, then one (nativeId, value) record per mirrored parameter.
constexpr std::size_t snapshotBytes = 4 + 8 * parameterContractCount;

// Little-endian: byte 0 is the lowest. Example: bytes 01 00 00 00 read as 1.
std::int32_t readInt32(const std::uint8_t* at)
{
    std::uint32_t v = std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16)
                      | (std::uint32_t(at[3]) << 24);
    return static_cast<std::int32_t>(v);
}

std::int64_t readInt64(const std::uint8_t* at)
{
    std::uint64_t v = 0;
    // Built from the highest byte (index 7) down, so the result is little-endian like readInt32.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | at[i];
    return static_cast<std::int64_t>(v);
}

void writeInt32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void writeInt64(std::uint8_t* at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// JUCE's XML parser descends one call per nesting level and knows no limit, so
// a saved state of a few hundred kilobytes of nested elements would overflow the
// restoring thread's stack and take the host down. A text is handed to it only
// when tinyxml2, which stops at a nesting depth of 100, reads it as well-formed
// XML with the same structure: no document type (whose entities JUCE would
// expand into elements) and no entity beyond the predefined and numeric ones
// (JUCE reads an unknown one up to the next ';', across tags).
bool boundedXml(std::string_view text)
{
    // Any document type declaration is refused outright, before the entity scan.
    if (text.find("<!DOCTYPE") != std::string_view::npos)
        return false;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const auto isHexDigit = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // Each '&' must begin one of the references allowed below; otherwise the whole text is
    // refused.
    for (auto at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
        const auto rest = text.substr(at + 1);
        const auto named = [&](std::string_view name) {
            return rest.size() >= name.size() && std::equal(name.begin(), name.end(), rest.begin(), [](char a, char b) {
                       return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
                   });
        };
        // The five predefined entities are matched without regard to case.
        if (named("amp;") || named("quot;") || named("apos;") || named("lt;") || named("gt;"))
            continue;
        const bool hex = rest.size() > 1 && rest[0] == '#' && (rest[1] == 'x' || rest[1] == 'X');
        const std::size_t first = hex ? 2 : 1;
        // After the predefined names, only a numeric reference "&#...;" is still allowed; "&foo;"
        // is refused here.
        if (rest.empty() || rest[0] != '#')
            return false;
        std::size_t end = first;
        // One to twelve digits, hexadecimal after "#x" or "#X" and decimal otherwise, followed by
        // ';'. Example: "&#x41;" passes, while "&#;" and "&#12" at the end of the text fail.
        while (end < rest.size() && end - first < 12 && (hex ? isHexDigit(rest[end]) : isDigit(rest[end])))
            ++end;
        if (end == first || end >= rest.size() || rest[end] != ';')
            return false;
    }
    tinyxml2::XMLDocument document;
    // Passing the scan is not enough; tinyxml2 must also parse the whole text without error.
    return document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
}

std::unique_ptr<juce::XmlElement> parseXml(const char* text, std::size_t length)
{
    // JUCE sees the text only when it has passed boundedXml; otherwise the result is null, just as
    // for malformed XML.
    if (!boundedXml(std::string_view(text, length)))
        return nullptr;
    return juce::XmlDocument::parse(juce::String::fromUTF8(text, static_cast<int>(length)));
}

// JUCE's XML blob form (a magic number, the text length, the text), read as
// getXmlFromBinary reads it once its text has passed the check above.
std::unique_ptr<juce::XmlElement> xmlFromBlob(const void* data, std::size_t size)
{
    constexpr std::int32_t blobMagic = 0x21324356;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // At least one byte of text must follow the 8-byte header of magic number and length.
    if (size <= 8 || readInt32(bytes) != blobMagic)
        return nullptr;
    const std::int32_t length = readInt32(bytes + 4);
    if (length <= 0)
        return nullptr;
    // The declared length is cut to the bytes actually present: with 100 bytes and a length of
    // 500, 92 bytes are parsed.
    return parseXml(reinterpret_cast<const char*>(bytes + 8), std::min(size - 8, static_cast<std::size_t>(length)));
}

bool isPresetOfInstrument(const juce::XmlElement* root)
{
    // The pluginId comparison ignores case, because the attribute is upper-cased first.
    return root != nullptr && root->hasTagName("Preset")
           && root->getStringAttribute("pluginId").toUpperCase() == instrumentPluginId;
}

// The text of one of JUCE's base64 blocks ("<byte count>.<characters>") that
// holds at most limit bytes and is exactly as long as its count says.
bool validEncodedBlock(const juce::String& text, std::size_t limit)
{
    // Walked as UTF-8 bytes: every character the block may hold is ASCII, and a
    // byte of any other character fails the digit or alphabet test just as the
    // character would.
    const std::string_view bytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto dot = bytes.find('.');
    // The count takes 1 to 8 digits, so it stays at most 99,999,999 and cannot overflow.
    if (dot == std::string_view::npos || dot < 1 || dot > 8)
        return false;
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < dot; ++i) {
        const char c = bytes[i];
        if (c < '0' || c > '9')
            return false;
        count = count * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The characters after the dot must number exactly ceil(8 * count / 6). Example: the 8052-byte
    // snapshot needs (64416 + 5) / 6 = 10736 characters.
    if (count > limit || bytes.size() != dot + 1 + (8 * count + 5) / 6)
        return false;
    // Built once: the 64 characters JUCE's block encoding uses, '.' and '+' among them, with no
    // '/' or '='.
    static const auto inAlphabet = [] {
        std::array<bool, 256> table{};
        for (const char c : std::string_view(".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"))
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    for (std::size_t i = dot + 1; i < bytes.size(); ++i)
        if (!inAlphabet[static_cast<unsigned char>(bytes[i])])
            return false;
    return true;
}

//==============================================================================
class NativeParameter final : public juce::AudioProcessorParameterWithID,
                              public NativeParameterMetadata,
                              public juce::AudioProcessorParameter::Listener
{
public:
    // The proxy's string ID is "native-au-" followed by the row's AU ID, and its name is the row's
    // name; the hosted parameter is held by reference and never owned.
    NativeParameter(juce::AudioProcessorParameter& hosted, const ParameterContract& row)
        : juce::AudioProcessorParameterWithID(juce::ParameterID("native-au-" + juce::String(row.nativeId), 1),
                                              juce::String::fromUTF8(row.name)),
          hostedParameter(&hosted), contract(row)
    {}

    // Removes the listener if attach registered one; detach may be called again without effect.
    ~NativeParameter() override { detach(); }

    void attach()
    {
        hostedParameter->addListener(this);
        attached = true;
    }

    void detach()
    {
        if (attached) {
            hostedParameter->removeListener(this);
            attached = false;
        }
    }

    juce::AudioProcessorParameter& hosted() const noexcept { return *hostedParameter; }
    const ParameterContract& row() const noexcept { return contract; }

    // Every value and text query is forwarded to the hosted parameter, so the proxy holds no value
    // of its own.
    float getValue() const override { return hostedParameter->getValue(); }
    void setValue(float newValue) override { hostedParameter->setValue(newValue); }
    float getDefaultValue() const override { return hostedParameter->getDefaultValue(); }
    juce::String getLabel() const override { return hostedParameter->getLabel(); }
    int getNumSteps() const override { return hostedParameter->getNumSteps(); }
    bool isDiscrete() const override { return hostedParameter->isDiscrete(); }
    bool isBoolean() const override { return hostedParameter->isBoolean(); }
    juce::String getText(float normalized, int maximumLength) const override
    {
        // A length of 0 or less means "no limit" to the AU wrapper (it asks with
        // 0), but JUCE's hosted VST3 parameter cuts its text to that length and
        // would answer every value-string request with an empty text.
        return hostedParameter->getText(normalized,
                                        maximumLength > 0 ? maximumLength : std::numeric_limits<int>::max());
    }
    float getValueForText(const juce::String& text) const override { return hostedParameter->getValueForText(text); }
    bool isAutomatable() const override { return hostedParameter->isAutomatable(); }
    bool isMetaParameter() const override { return hostedParameter->isMetaParameter(); }

    // These four answers are the row's fixed AU identity, range and unit, which the AU wrapper
    // reads through NativeParameterMetadata.
    std::uint32_t nativeAUIdentifier() const override { return contract.nativeId; }
    float nativeAUMinimum() const override { return contract.minimum; }
    float nativeAUMaximum() const override { return contract.maximum; }
    std::uint32_t nativeAUUnit() const override { return contract.unit; }

    // The normalized value the preset state XML holds for this row (first is
    // the first child element of "Preset").
    std::optional<float> serializedValue(const juce::XmlElement* first) const
    {
        // Returns nothing when the XML has no usable value for this row, and the caller then
        // leaves the parameter as it is.
        const auto val = storedValue(first);
        if (!val)
            return std::nullopt;
        if (contract.valueCount > 0) {
            // The first matching raw value picks an index, which is spread over 0..1. Example: 5
            // values with a match at index 3 give 0.75; no match gives nothing.
            for (std::uint32_t i = 0; i < contract.valueCount; ++i) {
                if (static_cast<double>(contract.values[i]) == *val) {
                    if (contract.valueCount == 1)
                        return 0.0f;
                    return static_cast<float>(i) / static_cast<float>(contract.valueCount - 1);
                }
            }
            return std::nullopt;
        }
        const float span = contract.maximum - contract.minimum;
        if (!(span > 0.0f))
            return 0.0f;
        // Example: min 0, max 100, stored 25 gives 0.25; values outside the range clamp to 0 or 1,
        // and a range that is not positive maps everything to 0.
        const float normalized = static_cast<float>((*val - static_cast<double>(contract.minimum)) / span);
        return std::clamp(normalized, 0.0f, 1.0f);
    }

    // Whether the snapshot value x stands for the value the preset state XML
    // holds for this row, within the rounding of a printed single-precision value.
    bool snapshotMatches(const juce::XmlElement* first, float x) const
    {
        const auto val = storedValue(first);
        if (!val)
            return false;
        if (contract.valueCount > 0) {
            const double last = static_cast<double>(contract.valueCount - 1);
            // The snapshot value is rounded to the nearest index. Example: 5 values and x = 0.74
            // gives 2.96, rounded to index 3, which must equal the stored raw value.
            const double k = std::clamp(std::round(static_cast<double>(x) * last), 0.0, last);
            return *val == static_cast<double>(contract.values[static_cast<std::size_t>(k)]);
        }
        const float span = contract.maximum - contract.minimum;
        const double expected =
            std::fma(static_cast<double>(x), static_cast<double>(span), static_cast<double>(contract.minimum));
        // Tolerance is 6e-6 of the stored value with a floor of 2e-6. Example: stored 100 allows
        // an expected value within 6e-4.
        return std::abs(expected - *val) <= std::max(std::abs(*val) * 6e-6, 2e-6);
    }

    // Changes made on the instrument side reach the proxy's own listeners, and through them the AU
    // host.
    void parameterValueChanged(int, float newValue) override { sendValueChangedMessageToListeners(newValue); }

    // Gesture begins and ends on the hosted parameter are repeated as the proxy's own gestures.
    void parameterGestureChanged(int, bool starting) override
    {
        if (starting)
            beginChangeGesture();
        else
            endChangeGesture();
    }

private:
    // The finite "val" of the first "Param" with this row's legacy id, walking
    // first and its following siblings.
    std::optional<double> storedValue(const juce::XmlElement* first) const
    {
        // Only the first "Param" carrying this row's id counts; when its "val" is missing or not
        // finite the search stops with nothing rather than looking further.
        for (const auto* element = first; element != nullptr; element = element->getNextElement()) {
            if (!element->hasTagName("Param") || element->getIntAttribute("id", 0) != contract.legacyId)
                continue;
            const double val = element->getDoubleAttribute("val", std::numeric_limits<double>::quiet_NaN());
            if (!std::isfinite(val))
                return std::nullopt;
            return val;
        }
        return std::nullopt;
    }

    // The hosted parameter is owned by the instrument, which must outlive this proxy or detach
    // must run first.
    juce::AudioProcessorParameter* hostedParameter;
    ParameterContract contract;
    // True only while a listener is registered on the hosted parameter.
    bool attached = false;
};

//==============================================================================
class Editor final : public juce::AudioProcessorEditor, private juce::ComponentListener
{
public:
    // Throws when the instrument offers no editor; createEditor catches that and returns null.
    Editor(juce::AudioProcessor& owner, juce::AudioPluginInstance& instrument) : juce::AudioProcessorEditor(owner)
    {
        // The shell takes ownership of the editor the instrument creates and deletes it in its
        // destructor.
        hostedEditor.reset(instrument.createEditorIfNeeded());
        if (hostedEditor == nullptr)
            throw std::runtime_error("Orvane2+ native editor is unavailable.");
        addAndMakeVisible(*hostedEditor);
        hostedEditor->addComponentListener(this);
        // The shell starts at the hosted editor's size and follows it through
        // componentMovedOrResized.
        setSize(hostedEditor->getWidth(), hostedEditor->getHeight());
    }

    ~Editor() override
    {
        // The listener comes off before the hosted editor is deleted.
        if (hostedEditor != nullptr)
            hostedEditor->removeComponentListener(this);
        hostedEditor.reset();
    }

    void resized() override
    {
        if (hostedEditor != nullptr)
            hostedEditor->setBounds(getLocalBounds());
    }

private:
    // The shell window follows the size the instrument's editor chooses.
    void componentMovedOrResized(juce::Component& component, bool, bool wasResized) override
    {
        if (wasResized && &component == hostedEditor.get())
            setSize(hostedEditor->getWidth(), hostedEditor->getHeight());
    }

    std::unique_ptr<juce::AudioProcessorEditor> hostedEditor;
};

//==============================================================================
class Processor final : public juce::AudioProcessor, public NativeStateCompatibility
{
public:
    // One stereo output bus that is enabled by default, and no inputs.
    Processor() : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)) {}

    // The proxies are owned by the base AudioProcessor and outlive this destructor body, while the
    // instrument is reset here, so they must stop listening first; their own destructors then find
    // nothing to detach.
    ~Processor() override
    {
        // The proxies go quiet before the parameters they listen to disappear.
        for (auto* parameter : mirrored)
            parameter->detach();
        mirrored.clear();
        instrument.reset();
    }

    void load(const juce::File& path)
    {
        // The VST3 format is the only format added, so it is format index 0 below.
        formatManager.addFormat(new juce::VST3PluginFormat());
        if (!path.isDirectory())
            throw std::runtime_error("The self-contained Orvane2+ AU instrument is missing. Reinstall Orvane2+.");

        juce::OwnedArray<juce::PluginDescription> found;
        formatManager.getFormat(0)->findAllTypesForFile(found, path.getFullPathName());
        juce::String error;
        for (const auto* description : found) {
            // The first description carrying either accepted name is loaded; if none matches,
            // instrument stays null and the error text may be empty.
            if (description->name == "Orvane2+" || description->name == "Orvane2Daxel") {
                instrument =
                    formatManager.createPluginInstance(*description, instrumentSampleRate, instrumentBlockSize, error);
                break;
            }
        }
        if (instrument == nullptr)
            throw std::runtime_error(("Orvane2+ AU could not load its instrument: " + error).toStdString());

        const auto& hostedParameters = instrument->getParameters();
        // The instrument may have more parameters than there are rows; only the first 1006 are
        // mirrored.
        if (hostedParameters.size() < static_cast<int>(parameterContractCount))
            throw std::runtime_error("Orvane2+ AU public parameter count changed.");

        mirrored.reserve(parameterContractCount);
        for (std::size_t j = 0; j < parameterContractCount; ++j) {
            auto* hosted = hostedParameters[static_cast<int>(j)];
            const auto& row = parameterContracts[j];
            // Each position must carry the row's exact name, so a reordered or renamed instrument
            // fails to load instead of mapping AU IDs to the wrong parameter.
            if (hosted->getName(1024) != juce::String::fromUTF8(row.name))
                throw std::runtime_error("Orvane2+ AU parameter order changed.");
            auto parameter = std::make_unique<NativeParameter>(*hosted, row);
            // The listener is attached before the processor takes ownership; mirrored keeps a
            // non-owning pointer to the same object.
            parameter->attach();
            mirrored.push_back(parameter.get());
            addParameter(parameter.release());
        }
    }

    const juce::String getName() const override { return "Orvane2+"; }

    void prepareToPlay(double sampleRate, int blockSize) override
    {
        // Preparation runs under the callback lock, the same lock the restores hold.
        const juce::ScopedLock lock(getCallbackLock());
        instrument->setPlayHead(getPlayHead());
        instrument->enableAllBuses();
        instrument->prepareToPlay(sampleRate, blockSize);
        // The render width is the larger of the instrument's input and output channel counts,
        // auxiliary buses included once all buses are enabled.
        instrumentChannels = std::max(instrument->getTotalNumInputChannels(), instrument->getTotalNumOutputChannels());
        // The buffer is made at least one sample long.
        instrumentBuffer.setSize(instrumentChannels, std::max(1, blockSize));
        setLatencySamples(instrument->getLatencySamples());
        prepared = true;
        // A restore that arrived before preparation is taken in now that the instrument can
        // render.
        commitRestoredState();
    }

    void releaseResources() override
    {
        const juce::ScopedLock lock(getCallbackLock());
        // Cleared first so that a restore arriving while released waits for the next
        // prepareToPlay.
        prepared = false;
        instrument->releaseResources();
    }

    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const juce::ScopedNoDenormals noDenormals;
        instrument->setPlayHead(getPlayHead());
        // A host buffer at least as wide as the instrument is rendered in place.
        if (buffer.getNumChannels() >= instrumentChannels) {
            instrument->processBlock(buffer, midi);
            return;
        }
        // JUCE's VST3 hosting hands the instrument one channel of the buffer for
        // each channel of its buses, auxiliary outputs included, without looking
        // at the buffer's width: a narrower slice renders in a buffer of the
        // instrument's width, made when preparing, and keeps its own channels.
        const int frames = buffer.getNumSamples();
        // This resize keeps the allocation made when preparing, as long as the block is no longer
        // than that preparation; the contents are cleared on the next line.
        instrumentBuffer.setSize(instrumentChannels, frames, false, false, true);
        instrumentBuffer.clear();
        instrument->processBlock(instrumentBuffer, midi);
        // Only the host's channels are copied back, and the instrument's extra channels are
        // dropped.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.copyFrom(channel, 0, instrumentBuffer, channel, 0, frames);
    }

    double getTailLengthSeconds() const override { return instrument->getTailLengthSeconds(); }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override
    {
        // An instrument without an editor leaves the host without one; the
        // failure never travels into the host's view request as an exception.
        try {
            return new Editor(*this, *instrument);
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    // Program calls go straight to the instrument, except that the program count is reported as at
    // least 1.
    bool hasEditor() const override { return instrument->hasEditor(); }
    int getNumPrograms() override { return std::max(1, instrument->getNumPrograms()); }
    int getCurrentProgram() override { return instrument->getCurrentProgram(); }
    void setCurrentProgram(int index) override { instrument->setCurrentProgram(index); }
    const juce::String getProgramName(int index) override { return instrument->getProgramName(index); }
    void changeProgramName(int index, const juce::String& name) override { instrument->changeProgramName(index, name); }

    // The instrument's own state must be a JUCE XML blob rooted at "VST3PluginState", otherwise
    // this throws; GetProperty turns the exception into an error status.
    void getStateInformation(juce::MemoryBlock& destData) override
    {
        juce::MemoryBlock hostedState;
        instrument->getStateInformation(hostedState);
        auto state = xmlFromBlob(hostedState.getData(), hostedState.getSize());
        if (state == nullptr || !state->hasTagName("VST3PluginState"))
            throw std::runtime_error("The Orvane2+ native state could not be serialized.");

        juce::MemoryOutputStream block(256);
        // Snapshot layout: a count, then for each mirrored parameter its AU ID and its normalized
        // float, 4 + 8 * 1006 = 8052 bytes in all.
        block.writeInt(static_cast<int>(mirrored.size()));
        for (const auto* parameter : mirrored) {
            block.writeInt(static_cast<int>(parameter->row().nativeId));
            // The restore refuses a snapshot with a record outside 0..1 or not a
            // number, and with it the whole saved state; a value the instrument
            // reports out of range is kept within it, and not a number is saved
            // as 0, whose record then disagrees with the preset XML, which wins.
            const float value = parameter->hosted().getValue();
            block.writeFloat(std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f));
        }
        auto* snapshot = state->createNewChildElement("VeskNativeAUParameters");
        // The restore accepts only version 1 of this snapshot element.
        snapshot->setAttribute("version", 1);
        snapshot->setAttribute("values", block.getMemoryBlock().toBase64Encoding());
        // The instrument's XML, with the snapshot element added, is written back in JUCE's binary
        // XML form.
        copyXmlToBinary(*state, destData);
    }

    void setStateInformation(const void* data, int sizeInBytes) override
    {
        // An empty state is ignored; any other goes through the same checks as an AU restore, and
        // its result is dropped.
        if (sizeInBytes < 1)
            return;
        restoreNativeAUState(data, static_cast<std::size_t>(sizeInBytes));
    }

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        // Any input bus is refused, and the first output bus must be stereo; further output buses
        // are not examined.
        if (!layouts.inputBuses.isEmpty())
            return false;
        const auto main =
            layouts.outputBuses.isEmpty() ? juce::AudioChannelSet::disabled() : layouts.outputBuses.getReference(0);
        return main == juce::AudioChannelSet::stereo();
    }

    bool restoreNativeAUState(const void* bytes, std::size_t size) override
    {
        const juce::ScopedLock lock(getCallbackLock());
        // Every restore holds the callback lock, so it never runs at the same time as processBlock
        // or prepareToPlay, and states larger than stateLimit are refused.
        if (bytes == nullptr || size < 4 || size > stateLimit)
            return false;
        const auto* data = static_cast<const std::uint8_t*>(bytes);
        // A leading "VST3" marks a whole preset file; any other bytes are read as the shell's own
        // blob.
        if (std::memcmp(data, "VST3", 4) == 0)
            return restoreContainer(data, size);
        return restoreBlob(data, size);
    }

    bool restoreLegacyAUState(const char* text, std::size_t size) override
    {
        const juce::ScopedLock lock(getCallbackLock());
        if (text == nullptr || size < 1 || size > stateLimit)
            return false;
        // The text must itself be a "Preset" of the instrument before any file is built around it.
        const auto root = parseXml(text, size);
        if (!isPresetOfInstrument(root.get()))
            return false;

        // The older build kept only the preset state XML; it becomes a whole
        // preset file of the instrument with that text as its sound state.
        std::vector<std::uint8_t> file(size + legacyFileOverhead);
        std::memcpy(file.data(), "VST3", 4);
        writeInt32(file.data() + 4, 1);
        std::memcpy(file.data() + 8, instrumentClassId, 32);
        writeInt64(file.data() + 40, size + 52);
        writeInt32(file.data() + 48, static_cast<std::uint32_t>(size));
        std::memcpy(file.data() + 52, text, size);
        std::memcpy(file.data() + size + 52, "List", 4);
        writeInt32(file.data() + size + 56, 1);
        std::memcpy(file.data() + size + 60, "Comp", 4);
        writeInt64(file.data() + size + 64, 48);
        writeInt64(file.data() + size + 72, size + 4);
        // The built file goes through the same checks as any preset file; the callback lock is
        // entered again, which JUCE's CriticalSection allows.
        return restoreNativeAUState(file.data(), file.size());
    }

private:
    // A whole VST3 preset file of the instrument.
    bool restoreContainer(const std::uint8_t* data, std::size_t size)
    {
        // 56 bytes is the 48-byte header plus the 8-byte list header; only version 1 is accepted.
        if (size < 56 || readInt32(data + 4) != 1)
            return false;
        if (juce::String::fromUTF8(reinterpret_cast<const char*>(data + 8), 32).toUpperCase() != instrumentClassId)
            return false;
        const std::int64_t listOffset = readInt64(data + 40);
        // The list must start at or after the header and leave 8 bytes for its tag and count.
        if (listOffset < 48 || static_cast<std::uint64_t>(listOffset) > size - 8)
            return false;
        const auto list = static_cast<std::size_t>(listOffset);
        if (std::memcmp(data + list, "List", 4) != 0)
            return false;
        const std::int32_t entries = readInt32(data + list + 4);
        // From 1 to 16 entries, and all of them, 20 bytes each, must fit in the file.
        if (entries < 1 || entries > 16 || list + 20 * static_cast<std::size_t>(entries) + 8 > size)
            return false;

        std::unique_ptr<juce::XmlElement> document;
        for (std::int32_t k = 0; k < entries; ++k) {
            const std::uint8_t* entry = data + list + 8 + 20 * static_cast<std::size_t>(k);
            const std::int64_t offset = readInt64(entry + 4);
            const std::int64_t length = readInt64(entry + 12);
            // Every entry's data must lie between the header and the list, whatever its tag.
            if (offset < 48 || offset > listOffset || length < 0 || length > listOffset - offset)
                return false;
            if (std::memcmp(entry, "Comp", 4) != 0)
                continue;
            // Exactly one "Comp" entry is allowed; a second one refuses the file. With no "Comp"
            // at all, document stays null and the check after the loop refuses it.
            if (document != nullptr || length < 4)
                return false;
            const std::uint8_t* chunk = data + offset;
            const std::int32_t textLength = readInt32(chunk);
            // The chunk's 4-byte length prefix must account for all of the entry's bytes except
            // itself.
            if (textLength < 1 || static_cast<std::int64_t>(textLength) != length - 4)
                return false;
            document = parseXml(reinterpret_cast<const char*>(chunk + 4), static_cast<std::size_t>(textLength));
        }
        if (!isPresetOfInstrument(document.get()))
            return false;

        bool accepted = false;
        struct PresetVisitor final : juce::ExtensionsVisitor
        {
            const juce::MemoryBlock* file = nullptr;
            bool* accepted = nullptr;
            // setPreset is reached only when the instrument exposes a VST3 client; otherwise the
            // visitor is never called and accepted stays false.
            void visitVST3Client(const VST3Client& client) override { *accepted = client.setPreset(*file); }
        } visitor;
        // The instrument is handed the whole file, copied into a MemoryBlock.
        const juce::MemoryBlock copy(data, size);
        visitor.file = &copy;
        visitor.accepted = &accepted;
        instrument->getExtensions(visitor);
        if (!accepted)
            return false;

        // After the instrument has loaded the preset, each mirrored parameter whose row has a
        // usable XML value is set from it; the others keep what the preset gave them.
        const auto* first = document->getFirstChildElement();
        for (auto* parameter : mirrored)
            if (const auto value = parameter->serializedValue(first))
                parameter->hosted().setValue(*value);
        finishRestore();
        return true;
    }

    // The shell's own state: the instrument's "VST3PluginState" with, usually,
    // the snapshot of the mirrored values.
    bool restoreBlob(const std::uint8_t* data, std::size_t size)
    {
        const auto state = xmlFromBlob(data, size);
        if (state == nullptr || !state->hasTagName("VST3PluginState"))
            return false;
        // The "IComponent" block is required and "IEditController" is optional; both are checked
        // as encoded blocks before anything is decoded.
        const auto* component = state->getChildByName("IComponent");
        if (component == nullptr)
            return false;
        const juce::String componentText = component->getAllSubText();
        if (!validEncodedBlock(componentText, stateLimit))
            return false;
        if (const auto* controller = state->getChildByName("IEditController"))
            if (!validEncodedBlock(controller->getAllSubText(), stateLimit))
                return false;

        juce::MemoryBlock componentState;
        if (!componentState.fromBase64Encoding(componentText) || componentState.getSize() < 4)
            return false;
        const auto* componentBytes = static_cast<const std::uint8_t*>(componentState.getData());
        const std::int32_t textLength = readInt32(componentBytes);
        // The decoded component state is a 4-byte text length followed by exactly that much preset
        // XML.
        if (textLength < 1 || static_cast<std::size_t>(textLength) != componentState.getSize() - 4)
            return false;
        const auto preset =
            parseXml(reinterpret_cast<const char*>(componentBytes + 4), static_cast<std::size_t>(textLength));
        if (!isPresetOfInstrument(preset.get()))
            return false;

        std::vector<float> snapshot;
        // A state without the snapshot element is still accepted; with one, any fault in it
        // refuses the whole state.
        if (const auto* values = state->getChildByName("VeskNativeAUParameters")) {
            if (values->getIntAttribute("version", 0) != 1)
                return false;
            const juce::String text = values->getStringAttribute("values");
            const juce::String countPrefix = juce::String(static_cast<juce::int64>(snapshotBytes)) + ".";
            // The text must begin with the exact count "8052."; validEncodedBlock would also
            // accept a shorter count.
            if (!validEncodedBlock(text, snapshotBytes) || !text.startsWith(countPrefix))
                return false;
            juce::MemoryBlock block;
            if (!block.fromBase64Encoding(text) || block.getSize() != snapshotBytes)
                return false;
            const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
            if (readInt32(bytes) != static_cast<std::int32_t>(mirrored.size()))
                return false;
            snapshot.resize(mirrored.size());
            for (std::size_t i = 0; i < mirrored.size(); ++i) {
                const auto id = static_cast<std::uint32_t>(readInt32(bytes + 4 + 8 * i));
                float value = 0;
                std::memcpy(&value, bytes + 8 + 8 * i, 4);
                // Each record must carry the same AU ID as the matching row, in the same order,
                // and a finite value within 0..1.
                if (id != mirrored[i]->row().nativeId || !std::isfinite(value) || value < 0.0f || value > 1.0f)
                    return false;
                snapshot[i] = value;
            }
        }

        // The instrument receives the state only after every check has passed.
        instrument->setStateInformation(data, static_cast<int>(size));

        const auto* first = preset->getFirstChildElement();
        for (std::size_t i = 0; i < mirrored.size(); ++i) {
            auto* parameter = mirrored[i];
            // The snapshot value is used only when it agrees with the XML value within
            // snapshotMatches' rounding; otherwise the XML value wins, and a row with neither is
            // left as the instrument set it.
            if (!snapshot.empty() && parameter->snapshotMatches(first, snapshot[i]))
                parameter->hosted().setValue(snapshot[i]);
            else if (const auto value = parameter->serializedValue(first))
                parameter->hosted().setValue(*value);
        }
        finishRestore();
        return true;
    }

    void finishRestore()
    {
        // When not prepared, commitRestoredState returns at once and the flag stays set until
        // prepareToPlay commits it.
        restorePending = true;
        commitRestoredState();
        // Listeners, and through them the host, are told the restored values even when the commit
        // has to wait.
        for (auto* parameter : mirrored)
            parameter->sendValueChangedMessageToListeners(parameter->hosted().getValue());
    }

    // Two one-sample renders that let the instrument take in every restored
    // value; their output is thrown away. Runs with the callback lock held.
    void commitRestoredState()
    {
        if (!prepared || !restorePending)
            return;
        // Values are captured before the first render and written back after it, so whatever that
        // render leaves in the hosted parameters is replaced by the restored values, which the
        // second render then takes in.
        std::array<float, parameterContractCount> captured{};
        for (std::size_t i = 0; i < mirrored.size(); ++i)
            captured[i] = mirrored[i]->hosted().getValue();

        const juce::ScopedNoDenormals noDenormals;
        instrument->setPlayHead(getPlayHead());
        // The buffer holds a single sample and at least one channel.
        juce::AudioBuffer<float> buffer(std::max(1, instrument->getTotalNumOutputChannels()), 1);
        buffer.clear();
        juce::MidiBuffer midi;
        instrument->processBlock(buffer, midi);
        for (std::size_t i = 0; i < mirrored.size(); ++i)
            mirrored[i]->hosted().setValue(captured[i]);
        buffer.clear();
        midi.clear();
        instrument->processBlock(buffer, midi);
        // Cleared only after both renders, so a restore made while released is committed exactly
        // once.
        restorePending = false;
    }

    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<juce::AudioPluginInstance> instrument;
    std::vector<NativeParameter*> mirrored;
    bool prepared = false;
    bool restorePending = false;
    // The instrument's channel count and a render buffer of that width.
    int instrumentChannels = 0;
    // Sized in prepareToPlay and reused by processBlock whenever the host's buffer is narrower
    // than the instrument.
    juce::AudioBuffer<float> instrumentBuffer;
};

}  // namespace

juce::File embeddedInstrument()
{
    Dl_info info{};
    // dladdr on one of this binary's own functions gives the path of the loaded executable;
    // failure, or an empty path, throws.
    if (dladdr(reinterpret_cast<const void*>(&embeddedInstrument), &info) == 0 || info.dli_fname == nullptr
        || info.dli_fname[0] == '\0')
        throw std::runtime_error("Orvane2+ AU bundle could not be located.");
    const juce::String name = juce::String::fromUTF8(info.dli_fname);
    // A relative path is resolved against the current working directory.
    const juce::File executable = juce::File::isAbsolutePath(name)
                                      ? juce::File(name)
                                      : juce::File::getCurrentWorkingDirectory().getChildFile(name);
    // Two levels up from the executable, then into the bundle's PlugIns folder. Example: an
    // executable at Bundle/Contents/MacOS/Name resolves to Bundle/Contents/PlugIns/ and the fixed
    // VST3 name.
    return executable.getParentDirectory().getParentDirectory().getChildFile("PlugIns/Orvane2Daxel.vst3");
}

std::unique_ptr<juce::AudioProcessor> createProcessorFor(const juce::File& instrumentBundle)
{
    auto processor = std::make_unique<Processor>();
    // When load throws, the unique_ptr destroys the partly built processor and the exception
    // reaches the caller.
    processor->load(instrumentBundle);
    return processor;
}

}  // namespace vesk::au

juce::AudioProcessor* createPluginFilter()
{
    // Exceptions from locating or loading the instrument are not caught here and pass to the
    // caller.
    return vesk::au::createProcessorFor(vesk::au::embeddedInstrument()).release();
}
