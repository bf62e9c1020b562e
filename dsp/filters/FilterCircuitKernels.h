#pragma once

#include "dsp/filters/FilterCircuitParameters.h"
#include "dsp/filters/FilterModel.h"
#include "dsp/primitives/FilterMode.h"

namespace orvane {

// Six implicit circuit models, each solved per sample by Newton iteration on its
// trapezoidal (topology-preserving) state equations: a saturating state-variable
// filter, OTA cascades (plain and envelope-following), a diode ladder, a Sallen-Key
// stage and a transistor cascade. Below 88.2 kHz they run at twice the rate between
// polyphase half-band all-pass filters. Models without a kernel pass the signal.
class FilterCircuitKernels
{
public:
    // Base rate at least 8 kHz (48 kHz when not finite); clears all state.
    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // Stores the settings (limited to their ranges) and updates the coefficients.
    void setCircuit(FilterModel model, FilterMode response, bool slope24, float cutoffHz, float resonance,
                    const FilterCircuitParameters& parameters) noexcept;
    void updateCoefficients() noexcept;

    // One sample at the base rate; the result stays within +-16.
    [[nodiscard]] float process(float x) noexcept;
    // One sample at the internal rate through the selected kernel.
    [[nodiscard]] double step(double x) noexcept;

    [[nodiscard]] int oversampling() const noexcept { return factor; }
    // Read-only for tests: the most Newton passes one kernel call took since the
    // last process or step call began.
    [[nodiscard]] int lastNewtonPasses() const noexcept { return newtonPasses; }

private:
    double svf(double x, int stage, double blend, double drive, bool second) noexcept;
    double otaCascade(double x, int stages, double feedback, double drive, double bias, double gain,
                      bool scaled) noexcept;
    double diodeLadder(double x) noexcept;
    double sallenKey(double x) noexcept;
    double transistorCascade(double x) noexcept;
    double onePoleLow(double x, double G, int slot) noexcept;
    double antiAliasedSaturate(double x, double amount, int memory) noexcept;
    void commitNode(int index, double& y, double bound) noexcept;
    void notePasses(int passes) noexcept;

    // settings
    double baseRate = 48000.0;
    int factor = 2;
    double innerRate = 96000.0;
    FilterModel model = FilterModel::StateVariable;
    FilterMode response = FilterMode::LowPass;
    bool slope = false;
    float cutoff = 1000.0f;
    float resonance = 0.0f;
    FilterCircuitParameters circuit;
    // coefficients
    bool coefficientsValid = false;
    float cutoffCache = -1.0f;
    double g = 0.0;
    double gd = 0.0;
    double g115 = 0.0;
    double gp = 0.0;
    double dcCoefficient = 0.0;
    double attack = 0.0;
    double release = 0.0;
    // running state
    double s[4] = {};
    double last[4] = {};
    double beforeLast[4] = {};
    double pre[2] = {};
    double envelope = 0.0;
    double dcState = 0.0;
    double memoryValue[2] = {};
    bool memoryValid[2] = {};
    double upState[2][3] = {};
    double downState[2][3] = {};
    double previousBranch2 = 0.0;
    int newtonPasses = 0;
};

}  // namespace orvane
