/*
 * Runs one selected circuit model per sample and can wrap it in 2x oversampling. process upsamples
 * through two all-pass branches and calls step once per internal sample, which dispatches to a
 * Newton-solved kernel. It then decimates through the same branches, removes DC and limits the
 * result. The kernels share the node arrays s, last and beforeLast, and the pre-filter slots pre,
 * so switching models carries state over unless reset is called. setCircuit stores the limited
 * settings and skips updateCoefficients when nothing changed.
 */
#include "dsp/filters/FilterCircuitKernels.h"

#include "dsp/filters/FilterMath.h"
#include "dsp/filters/RationalSaturator.h"
#include "dsp/primitives/OnePole.h"

#include <cmath>

namespace orvane {
namespace {

using namespace filtermath;
using rational::saturate;

// Polyphase half-band all-pass coefficients: branch 1 gives the even internal
// samples, branch 2 the odd ones; the same pair decimates on the way back.
constexpr double kBranch[2][3] = {
    {0.04536216434896102, 0.33714968797907396, 0.7080641363635387},
    {0.1680874812345023, 0.5223778543083539, 0.8974455911727723},
};

// Three first-order all-pass sections in series, each y = a·x + state followed by state = x − a·y.
double allPassChain(double x, const double* a, double* state) noexcept
{
    for (int i = 0; i < 3; ++i) {
        const double y = a[i] * x + state[i];
        state[i] = flushBelow(x - a[i] * y, 1e-25);
        x = y;
    }
    return x;
}

double settle(double y, double bound) noexcept { return limit(finiteOr(y, 0.0), -bound, bound); }

// Trapezoidal integrator update: the next state is 2·y − s.
double nextState(double y, double state) noexcept { return flushBelow(2.0 * y - state, 1e-25); }

// P(c v) / c and its derivative P'(c v).
double scaled(double v, double c) noexcept { return saturate(c * v) / c; }

}  // namespace

void FilterCircuitKernels::prepare(double sampleRate) noexcept
{
    baseRate = rateAtLeast(sampleRate, 8000.0);
    // For example, 44.1 kHz runs internally at 88.2 kHz, while 96 kHz stays at 96 kHz.
    factor = baseRate >= 88200.0 ? 1 : 2;
    innerRate = baseRate * factor;
    // No limited cutoff can equal −1, so updateCoefficients recomputes g for the new internal
    // rate.
    cutoffCache = -1.0f;
    reset();
    updateCoefficients();
}

void FilterCircuitKernels::reset() noexcept
{
    for (int i = 0; i < 4; ++i) {
        s[i] = 0.0;
        last[i] = 0.0;
        beforeLast[i] = 0.0;
    }
    pre[0] = pre[1] = 0.0;
    envelope = 0.0;
    dcState = 0.0;
    memoryValue[0] = memoryValue[1] = 0.0;
    memoryValid[0] = memoryValid[1] = false;
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 3; ++i) {
            upState[b][i] = 0.0;
            downState[b][i] = 0.0;
        }
    previousBranch2 = 0.0;
    newtonPasses = 0;
}

void FilterCircuitKernels::setCircuit(FilterModel newModel, FilterMode newResponse, bool slope24, float cutoffHz,
                                      float newResonance, const FilterCircuitParameters& parameters) noexcept
{
    // The cutoff is capped at 0.45 of the base rate, not the internal rate. The resonance, amounts
    // and variants are limited before the comparison, so out-of-range duplicates also skip the
    // update.
    const float newCutoff = static_cast<float>(limit(finiteOr(cutoffHz, 1000.0), 10.0, 0.45 * baseRate));
    const float r = static_cast<float>(limit(finiteOr(newResonance, 0.0), 0.0, 1.0));
    FilterCircuitParameters p;
    p.amountA = static_cast<float>(limit(finiteOr(parameters.amountA, 0.0), 0.0, 1.0));
    p.amountB = static_cast<float>(limit(finiteOr(parameters.amountB, 0.0), 0.0, 1.0));
    p.variantA = std::min(std::max(parameters.variantA, 0), 2);
    p.variantB = std::min(std::max(parameters.variantB, 0), 3);
    if (coefficientsValid && newModel == model && newResponse == response && slope24 == slope && newCutoff == cutoff
        && r == resonance && p.amountA == circuit.amountA && p.amountB == circuit.amountB
        && p.variantA == circuit.variantA && p.variantB == circuit.variantB)
        return;
    // The running state is kept here; only prepare or reset clears it.
    model = newModel;
    response = newResponse;
    slope = slope24;
    cutoff = newCutoff;
    resonance = r;
    circuit = p;
    updateCoefficients();
}

