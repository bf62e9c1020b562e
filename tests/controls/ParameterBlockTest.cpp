// The control table and the voice engine's parameter block describe the same
// 141 parameters from two sides; these tests keep the two in step.

#include "presets/ControlTable.h"

#include "modules/shared/DaxelBlock.h"
#include "modules/shared/LfoControls.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ParameterBlock, EachBlockParameterIsTheControlOfItsId)
{
    const std::set<int> differingDefaults{0, 37, 42, 45, 48, 51, 120, 121, 140};
    for (int k = 0; k < ov25::kDaxelParameterCount; ++k) {
        const ov25::ControlSpec* control = ov25::controlById(ov25::kDaxelControlIdBase + k);
        ASSERT_NE(control, nullptr) << k;
        const ov25::DaxelParameter& p = ov25::daxelParameters[static_cast<std::size_t>(k)];
        SCOPED_TRACE(control->name);
        EXPECT_EQ(ov25::controlIndexById(control->id), 292 + k);
        EXPECT_EQ(control->key, ov25::kDaxelKeyBase + static_cast<std::uint32_t>(k));
        // The oscillator bank's parameters form section 7, the others 6.
        EXPECT_EQ(control->owner, p.owner == ov25::DaxelOwner::AnalogBank ? 7 : 6);
        EXPECT_EQ(control->minimum, p.minimum);
        EXPECT_EQ(control->maximum, p.maximum);
        EXPECT_EQ(control->steps, p.steps);
        // Presets and the editor start from the control's default; a module
        // falls back to the block's. They agree except for nine parameters.
        if (differingDefaults.count(k)) {
            EXPECT_NE(control->defaultValue, ov25::daxelDefaults[static_cast<std::size_t>(k)]);
        } else {
            EXPECT_EQ(control->defaultValue, ov25::daxelDefaults[static_cast<std::size_t>(k)]);
        }
        EXPECT_EQ(std::string(control->name), std::string(p.name));
    }
}

TEST(ParameterBlock, LfoSlotsNameTheirSyncPhaseAndKeyFollowControls)
{
    for (int slot = 0; slot < ov25::kLfoSlots; ++slot) {
        const ov25::LfoControl& lfo = ov25::lfoControls[static_cast<std::size_t>(slot)];
        SCOPED_TRACE(slot);
        EXPECT_EQ(lfo.sync, 101 + slot);
        const ov25::ControlSpec* sync = ov25::controlById(ov25::kDaxelControlIdBase + lfo.sync);
        ASSERT_NE(sync, nullptr);
        EXPECT_EQ(sync->id, 605 + slot);
        const std::string name = sync->name;
        EXPECT_EQ(name.substr(name.size() - 9), " LFO SYNC");
        EXPECT_EQ(sync->steps, 2);
        if (lfo.phase >= 0) {
            const std::string phase = ov25::controlById(ov25::kDaxelControlIdBase + lfo.phase)->name;
            const std::string follow = ov25::controlById(ov25::kDaxelControlIdBase + lfo.keyFollow)->name;
            EXPECT_EQ(phase.substr(phase.size() - 6), " PHASE");
            EXPECT_EQ(follow.substr(follow.size() - 11), " KEY FOLLOW");
            // Phase and key follow of one LFO share the name's stem.
            EXPECT_EQ(phase.substr(0, phase.size() - 6), follow.substr(0, follow.size() - 11));
        }
    }
    EXPECT_STREQ(ov25::controlById(605)->name, "OSC 1 PITCH LFO SYNC");
    EXPECT_STREQ(ov25::controlById(622)->name, "GLOBAL CUT LFO SYNC");
}

}  // namespace
