// The host's amplitude and filter envelope, driven sample by sample the way a
// host patch drives it: linear attack to the peak, linear decay to the sustain
// level, held, linear release to silence; a start or a release runs on from
// the level reached.

#include "platform/host/LinearEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {
using gmpi_host::LinearEnvelope;
using Stage = LinearEnvelope::Stage;

const char* nameOf(Stage stage)
{
    switch (stage) {
    case Stage::Idle: return "idle";
    case Stage::Attack: return "attack";
    case Stage::Decay: return "decay";
    case Stage::Sustain: return "sustain";
    case Stage::Release: return "release";
    }
    return "?";
}

// Steps from stage lengths in samples, as a host patch derives them from its
// times: the decay covers the fall from the peak to the sustain level.
LinearEnvelope::Times timesOf(float attack, float decay, float sustain, float release)
{
    LinearEnvelope::Times t;
    t.attackStep = 1.0f / attack;
    t.decayStep = (1.0f - sustain) / decay;
    t.sustain = sustain;
    t.releaseSamples = release;
    return t;
}

// What one run of advances did: the level and stage after each, and the
// advances that reported the end of the release.
struct Trace
{
    std::vector<float> level;
    std::vector<Stage> stage;
    std::vector<int> ended;
};

void run(LinearEnvelope& env, const LinearEnvelope::Times& t, float peak, int samples, Trace& trace)
{
    for (int i = 0; i < samples; ++i) {
        if (env.advance(t, peak))
            trace.ended.push_back(static_cast<int>(trace.level.size()));
        trace.level.push_back(env.level());
        trace.stage.push_back(env.stage());
    }
}

// The first advance (counted from 1) after which the predicate holds; 0 when none does.
template <typename Predicate>
int firstWhere(const Trace& trace, Predicate holds)
{
    for (std::size_t i = 0; i < trace.level.size(); ++i)
        if (holds(trace.level[i], trace.stage[i]))
            return static_cast<int>(i) + 1;
    return 0;
}

// The largest and smallest change from one advance to the next over [from, to).
std::pair<float, float> stepRange(const Trace& trace, int from, int to, float before)
{
    float largest = -1e9f, smallest = 1e9f;
    for (int i = from; i < to; ++i) {
        const float previous = i == 0 ? before : trace.level[static_cast<std::size_t>(i - 1)];
        const float step = trace.level[static_cast<std::size_t>(i)] - previous;
        largest = std::max(largest, step);
        smallest = std::min(smallest, step);
    }
    return {smallest, largest};
}