void FilterCircuitKernels::updateCoefficients() noexcept
{
    coefficientsValid = true;
    // Only this tan depends on the cutoff; the other coefficients are recomputed on every update.
    if (cutoff != cutoffCache) {
        cutoffCache = cutoff;
        g = std::tan(kPi * static_cast<double>(cutoff) / innerRate);
    }
    gd = 2.55 * g;
    g115 = std::tan(115.0 * kPi / innerRate);
    double fp;
    // Pre-filter corner: Sallen-Key sweeps 10·2^(7A), so 10 Hz at A = 0 and 1280 Hz at A = 1. The
    // diode ladder sweeps 8 to 512 Hz with B. The other models use 115, 150 or 420 Hz by variantB.
    if (model == FilterModel::SallenKey)
        fp = 10.0 * std::exp2(7.0 * static_cast<double>(circuit.amountA));
    else if (model == FilterModel::DiodeLadder)
        fp = 8.0 * std::exp2(6.0 * static_cast<double>(circuit.amountB));
    else
        fp = circuit.variantB == 2 ? 150.0 : (circuit.variantB == 3 ? 420.0 : 115.0);
    gp = std::tan(kPi * fp / innerRate);
    // The DC tracker runs once per base-rate sample, so it uses baseRate. At 48 kHz the
    // coefficient is about 2.6e-4.
    dcCoefficient = 1.0 - std::exp(-4.0 * kPi / baseRate);
    // The envelope is updated inside step, so its coefficients use the internal rate.
    attack = onePoleTimeConstant(0.006, innerRate);
    release = onePoleTimeConstant(0.09, innerRate);
}

// A solved node: limited (non-finite 0), its integrator state advanced (s = 2y - s,
// flushed below 1e-25) and its value kept for the next guess.
void FilterCircuitKernels::commitNode(int index, double& y, double bound) noexcept
{
    y = settle(y, bound);
    s[index] = nextState(y, s[index]);
    // The last two committed values give the next call's starting guess 2·last − beforeLast.
    beforeLast[index] = last[index];
    last[index] = y;
}

void FilterCircuitKernels::notePasses(int passes) noexcept
{
    // Keeps the largest pass count, so two internal steps in one sample report their maximum.
    if (passes > newtonPasses)
        newtonPasses = passes;
}

float FilterCircuitKernels::process(float input) noexcept
{
    const double x = limit(finiteOr(input, 0.0), -32.0, 32.0);
    // Cleared per sample, so lastNewtonPasses covers only this sample's kernel calls.
    newtonPasses = 0;
    double y;
    if (factor == 2) {
        const double even = allPassChain(x, kBranch[0], upState[0]);
        const double odd = allPassChain(x, kBranch[1], upState[1]);
        const double first = step(even);
        const double second = step(odd);
        const double down1 = allPassChain(first, kBranch[0], downState[0]);
        const double down2 = allPassChain(second, kBranch[1], downState[1]);
        // Decimation averages branch 1's output with branch 2's output from the previous sample.
        y = (down1 + previousBranch2) / 2.0;
        previousBranch2 = finiteOr(down2, 0.0);
    } else {
        y = step(x);
    }
    // A one-pole low-pass follows the DC level; subtracting it leaves a high-pass output.
    dcState = flushBelow(dcState + dcCoefficient * (y - dcState), 1e-25);
    y -= dcState;
    return static_cast<float>(settle(y, 16.0));
}

// Trapezoidal one-pole low-pass whose state lives in pre[slot]. Callers form x − low when they
// need the high-pass part.
double FilterCircuitKernels::onePoleLow(double x, double G, int slot) noexcept
{
    const double v = G * (x - pre[slot]) / (1.0 + G);
    const double low = pre[slot] + v;
    pre[slot] = flushBelow(low + v, 1e-25);
    return low;
}

