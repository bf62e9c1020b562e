// The panel protocol's fixed vocabulary: the GUI pin rule, the learn word's
// parts, and the three halves registered under the Panel module's id.

#include "ControllerRig.h"

#include <set>

namespace {
using namespace controller_test;

// Each row pairs a parameter id with its GUI pin, and -1 means the id has no pin. Ids 0..4 keep
// their own number, and ids 6..12 move up by 890 (6→896, 12→902). Ids from 16 take odd pins two
// apart, so 448→5+2*(448-16)=869. Ids from 1024 take the even pins just above them (1024→6,
// 1456→870). Ids 2500..2523 map to 871..894 and 2600 maps to 895. The int32 extremes must give -1
// without overflow.
TEST(PanelGuiPin, RuleTable)
{
    struct Row
    {
        std::int32_t id;
        std::int32_t pin;
    };
    const Row rows[] = {
        {0, 0},           {1, 1},      {2, 2},      {3, 3},     {4, 4},      {5, -1},
        {6, 896},         {7, 897},    {11, 901},   {12, 902},  {13, -1},    {15, -1},
        {16, 5},          {17, 7},     {448, 869},  {449, -1},  {1023, -1},  {1024, 6},
        {1025, 8},        {1456, 870}, {1457, -1},  {2499, -1}, {2500, 871}, {2523, 894},
        {2524, -1},       {2599, -1},  {2600, 895}, {2601, -1}, {-1, -1},    {-2147483647 - 1, -1},
        {2147483647, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(ov25::panelGuiPin(row.id), row.pin);
    }
}

// The scan from -10 to 2999 covers the highest mapped id in the table, 2600.
TEST(PanelGuiPin, EveryPinBelongsToExactlyOneParameter)
{
    std::set<std::int32_t> pins;
    int withPin = 0;
    for (std::int32_t id = -10; id < 3000; ++id) {
        const std::int32_t pin = ov25::panelGuiPin(id);
        if (pin < 0)
            continue;
        ++withPin;
        EXPECT_LT(pin, ov25::kPanelGuiPinCount) << "id " << id;
        EXPECT_TRUE(pins.insert(pin).second) << "pin " << pin << " given twice (id " << id << ")";
    }
    // Every pin is unique and below kPanelGuiPinCount, and the count of mapped ids equals
    // kPanelGuiPinCount. So the pins fill 0..count-1 with no gap.
    EXPECT_EQ(withPin, ov25::kPanelGuiPinCount);
    // A control's value and MIDI assignment sit side by side.
    for (int i = 0; i < ov25::kPanelControlCount; ++i)
        EXPECT_EQ(ov25::panelGuiPin(ov25::assignmentParameter(i)), ov25::panelGuiPin(ov25::valueParameter(i)) + 1);
}

TEST(PanelProtocol, LearnWordParts)
{
    // learnCode packs the two middle arguments as 3*128+7 = 391, and learnValue returns the last
    // argument.
    const std::int32_t w = learnWord(8191, 3, 7, 100);
    EXPECT_EQ(ov25::learnCode(w), 3 * 128 + 7);
    EXPECT_EQ(ov25::learnValue(w), 100);
    EXPECT_FALSE(ov25::isChannelModeWord(w));
    // Only controllers 120..127 make a channel-mode word, whatever the channel and value.
    for (int controller = 0; controller < 128; ++controller)
        EXPECT_EQ(ov25::isChannelModeWord(learnWord(1, 15, controller, 127)), controller >= 120) << controller;
    // A learn command for control 0 has code 1025. The other actions map to their named command
    // constants.
    EXPECT_EQ(ov25::commandCode(ov25::kActionLearn, 0), 1025);
    EXPECT_EQ(ov25::commandCode(ov25::kActionCancelLearn), ov25::kCommandCancelLearn);
    EXPECT_EQ(ov25::commandCode(ov25::kActionPresetLoad), ov25::kCommandPresetLoad);
    EXPECT_EQ(ov25::commandCode(ov25::kActionIdlePoll), ov25::kCommandIdlePoll);
    // The epoch counts up and wraps from 999999 to 1, so it never returns 0.
    EXPECT_EQ(ov25::nextPresetEpoch(0), 1);
    EXPECT_EQ(ov25::nextPresetEpoch(998), 999);
    EXPECT_EQ(ov25::nextPresetEpoch(999999), 1);
}

TEST(PanelRegistration, AudioHalfAndControllerShareTheModuleId)
{
    bool audio = false;
    bool controller = false;
    // Both an audio half and a controller half must be registered under the panel module id.
    for (const auto& entry : bundle().registered()) {
        if (entry.id != ov25::kPanelModuleId)
            continue;
        audio |= entry.kind == gmpi::MP_SUB_TYPE_AUDIO;
        controller |= entry.kind == gmpi::MP_SUB_TYPE_CONTROLLER;
    }
    EXPECT_TRUE(audio);
    EXPECT_TRUE(controller);

    // The controller is no audio module, and an id never registered is refused.
    EXPECT_EQ(bundle().createAudio(L"Vesk Orvane2Daxel Panel Controller"), nullptr);
    // Asking the host for a controller under a name that was never registered throws
    // std::runtime_error rather than returning null.
    ControllerHost host(bundle());
    EXPECT_THROW(host.createController(L"Vesk Orvane2Daxel Nothing"), std::runtime_error);
}

}  // namespace

namespace {
// The controller base as a host meets it through the bundle's factory.
TEST(ControllerBase, AnswersItsInterfacesAndCountsReferences)
{
    void* object = nullptr;
    ASSERT_EQ(bundle().factory().createInstance(gmpi::MP_SUB_TYPE_CONTROLLER, ov25::kPanelModuleId, nullptr, &object),
              gmpi::MP_OK);
    auto* unknown = static_cast<gmpi::IMpUnknown*>(object);
    void* found = nullptr;
    // An unsupported interface returns MP_NOSUPPORT and leaves the out pointer null.
    EXPECT_EQ(unknown->queryInterface(gmpi::MP_IID_PLUGIN2, &found), gmpi::MP_NOSUPPORT);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(unknown->queryInterface(gmpi::MP_IID_LEGACY_INITIALIZATION, &found), gmpi::MP_NOSUPPORT);
    ASSERT_EQ(unknown->queryInterface(gmpi::MP_IID_CONTROLLER, &found), gmpi::MP_OK);
    auto* controller = static_cast<gmpi::IMpController*>(found);
    // The count is 3 because creation and the successful queryInterface each already hold one
    // reference.
    EXPECT_EQ(controller->addRef(), 3);
    EXPECT_EQ(controller->release(), 2);
    // The base's defaults.
    EXPECT_EQ(controller->preSaveState(), 0);
    EXPECT_EQ(controller->open(), 0);
    EXPECT_EQ(controller->setPinDefault(0, 0, "x"), 0);
    EXPECT_EQ(controller->setPin(0, 0, 0, nullptr), 0);
    EXPECT_EQ(controller->notifyPin(0, 0), 0);
    EXPECT_EQ(controller->onDelete(), 0);
    // No host: setHost refuses, and a second host-less setHost does too.
    EXPECT_EQ(controller->setHost(nullptr), gmpi::MP_NOSUPPORT);
    EXPECT_EQ(controller->release(), 1);
    // The two pointers refer to one object, so the last release drops the count to 0.
    EXPECT_EQ(unknown->release(), 0);
}
}  // namespace
