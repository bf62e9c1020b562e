#pragma once

#include <concepts>

namespace orvane {

// What an owner (the Modern FX chain, the effect rack) needs of an insert effect:
// a plain parameter record, `prepare` with the sample rate (the only step that
// allocates; it leaves the effect cleared with its smoothers settled on the stored
// parameters), `setParameters` (limits the record and sets smoother targets, never
// clears audio), `reset` (clears audio and snaps the smoothers) and `processSample`
// on one stereo frame in place. Everything but `prepare` is real-time safe.
template <typename Effect>
concept InsertEffect =
    std::default_initializable<Effect> && std::default_initializable<typename Effect::Parameters> && requires(
        Effect& effect, const typename Effect::Parameters& parameters, double sampleRate, float& left, float& right)
{
    {
        effect.prepare(sampleRate)
        } -> std::same_as<void>;
    {
        effect.setParameters(parameters)
        } -> std::same_as<void>;
    {
        effect.reset()
        } -> std::same_as<void>;
    {
        effect.processSample(left, right)
        } -> std::same_as<void>;
};

// Effects that the rack drives further: a clear of the audio state only (`clear`, or
// `clearAudioState` where `clear` would be ambiguous), `suspend` (clear once and mark
// suspended until the next processed frame) and `setModulation` with four offsets.
template <typename Effect>
concept RackInsertEffect =
    InsertEffect<Effect>
    && (requires(Effect& effect) {
           { effect.clear() } -> std::same_as<void>;
       } || requires(Effect& effect) {
           { effect.clearAudioState() } -> std::same_as<void>;
       })
    && requires(Effect& effect, float a, float b, float c, float d)
{
    {
        effect.suspend()
        } -> std::same_as<void>;
    {
        effect.setModulation(a, b, c, d)
        } -> std::same_as<void>;
};

// Clears an effect's audio state by whichever name it uses.
template <RackInsertEffect Effect>
void clearAudio(Effect& effect) noexcept
{
    if constexpr (requires { effect.clear(); })
        effect.clear();
    else
        effect.clearAudioState();
}

}  // namespace orvane