double FilterCircuitKernels::antiAliasedSaturate(double x, double amount, int memory) noexcept
{
    // Invalidating the memory makes the next active call start from the plain curve instead of a
    // stale previous value.
    if (amount <= 0.0) {
        memoryValid[memory] = false;
        return x;
    }
    // e runs from 1 to 9. With amount 1, e = 9, so small signals gain sqrt(9) = 3 and large ones
    // approach 1/3.
    const double e = 1.0 + 8.0 * amount;
    const double u = e * x;
    const double previous = memoryValid[memory] ? memoryValue[memory] : u;
    memoryValue[memory] = u;
    memoryValid[memory] = true;
    // This is the difference quotient of sqrt(1 + u²) between the previous and current value,
    // rewritten as (u + p)/(sqrt(1 + u²) + sqrt(1 + p²)) so it stays finite when u equals p.
    return (u + previous) / (std::sqrt(1.0 + u * u) + std::sqrt(1.0 + previous * previous)) / std::sqrt(e);
}

double FilterCircuitKernels::step(double x) noexcept
{
    x = finiteOr(x, 0.0);
    const double A = circuit.amountA;
    const double B = circuit.amountB;
    const double r = resonance;
    switch (model) {
    case FilterModel::StateVariable: {
        double y = svf(x, 0, 0.62, 1.65, false);
        // Only the two state-variable models read slope; the other kernels always use four nodes.
        if (slope)
            y = svf(y, 1, 0.62, 1.65, true);
        return y;
    }
    case FilterModel::OtaCascade: {
        const double l1 = onePoleLow(x, g115, 0);
        // The 115 Hz low-pass of the input is fed forward with weight 0.9·A.
        const double x1 = x + 0.9 * A * l1;
        const double l2 = onePoleLow(x1, gp, 1);
        // variantB 0 adds 0.75 of the gp low-pass, 1 leaves the signal unchanged, and 2 or 3
        // subtract it.
        const double in = circuit.variantB == 0 ? x1 + 0.75 * l2 : (circuit.variantB == 1 ? x1 : x1 - l2);
        return otaCascade(in, 4, 4.06 * r, 0.55 + 12.0 * B, 0.0, g, false);
    }
    case FilterModel::OtaFollower: {
        const double level = std::abs(x);
        // Rising levels use the attack coefficient and falling levels the release coefficient.
        envelope = flushBelow(envelope + (level > envelope ? attack : release) * (level - envelope), 1e-25);
        // The envelope lowers the gain. With B = 1 and the envelope at its cap of 2, g becomes
        // g/7. The bias (A − 0.5)·0.8 spans ±0.4.
        return otaCascade(x, 4, 4.12 * r, 1.45, (A - 0.5) * 0.8, g / (1.0 + 3.0 * B * std::min(envelope, 2.0)), true);
    }
    case FilterModel::DiodeLadder: return diodeLadder(x - onePoleLow(x, gp, 0));
    case FilterModel::SallenKey: {
        const double h = x - onePoleLow(x, gp, 0);
        if (circuit.variantA == 0)
            return sallenKey(h);
        if (circuit.variantA == 1)
            return transistorCascade(h);
        return otaCascade(h, 4, 4.35 * r, 1.3 + 2.0 * B, 0.09, 0.87 * g, true);
    }
    case FilterModel::SaturatedStateVariable: {
        // Input and output saturation use separate memory slots, so each keeps its own previous
        // value.
        double y = svf(antiAliasedSaturate(x, A, 0), 0, 0.72, 0.9 + 2.4 * A, false);
        if (slope)
            y = svf(y, 1, 0.72, 0.9 + 2.4 * A, true);
        return antiAliasedSaturate(y, B, 1);
    }
    // Models without a kernel pass x unchanged.
    default: return x;
    }
}