TEST(LinearEnvelope, RisesFallsHoldsAndReleasesOverItsStageLengths)
{
    struct Case
    {
        float attack, decay, sustain, release;  // samples, samples, share of the peak, samples
        float peak;
    };
    const Case cases[] = {
        {8.0f, 8.0f, 0.5f, 8.0f, 1.0f},    {480.0f, 2400.0f, 0.25f, 960.0f, 1.0f}, {100.0f, 300.0f, 0.7f, 50.0f, 0.6f},
        {1.0f, 100.0f, 0.7f, 50.0f, 1.0f}, {100.0f, 200.0f, 0.0f, 100.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("attack " + std::to_string(c.attack) + ", decay " + std::to_string(c.decay) + ", sustain "
                     + std::to_string(c.sustain) + ", release " + std::to_string(c.release) + ", peak "
                     + std::to_string(c.peak));
        const LinearEnvelope::Times t = timesOf(c.attack, c.decay, c.sustain, c.release);
        const float sustainLevel = c.sustain * c.peak;
        LinearEnvelope env;
        ASSERT_STREQ(nameOf(env.stage()), "idle");
        env.start();
        Trace held;
        const int holdFor = static_cast<int>(c.attack + c.decay) + 500;
        run(env, t, c.peak, holdFor, held);

        // Attack: straight up by the attack step, to the peak in its length
        // (give or take the sample a float sum may need).
        const int peaked = firstWhere(held, [&](float level, Stage) { return level == c.peak; });
        ASSERT_GT(peaked, 0) << "never reached the peak";
        EXPECT_NEAR(peaked, c.attack, 1.0);
        const auto [attackLow, attackHigh] = stepRange(held, 0, peaked - 1, 0.0f);
        if (peaked > 1) {
            EXPECT_NEAR(attackLow, c.peak / c.attack, 1e-5f);
            EXPECT_NEAR(attackHigh, c.peak / c.attack, 1e-5f);
        }
        EXPECT_STREQ(nameOf(held.stage[static_cast<std::size_t>(peaked - 1)]), "decay");

        // Decay: straight down to the sustain level in its length, not below.
        const int sustained = firstWhere(held, [](float, Stage s) { return s == Stage::Sustain; });
        ASSERT_GT(sustained, peaked) << "no decay between the peak and the sustain stage";
        EXPECT_NEAR(sustained - peaked, c.decay, 1.0);
        const auto [decayLow, decayHigh] = stepRange(held, peaked, sustained - 1, c.peak);
        EXPECT_NEAR(decayLow, -c.peak * t.decayStep, 1e-5f);
        EXPECT_NEAR(decayHigh, -c.peak * t.decayStep, 1e-5f);
        for (int i = peaked; i < sustained; ++i)
            ASSERT_GE(held.level[static_cast<std::size_t>(i)], sustainLevel) << "advance " << i + 1;

        // Sustain: held exactly, for as long as the note is.
        for (int i = sustained - 1; i < holdFor; ++i) {
            ASSERT_EQ(held.level[static_cast<std::size_t>(i)], sustainLevel) << "advance " << i + 1;
            ASSERT_STREQ(nameOf(held.stage[static_cast<std::size_t>(i)]), "sustain") << "advance " << i + 1;
        }
        EXPECT_TRUE(held.ended.empty());

        // Release: straight down from the sustain level to silence in its
        // length, which the advance reaching silence reports, once.
        env.release(c.release);
        Trace released;
        run(env, t, c.peak, static_cast<int>(c.release) + 100, released);
        if (sustainLevel > 0.0f) {
            ASSERT_EQ(released.ended.size(), 1u);
            EXPECT_NEAR(released.ended[0] + 1, c.release, 1.0);
            const auto [low, high] = stepRange(released, 0, released.ended[0], sustainLevel);
            EXPECT_NEAR(low, -sustainLevel / c.release, 1e-5f);
            EXPECT_NEAR(high, -sustainLevel / c.release, 1e-5f);
        }
        EXPECT_EQ(env.level(), 0.0f);
        EXPECT_STREQ(nameOf(env.stage()), "idle");
    }
}

// A start or a release in any stage runs on from the level reached: no jump,
// the new stage's own step from there on.
TEST(LinearEnvelope, AStartOrAReleaseRunsOnFromTheLevelReached)
{
    const LinearEnvelope::Times t = timesOf(100.0f, 100.0f, 0.5f, 200.0f);
    struct Case
    {
        const char* when;
        int advancesBefore;  // after a start from silence
        int releasedBefore;  // advances since a release before the action; -1 for none
        bool startAgain;     // the action: a start, else a release
    };
    const Case cases[] = {
        {"a release in the attack", 40, -1, false},   {"a release in the decay", 150, -1, false},
        {"a start in the attack", 40, -1, true},      {"a start in the decay", 150, -1, true},
        {"a start in the sustain", 400, -1, true},    {"a start in the release", 400, 50, true},
        {"a release in the release", 400, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        LinearEnvelope env;
        env.start();
        Trace before;
        run(env, t, 1.0f, c.advancesBefore, before);
        if (c.releasedBefore >= 0) {
            env.release(t.releaseSamples);
            run(env, t, 1.0f, c.releasedBefore, before);
        }
        const float from = env.level();
        ASSERT_GT(from, 0.0f);
        Trace after;
        if (c.startAgain) {
            env.start();
            run(env, t, 1.0f, 400, after);
            // From where it was, up by the attack step to the peak, then the decay.
            EXPECT_NEAR(after.level[0] - from, t.attackStep, 1e-5f);
            EXPECT_STREQ(nameOf(after.stage[0]), "attack");
            const int peaked = firstWhere(after, [](float level, Stage) { return level == 1.0f; });
            EXPECT_NEAR(peaked, (1.0f - from) / t.attackStep, 1.0);
            EXPECT_EQ(after.level.back(), t.sustain);
        } else {
            env.release(t.releaseSamples);
            run(env, t, 1.0f, 400, after);
            // From where it was down to silence in the release length.
            EXPECT_NEAR(after.level[0] - from, -from / t.releaseSamples, 1e-6f);
            ASSERT_EQ(after.ended.size(), 1u);
            EXPECT_NEAR(after.ended[0] + 1, t.releaseSamples, 1.0);
        }
    }
}

// A voice taken over from a louder note starts above the new note's peak: it
// skips the attack and decays from where it is to the new sustain level.
TEST(LinearEnvelope, AStartAboveThePeakDecaysFromWhereItIs)
{
    const LinearEnvelope::Times t = timesOf(8.0f, 100.0f, 0.5f, 200.0f);
    LinearEnvelope env;
    env.start();
    Trace loud;
    run(env, t, 1.0f, 8, loud);
    ASSERT_EQ(env.level(), 1.0f);
    env.start();
    Trace quiet;
    run(env, t, 0.4f, 600, quiet);
    EXPECT_STREQ(nameOf(quiet.stage[0]), "decay");
    // Down by the new peak's decay step from the first advance on, no jump.
    const float step = 0.4f * t.decayStep;
    const int sustained = firstWhere(quiet, [](float, Stage s) { return s == Stage::Sustain; });
    ASSERT_GT(sustained, 1);
    const auto [low, high] = stepRange(quiet, 0, sustained - 1, 1.0f);
    EXPECT_GE(low, -step - 1e-6f);
    EXPECT_LE(high, 0.0f);
    EXPECT_NEAR(sustained, (1.0f - 0.2f) / step, 2.0);
    EXPECT_EQ(quiet.level.back(), 0.2f);
}

// A release of one sample or less is silent at the next advance; clear
// returns the envelope to rest at once.
TEST(LinearEnvelope, AnInstantReleaseAndClearSilenceAtOnce)
{
    const LinearEnvelope::Times t = timesOf(10.0f, 10.0f, 0.5f, 1.0f);
    for (const float release : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(release);
        LinearEnvelope env;
        env.start();
        Trace trace;
        run(env, t, 1.0f, 50, trace);
        env.release(release);
        EXPECT_TRUE(env.advance(t));
        EXPECT_EQ(env.level(), 0.0f);
        EXPECT_STREQ(nameOf(env.stage()), "idle");
        EXPECT_FALSE(env.advance(t));
    }
    LinearEnvelope env;
    env.start();
    Trace trace;
    run(env, t, 1.0f, 5, trace);
    env.clear();
    EXPECT_EQ(env.level(), 0.0f);
    EXPECT_STREQ(nameOf(env.stage()), "idle");
    EXPECT_FALSE(env.advance(t));
    EXPECT_EQ(env.level(), 0.0f);
}

}  // namespace
