#pragma once

namespace orvane {

// Spectrum vowel: four parallel band-pass formants cross-faded between five vowels
// (raised-cosine fade within each pair), shifted in frequency and widened or
// narrowed together, mixed with an adjustable dry level.
class SpectrumVowel
{
public:
    // Rate at least 1 kHz (48 kHz when not finite).
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // vowel 0..1 across the five vowels, shift and width 0.1..10, dry level
    // -120..0 dB (-120 mutes the dry path).
    void set(float vowel, float shift, float width, float dryDb) noexcept;
    // A non-finite x counts as 0. When a formant's state leaves [-kRunaway,
    // kRunaway] (or is not finite) every state is cleared and the sample is 0.
    [[nodiscard]] float process(float x) noexcept;

    static constexpr double kRunaway = 1e12;

    struct Formant
    {
        double b0 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
        double gain = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
    };

    [[nodiscard]] const Formant& formant(int index) const noexcept { return formants[index]; }
    [[nodiscard]] double dryGain() const noexcept { return dry; }

    static const double frequency_[5][4];
    static const double bandwidth_[5][4];
    static const double levelDb_[5][4];

private:
    double rate = 48000.0;
    bool initialised = false;
    float key[4] = {};
    double dry = 0.0;
    Formant formants[4];
};

}  // namespace orvane