double FilterCircuitKernels::svf(double x, int stage, double b, double c, bool second) noexcept
{
    const double r = resonance;
    // Damping runs from 2 at resonance 0 to 0.045 at resonance 1. The second stage's floor of 0.24
    // keeps its k at least 0.24.
    const double k = std::max(second ? 0.24 : 0.045, 2.0 - 1.955 * r * r);
    const int i1 = 2 * stage;
    const int i2 = i1 + 1;
    // Nodes 2·stage and 2·stage+1, so the second stage uses nodes 2 and 3.
    double y1 = 2.0 * last[i1] - beforeLast[i1];
    double y2 = 2.0 * last[i2] - beforeLast[i2];
    const double c2 = 0.8 * c;
    // blend b mixes the linear value with the saturated value; the second integrator's drive is
    // 0.8 of the first's.
    const auto u1Of = [&](double y) { return (1.0 - b) * y + b * scaled(y, c); };
    const auto u2Of = [&](double y) { return (1.0 - b) * y + b * scaled(y, c2); };
    int passes = 0;
    for (; passes < 3;) {
        ++passes;
        const double u1 = u1Of(y1);
        const double u2 = u2Of(y2);
        const double d1 = (1.0 - b) + b * rational::slope(c * y1);
        const double d2 = (1.0 - b) + b * rational::slope(c2 * y2);
        const double f1 = y1 - s[i1] - g * (x - k * u1 - u2);
        const double f2 = y2 - s[i2] - g * u1;
        // Jacobian [[1 + g·k·d1, g·d2], [−g·d1, 1]]; the two deltas come from Cramer's rule.
        const double det = (1.0 + g * k * d1) + g * g * d1 * d2;
        const double delta1 = limit(finiteOr((-f1 + g * d2 * f2) / det, 0.0), -8.0, 8.0);
        const double delta2 = limit(finiteOr((-(1.0 + g * k * d1) * f2 - g * d1 * f1) / det, 0.0), -8.0, 8.0);
        y1 += delta1;
        y2 += delta2;
        if (std::max(std::abs(delta1), std::abs(delta2)) < 0.001)
            break;
    }
    notePasses(passes);
    commitNode(i1, y1, 32.0);
    commitNode(i2, y2, 32.0);
    const double u1 = u1Of(y1);
    const double u2 = u2Of(y2);
    double o;
    // The response is read only here. Any mode not listed falls to the low-pass output u2.
    switch (response) {
    case FilterMode::HighPass: o = x - k * u1 - u2; break;
    case FilterMode::BandPass: o = u1; break;
    case FilterMode::Notch: o = x - k * u1; break;
    default: o = u2; break;
    }
    // Soft limit at ±4 through the saturator.
    return 4.0 * saturate(o / 4.0);
}

double FilterCircuitKernels::otaCascade(double x, int n, double k, double c, double d, double e,
                                        bool scaledStages) noexcept
{
    constexpr double kSallenKeyGains[4] = {1.31, 0.81, 1.17, 0.81};
    constexpr double kOtaGains[4] = {1.045, 0.96, 1.025, 0.975};
    // Stage gains apply only when scaledStages is set. The Sallen-Key table is taken when the
    // model is SallenKey, otherwise the OTA table.
    const double* D = model == FilterModel::SallenKey ? kSallenKeyGains : kOtaGains;
    const auto gainOf = [&](int j) { return scaledStages ? D[j] : 1.0; };
    double y[4];
    for (int j = 0; j < n; ++j)
        y[j] = 2.0 * last[j] - beforeLast[j];
    // Subtracting saturate(d) keeps the bias from driving a stage with zero difference.
    const double pd = saturate(d);
    int passes = 0;
    while (passes < 3) {
        ++passes;
        double q[4];
        double r[4];
        for (int j = 0; j < n; ++j) {
            const double u = j == 0 ? x - k * y[n - 1] : y[j - 1];
            const double z = c * (u - y[j]) + d;
            const double ed = e * gainOf(j);
            const double p = rational::slope(z);
            // Each stage's Newton step is r[j] + q[j]·(change of its input): r[j] is the step with
            // the input held, q[j] the sensitivity.
            const double m = 1.0 / (1.0 + ed * p);
            q[j] = ed * p * m;
            r[j] = (s[j] + ed * (saturate(z) - pd) / c - y[j]) * m;
        }
        double R = r[0];
        double Q = q[0];
        for (int j = 1; j < n; ++j) {
            R = r[j] + q[j] * R;
            Q *= q[j];
        }
        // Stage 0's input change is −k times the last stage's change. Solving the ring gives t =
        // −k·R/(1 + k·Q), which is then carried through every stage.
        double t = -k * R / (1.0 + k * Q);
        double largest = 0.0;
        for (int j = 0; j < n; ++j) {
            t = r[j] + q[j] * t;
            const double update = limit(finiteOr(t, 0.0), -4.0, 4.0);
            y[j] += update;
            largest = std::max(largest, std::abs(update));
        }
        if (largest < 0.001)
            break;
    }
    notePasses(passes);
    for (int j = 0; j < n; ++j)
        commitNode(j, y[j], 16.0);
    // Output gain compensates resonance: k = 4.06 gives 1.447.
    return (1.0 + 0.11 * k) * y[n - 1];
}

double FilterCircuitKernels::diodeLadder(double x) noexcept
{
    const double a = gd;
    const double r = resonance;
    // Feedback q = 13.5·r², for example 3.375 at r = 0.5. The input is boosted by 1 + 0.33·q,
    // which is ×5.455 at r = 1.
    const double q = 13.5 * r * r;
    const double c = 0.65 + 3.2 * static_cast<double>(circuit.amountA);
    const double in = x * (1.0 + 0.33 * q);
    double y[4];
    for (int j = 0; j < 4; ++j)
        y[j] = 2.0 * last[j] - beforeLast[j];
    int passes = 0;
    while (passes < 4) {
        ++passes;
        const double drive = in - q * y[3];
        const double P0 = scaled(drive, c);
        double P[4];
        double dP[4];
        for (int j = 0; j < 4; ++j) {
            P[j] = scaled(y[j], c);
            dP[j] = rational::slope(c * y[j]);
        }
        const double dP0 = rational::slope(c * drive);
        // Residuals F and Jacobian J = dF/dy; solve J delta = -F.
        double J[4][5] = {};
        // Nodes couple to their neighbours, and node 0 also to node 3 through the feedback, so a
        // full 4×4 solve is used. Column 4 holds −F.
        J[0][0] = -1.35 * a * dP[0] - 1.0;
        J[0][1] = 0.35 * a * dP[1];
        J[0][3] = -q * a * dP0;
        J[0][4] = -(s[0] + a * (P0 - 1.35 * P[0] + 0.35 * P[1]) - y[0]);
        J[1][0] = 0.5 * a * dP[0];
        J[1][1] = -0.75 * a * dP[1] - 1.0;
        J[1][2] = 0.25 * a * dP[2];
        J[1][4] = -(s[1] + a * (0.5 * P[0] - 0.75 * P[1] + 0.25 * P[2]) - y[1]);
        J[2][1] = 0.5 * a * dP[1];
        J[2][2] = -0.75 * a * dP[2] - 1.0;
        J[2][3] = 0.25 * a * dP[3];
        J[2][4] = -(s[2] + a * (0.5 * P[1] - 0.75 * P[2] + 0.25 * P[3]) - y[2]);
        J[3][2] = 0.5 * a * dP[2];
        J[3][3] = -0.5 * a * dP[3] - 1.0;
        J[3][4] = -(s[3] + a * (0.5 * P[2] - 0.5 * P[3]) - y[3]);
        // Gaussian elimination with partial pivoting.
        for (int col = 0; col < 4; ++col) {
            int pivot = col;
            for (int row = col + 1; row < 4; ++row)
                if (std::abs(J[row][col]) > std::abs(J[pivot][col]))
                    pivot = row;
            if (pivot != col)
                for (int m = 0; m < 5; ++m)
                    std::swap(J[col][m], J[pivot][m]);
            for (int row = col + 1; row < 4; ++row) {
                const double f = J[row][col] / J[col][col];
                for (int m = col; m < 5; ++m)
                    J[row][m] -= f * J[col][m];
            }
        }
        double delta[4];
        // Back substitution; each step is limited to ±4, and a non-finite step becomes 0.
        for (int row = 3; row >= 0; --row) {
            double sum = J[row][4];
            for (int m = row + 1; m < 4; ++m)
                sum -= J[row][m] * delta[m];
            delta[row] = limit(finiteOr(sum / J[row][row], 0.0), -4.0, 4.0);
        }
        double largest = 0.0;
        for (int j = 0; j < 4; ++j) {
            y[j] += delta[j];
            largest = std::max(largest, std::abs(delta[j]));
        }
        if (largest < 0.001)
            break;
    }
    notePasses(passes);
    for (int j = 0; j < 4; ++j)
        commitNode(j, y[j], 16.0);
    return y[3];
}

double FilterCircuitKernels::sallenKey(double x) noexcept
{
    const double B = circuit.amountB;
    const double b = 0.75 + 3.0 * B;
    // Feedback at B = 0 and r = 1 is 2.86. It acts through the saturated difference of the two
    // nodes.
    const double f = (2.86 + 0.16 * B) * static_cast<double>(resonance);
    double y1 = 2.0 * last[0] - beforeLast[0];
    double y2 = 2.0 * last[1] - beforeLast[1];
    int passes = 0;
    while (passes < 3) {
        ++passes;
        const double f1 = s[0] + g * (x - 2.0 * y1 + y2 + f * (scaled(y1, b) - scaled(y2, b))) - y1;
        const double f2 = s[1] + g * (y1 - y2) - y2;
        const double j11 = g * (-2.0 + f * rational::slope(b * y1)) - 1.0;
        const double j12 = g * (1.0 - f * rational::slope(b * y2));
        const double j21 = g;
        const double j22 = -g - 1.0;
        const double det = j11 * j22 - j12 * j21;
        // Cramer's rule for J·d = −F with the 2×2 Jacobian above.
        const double d1 = limit(finiteOr((-f1 * j22 + f2 * j12) / det, 0.0), -4.0, 4.0);
        const double d2 = limit(finiteOr((-f2 * j11 + f1 * j21) / det, 0.0), -4.0, 4.0);
        y1 += d1;
        y2 += d2;
        if (std::max(std::abs(d1), std::abs(d2)) < 0.001)
            break;
    }
    notePasses(passes);
    commitNode(0, y1, 16.0);
    commitNode(1, y2, 16.0);
    return y2;
}

double FilterCircuitKernels::transistorCascade(double x) noexcept
{
    const double o = 0.9 + 2.8 * static_cast<double>(circuit.amountB);
    const double k = 4.05 * static_cast<double>(resonance);
    double y[4];
    for (int j = 0; j < 4; ++j)
        y[j] = 2.0 * last[j] - beforeLast[j];
    int passes = 0;
    while (passes < 3) {
        ++passes;
        double q[4];
        double r[4];
        for (int j = 0; j < 4; ++j) {
            const double u = j == 0 ? x - k * y[3] : y[j - 1];
            const double d = 1.0 + g * rational::slope(o * y[j]);
            q[j] = g * rational::slope(o * u) / d;
            r[j] = (s[j] + g * (scaled(u, o) - scaled(y[j], o)) - y[j]) / d;
        }
        const double R = r[3] + q[3] * (r[2] + q[2] * (r[1] + q[1] * r[0]));
        // Same ring solve as otaCascade, written out for four stages. Node 0's change is r[0] −
        // q[0]·k·R/(1 + k·Πq), where R is the last stage's step with node 0's input held.
        double dy = limit(finiteOr(r[0] - q[0] * k * R / (1.0 + k * q[0] * q[1] * q[2] * q[3]), 0.0), -4.0, 4.0);
        double largest = std::abs(dy);
        y[0] += dy;
        for (int j = 1; j < 4; ++j) {
            // The limited step of each stage is the input change passed to the next stage.
            dy = limit(finiteOr(r[j] + q[j] * dy, 0.0), -4.0, 4.0);
            y[j] += dy;
            largest = std::max(largest, std::abs(dy));
        }
        if (largest < 0.001)
            break;
    }
    notePasses(passes);
    for (int j = 0; j < 4; ++j)
        commitNode(j, y[j], 16.0);
    // k = 4.05 at resonance 1 gives an output gain of 1.567.
    return (1.0 + 0.14 * k) * y[3];
}

}  // namespace orvane
