// orvane2-filterscope: draws the magnitude response of one model filter of the DSP
// library at one setting and renders a saw sweep through it, so that a person can
// look at and listen to it.
//
//   orvane2-filterscope --filter vector-ladder --variant 4 --cutoff 800 --resonance 0.9
//   orvane2-filterscope --filter steep-split --response bp --morph 0.3 --out out/filters
//   orvane2-filterscope --character ladder --response 0 --resonance 0.8
//   orvane2-filterscope --character all
//   orvane2-filterscope --character clean --switching
//   orvane2-filterscope --list
//
// Writes NAME.png (the response measured with sines at --level and, in grey, at a
// level small enough to be linear) and NAME.wav (a saw sweeping 40 Hz to 4 kHz over
// four seconds through the filter) into the output folder. --character all draws
// every character model in every response (pictures only); --switching renders a
// saw sweep through the character filter that changes model every second, once with
// the filter's step compensation and once with the filter cleared at each change,
// and prints the jump each change leaves in the output.

#include "tools/orvane2-filterscope/FilterCatalog.h"

#include "dsp/filters/CharacterFilter.h"
#include "platform/media/OutputFile.h"
#include "platform/media/WavFile.h"
#include "tools/PngFile.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using filterscope::CatalogEntry;
using filterscope::ScopeSettings;
using orvane::FilterMode;

// Printed for --help, and appended to the errors for an unknown option and for a missing filter
// name.
constexpr const char* kUsage = R"(usage: orvane2-filterscope --filter NAME [options]
       orvane2-filterscope --character MODEL|all [--switching] [options]
       orvane2-filterscope --list

  --filter NAME      model filter (see --list)
  --character MODEL  the character filter in one model (name or 0..20; see --list),
                     or all of them in every response (pictures only)
  --switching        with --character: a saw sweep switching model every second
  --rate HZ          sample rate (default 48000)
  --cutoff HZ        cutoff or frequency (default 1000)
  --resonance R      resonance 0..1 (default 0.5)
  --drive D          drive (default 1)
  --response R       lp, hp, bp, notch, peak or a number 0..8 (default lp)
  --slope24          two stages where the filter has them
  --variant N        the filter's variant (see --list)
  --morph M          the filter's morph or blend (see --list; default 0.5)
  --level L          sine level for the response (default 0.1)
  --name NAME        file name without extension (default: made from the settings)
  --out DIR          output folder (default out/filters)
)";

// Holds the command line after parsing. settings goes to the entry's make, while cutoff, resonance
// and drive go to set.
struct Options
{
    std::string filter;
    std::string character;
    bool switching = false;
    double rate = 48000.0;
    double cutoff = 1000.0;
    double resonance = 0.5;
    double drive = 1.0;
    ScopeSettings settings;
    // Tells an explicit "--variant 0" apart from the default, so main can substitute the entry's
    // first variant when none was given.
    bool variantGiven = false;
    double level = 0.1;
    std::string name;
    std::string out = "out/filters";
};

double number(const std::string& flag, const char* text)
{
    char* end = nullptr;
    // strtod must consume the whole text and give a finite value, so "", "12abc", "inf" and "nan"
    // are all rejected.
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v))
        throw std::runtime_error("The value of " + flag + " must be a number, not \"" + text + "\".");
    return v;
}

// Flags may come in any order, and a repeated flag overwrites the earlier value. Range checks run
// only after every argument has been read.
Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Advances i past the value, so the loop does not read the value as a flag.
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                throw std::runtime_error("The option " + flag + " needs a value.");
            return argv[++i];
        };
        if (flag == "--filter")
            o.filter = value();
        else if (flag == "--character")
            o.character = value();
        else if (flag == "--switching")
            o.switching = true;
        else if (flag == "--rate")
            o.rate = number(flag, value());
        else if (flag == "--cutoff")
            o.cutoff = number(flag, value());
        else if (flag == "--resonance")
            o.resonance = number(flag, value());
        else if (flag == "--drive")
            o.drive = number(flag, value());
        else if (flag == "--slope24")
            o.settings.slope24 = true;
        else if (flag == "--variant") {
            const double v = number(flag, value());
            // Accepts whole numbers 0..1000, so 2.5 and -1 fail here. The filter's own range is
            // checked later in main, once the entry is known.
            if (!(v >= 0.0 && v <= 1000.0) || v != std::floor(v))
                throw std::runtime_error("The variant must be a whole number (--list shows each filter's).");
            o.settings.variant = static_cast<int>(v);
            o.variantGiven = true;
        } else if (flag == "--morph")
            o.settings.morph = number(flag, value());
        else if (flag == "--level")
            o.level = number(flag, value());
        else if (flag == "--name")
            o.name = value();
        else if (flag == "--out")
            o.out = value();
        else if (flag == "--response") {
            static const std::map<std::string, FilterMode> responses{{"lp", FilterMode::LowPass},
                                                                     {"hp", FilterMode::HighPass},
                                                                     {"bp", FilterMode::BandPass},
                                                                     {"notch", FilterMode::Notch},
                                                                     {"peak", FilterMode::Peak}};
            const std::string r = value();
            const auto it = responses.find(r);
            // Named responses are looked up first. A single digit 0..8 is cast directly to
            // FilterMode, which reaches responses that have no name here, such as 3.
            if (it != responses.end())
                o.settings.response = it->second;
            else if (r.size() == 1 && r[0] >= '0' && r[0] <= '8')
                o.settings.response = static_cast<FilterMode>(r[0] - '0');
            else
                throw std::runtime_error("The response must be lp, hp, bp, notch, peak or a number 0..8, not \"" + r
                                         + "\".");
        } else
            throw std::runtime_error("Unknown option \"" + flag + "\".\n" + kUsage);
    }
    // The sound files state a whole number of hertz: the filters run at it.
    if (!(o.rate >= 8000.0 && o.rate <= 384000.0) || o.rate != std::floor(o.rate))
        throw std::runtime_error("The sample rate must be a whole number of hertz from 8000 to 384000.");
    // At 48000 Hz the cutoff must be below 24000.
    if (!(o.cutoff > 0.0 && o.cutoff < 0.5 * o.rate))
        throw std::runtime_error("The cutoff must lie above 0 Hz and below half the sample rate.");
    if (!(o.resonance >= 0.0 && o.resonance <= 1.0))
        throw std::runtime_error("The resonance must lie between 0 and 1.");
    // A positive level is required because measureDb divides the measured amplitude by it.
    if (!(o.level > 0.0))
        throw std::runtime_error("The sine level must be above 0.");
    return o;
}

// Makes a fresh filter for each measurement or sweep. prepare runs before set because set needs
// the rate.
std::unique_ptr<filterscope::ScopedFilter> makeFilter(const CatalogEntry& entry, const Options& o)
{
    auto filter = entry.make(o.settings);
    filter->prepare(o.rate);
    filter->set(o.cutoff, o.resonance, o.drive);
    return filter;
}

// Gain (dB) at f for a sine of the given level: settle a quarter second, then
// correlate over a whole number of periods spanning at least 50 ms.
double measureDb(const CatalogEntry& entry, const Options& o, double hz, double level)
{
    // A new filter per frequency, so no state carries from one measured point to the next.
    auto filter = makeFilter(entry, o);
    const double w = 2.0 * std::numbers::pi * hz / o.rate;
    // At 48000 Hz the settling time is 12000 samples.
    const int settle = static_cast<int>(0.25 * o.rate);
    const double period = o.rate / hz;
    // For example, at 48000 Hz and 1000 Hz the period is 48 samples and 50 periods give 2400
    // samples. At 30 Hz the period is 1600 samples, 1.5 periods round up to 2, giving 3200
    // samples.
    const int measure = static_cast<int>(std::round(std::ceil(0.05 * o.rate / period) * period));
    for (int n = 0; n < settle; ++n)
        (void)filter->process(static_cast<float>(level * std::sin(w * n)));
    // An output sine of amplitude A at any phase sums to a vector of length about A·measure/2 over
    // whole periods, which the gain line below undoes.
    double re = 0.0;
    double im = 0.0;
    for (int m = 0; m < measure; ++m) {
        const int n = settle + m;
        const double y = filter->process(static_cast<float>(level * std::sin(w * n)));
        re += y * std::sin(w * n);
        im += y * std::cos(w * n);
    }
    // Doubling and dividing by measure recovers A, and dividing by level gives the linear gain.
    const double gain = 2.0 * std::hypot(re, im) / measure / level;
    // The floor makes silent output read -240 dB instead of taking the log of zero.
    return 20.0 * std::log10(std::max(gain, 1e-12));
}

void drawResponse(const std::string& path, const std::string& title, double rate,
                  const std::vector<double>& frequencies, const std::vector<double>& atLevel,
                  const std::vector<double>& linear)
{
    constexpr int width = 1000;
    constexpr int height = 560;
    constexpr double left = 70.0;
    constexpr double right = 20.0;
    constexpr double top = 40.0;
    constexpr double bottom = 50.0;
    // The top of the scale is the largest measured value rounded up to a multiple of 12, but never
    // below 12. For example, a peak of 14.3 dB gives a top of 24 and a bottom of -72.
    double hi = 12.0;
    for (double v : atLevel)
        hi = std::max(hi, std::ceil(v / 12.0) * 12.0);
    for (double v : linear)
        hi = std::max(hi, std::ceil(v / 12.0) * 12.0);
    const double lo = hi - 96.0;
    const double fmin = frequencies.front();
    const double fmax = frequencies.back();
    // Logarithmic frequency axis: fmin maps to the left margin and fmax to the right edge.
    const auto xOf = [&](double f) {
        return left + (width - left - right) * std::log(f / fmin) / std::log(fmax / fmin);
    };
    // Values beyond the 96 dB span are clamped, so the curves run along the top or bottom edge
    // instead of leaving the plot.
    const auto yOf = [&](double db) {
        return top + (height - top - bottom) * (hi - std::clamp(db, lo, hi)) / (hi - lo);
    };

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_set_line_width(cr, 1.0);
    // Vertical lines fall at 1..9 times each decade from 10 Hz. Lines at each decade are darker,
    // and labels appear at 1, 2 and 5, so 2000 is labelled "2k".
    for (double decade = 10.0; decade <= fmax; decade *= 10.0)
        for (int m = 1; m <= 9; ++m) {
            const double f = decade * m;
            if (f < fmin || f > fmax)
                continue;
            const double x = xOf(f);
            cairo_set_source_rgb(cr, m == 1 ? 0.7 : 0.9, m == 1 ? 0.7 : 0.9, m == 1 ? 0.7 : 0.9);
            cairo_move_to(cr, x, top);
            cairo_line_to(cr, x, height - bottom);
            cairo_stroke(cr);
            if (m == 1 || m == 2 || m == 5) {
                char label[32];
                std::snprintf(label, sizeof label, f >= 1000.0 ? "%gk" : "%g", f >= 1000.0 ? f / 1000.0 : f);
                cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
                cairo_move_to(cr, x - 8, height - bottom + 18);
                cairo_show_text(cr, label);
            }
        }
    for (double db = lo; db <= hi; db += 12.0) {
        const double y = yOf(db);
        // Since hi and lo are multiples of 12, the 0 dB line falls on the grid whenever it is in
        // range, and it is drawn darker.
        cairo_set_source_rgb(cr, db == 0.0 ? 0.5 : 0.85, db == 0.0 ? 0.5 : 0.85, db == 0.0 ? 0.5 : 0.85);
        cairo_move_to(cr, left, y);
        cairo_line_to(cr, width - right, y);
        cairo_stroke(cr);
        char label[32];
        std::snprintf(label, sizeof label, "%+.0f dB", db);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_move_to(cr, 8, y + 4);
        cairo_show_text(cr, label);
    }
    const auto curve = [&](const std::vector<double>& values, double r, double g, double b, double lineWidth) {
        cairo_set_source_rgb(cr, r, g, b);
        cairo_set_line_width(cr, lineWidth);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i == 0)
                cairo_move_to(cr, xOf(frequencies[i]), yOf(values[i]));
            else
                cairo_line_to(cr, xOf(frequencies[i]), yOf(values[i]));
        }
        cairo_stroke(cr);
    };
    // The grey linear curve is drawn first, so the blue curve lies on top where they overlap.
    curve(linear, 0.6, 0.6, 0.6, 3.0);
    curve(atLevel, 0.1, 0.3, 0.8, 1.6);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 14);
    cairo_move_to(cr, left, 24);
    cairo_show_text(cr, title.c_str());
    char footer[96];
    std::snprintf(footer, sizeof footer, "rate %g Hz   blue: at the set level   grey: linear (1e-4)", rate);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, width - 420, 24);
    cairo_show_text(cr, footer);
    // The context is destroyed before the surface is handed to writePngAndDestroy, which takes the
    // surface.
    cairo_destroy(cr);
    ov25::tools::writePngAndDestroy(surface, path);
}

// One sample of a saw at hz with a polynomial band-limiting step (PolyBLEP), so the
// sweeps themselves do not alias; phase runs 0..1.
double sawSample(double& phase, double hz, double rate)
{
    // dt is the phase step per sample; at 100 Hz and 48000 Hz it is about 0.00208.
    const double dt = hz / rate;
    double saw = 2.0 * phase - 1.0;
    // Within one step after or before the wrap, a quadratic correction is subtracted to smooth the
    // jump from +1 to -1.
    if (phase < dt) {
        const double t = phase / dt;
        saw -= t + t - t * t - 1.0;
    } else if (phase > 1.0 - dt) {
        const double t = (phase - 1.0) / dt;
        saw -= t * t + t + t + 1.0;
    }
    phase += dt;
    // Wraps the phase back into [0, 1).
    phase -= std::floor(phase);
    return saw;
}

// A saw sweeping exponentially from 40 Hz to 4 kHz over four seconds.
std::vector<float> sawSweep(const CatalogEntry& entry, const Options& o)
{
    auto filter = makeFilter(entry, o);
    // The pitch is 40·100^(n/count), from 40 Hz at the start toward 4 kHz at the end, and the saw
    // is halved in level.
    const int count = static_cast<int>(4.0 * o.rate);
    std::vector<float> out(static_cast<std::size_t>(count));
    double phase = 0.0;
    for (int n = 0; n < count; ++n) {
        const double hz = 40.0 * std::pow(100.0, static_cast<double>(n) / count);
        out[static_cast<std::size_t>(n)] = filter->process(static_cast<float>(0.5 * sawSample(phase, hz, o.rate)));
    }
    return out;
}

// The character filter under a saw sweeping 40 Hz to 4 kHz over 21 seconds, its
// model changing every second (0 to 20) the way owners change it: setModel, setMode,
// setSlope24, setCutoffAndResonance. Unmatched, the filter is cleared before each
// change, so the jump is left in.
std::vector<float> switchingSweep(const Options& o, bool matched)
{
    orvane::CharacterFilter filter;
    filter.prepare(o.rate);
    const int second = static_cast<int>(o.rate);
    // 21 models at one second each; at 48000 Hz that is 1,008,000 samples.
    const int count = filterscope::kCharacterModels * second;
    std::vector<float> out(static_cast<std::size_t>(count));
    double phase = 0.0;
    for (int n = 0; n < count; ++n) {
        // At each second boundary the full settings are applied again. The matched run keeps the
        // filter's state across the change; the unmatched run clears it first.
        if (n % second == 0) {
            if (!matched)
                filter.reset();
            // n / second is the model number, so sample 48000 at 48 kHz switches to model 1.
            filter.setModel(static_cast<orvane::FilterModel>(n / second));
            filter.setMode(o.settings.response);
            filter.setSlope24(o.settings.slope24);
            filter.morph = static_cast<float>(o.settings.morph);
            filter.setCutoffAndResonance(static_cast<float>(o.cutoff), static_cast<float>(o.resonance));
        }
        // The same 40 Hz to 4 kHz sweep as sawSweep, stretched over the whole switching run.
        const double hz = 40.0 * std::pow(100.0, static_cast<double>(n) / count);
        const double x = 0.5 * sawSample(phase, hz, o.rate);
        out[static_cast<std::size_t>(n)] =
            filter.processSample(static_cast<float>(x), static_cast<float>(o.drive), orvane::DriveStyle::Tanh);
    }
    return out;
}

// The largest sample-to-sample change at each model change, beside the largest in
// the 10 ms before it (the signal's own slope).
void reportJumps(const std::vector<float>& matched, const std::vector<float>& unmatched, double rate)
{
    // Both vectors must come from switchingSweep at this rate, so that every change falls at a
    // multiple of second.
    const int second = static_cast<int>(rate);
    const int window = static_cast<int>(0.01 * rate);
    std::printf("model               before   matched  unmatched\n");
    // Starts at model 1, because model 0 begins the sweep and follows no change.
    for (int m = 1; m < filterscope::kCharacterModels; ++m) {
        const std::size_t at = static_cast<std::size_t>(m * second);
        double before = 0.0;
        // The 10 ms window before each change (480 samples at 48 kHz) is read from the matched run
        // only.
        for (std::size_t n = at - static_cast<std::size_t>(window); n < at; ++n)
            before = std::max(before, static_cast<double>(std::abs(matched[n] - matched[n - 1])));
        std::printf("%-18s %8.4f  %8.4f  %8.4f\n", filterscope::characterModelNames()[static_cast<std::size_t>(m)],
                    before, std::abs(matched[at] - matched[at - 1]), std::abs(unmatched[at] - unmatched[at - 1]));
    }
}

std::string defaultName(const Options& o)
{
    // Only responses 0..5 get names, and the rest print as "other". For example, vector-ladder
    // with variant 4, cutoff 800 and resonance 0.9 gives "vector-ladder-v4-lp-fc800-r0.9-d1-m0.5".
    static const char* responses[] = {"lp", "hp", "bp", "bypass", "notch", "peak"};
    const int r = static_cast<int>(o.settings.response);
    char text[256];
    std::snprintf(text, sizeof text, "%s-v%d-%s%s-fc%g-r%g-d%g-m%g", o.filter.c_str(), o.settings.variant,
                  r >= 0 && r <= 5 ? responses[r] : "other", o.settings.slope24 ? "24" : "", o.cutoff, o.resonance,
                  o.drive, o.settings.morph);
    return text;
}

// The response picture (and with sweep the saw sweep) of one catalogue entry.
void drawEntry(const CatalogEntry& entry, const Options& o, const std::string& name, bool sweep)
{
    const std::string png = o.out + "/" + name + ".png";
    const std::string wav = o.out + "/" + name + ".wav";
    // Both names are checked before the 320 response measurements start.
    gmpi_host::checkOutputName(png, "picture");
    if (sweep)
        gmpi_host::checkOutputName(wav, "WAV file");
    std::vector<double> frequencies;
    // 160 points spaced logarithmically from 20 Hz to 0.45 of the rate (21.6 kHz at 48000 Hz);
    // dividing by 159 puts the last point exactly on fmax.
    const double fmax = 0.45 * o.rate;
    for (int i = 0; i < 160; ++i)
        frequencies.push_back(20.0 * std::pow(fmax / 20.0, i / 159.0));
    std::vector<double> atLevel;
    std::vector<double> linear;
    for (double f : frequencies) {
        // Two measurements per point, at the set level and at 1e-4, matching the picture's footer.
        atLevel.push_back(measureDb(entry, o, f, o.level));
        linear.push_back(measureDb(entry, o, f, 1e-4));
    }
    drawResponse(png, name, o.rate, frequencies, atLevel, linear);
    std::printf("%s\n", png.c_str());
    if (!sweep)
        return;
    const std::vector<float> samples = sawSweep(entry, o);
    // The mono sweep is written to both channels of a float WAV.
    gmpi_host::writeStereoWav(wav, samples, samples, static_cast<int>(o.rate), gmpi_host::WavSampleFormat::Float32);
    std::printf("%s\n", wav.c_str());
}

// The catalogue entry of a character model given by short name or number.
std::string characterFilterName(const std::string& model)
{
    // Accepts a short name or a decimal number, so "1" and "ladder" both give "character-ladder",
    // while "01" matches nothing.
    const auto& names = filterscope::characterModelNames();
    for (int m = 0; m < filterscope::kCharacterModels; ++m)
        if (model == names[static_cast<std::size_t>(m)] || model == std::to_string(m))
            return filterscope::characterEntryName(m);
    throw std::runtime_error("There is no character model \"" + model + "\"; --list shows them.");
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything is opened.
    gmpi_host::openStandardDescriptors();
    gmpi_host::stopCleanlyOnSignals("orvane2-filterscope");
    try {
        // --help and --list count only as the sole argument; alongside other flags, parse rejects
        // them as unknown options.
        if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argc == 2 && std::string(argv[1]) == "--list") {
            // Names are padded to 28 columns, and variant and morph meanings print only where an
            // entry has them.
            for (const CatalogEntry& e : filterscope::filterCatalog()) {
                std::printf("%-28s", e.name.c_str());
                if (!e.variantMeaning.empty())
                    std::printf("  --variant: %s", e.variantMeaning.c_str());
                if (!e.morphMeaning.empty())
                    std::printf("  --morph: %s", e.morphMeaning.c_str());
                std::printf("\n");
            }
            return 0;
        }
        Options o = parse(argc, argv);
        if (!o.character.empty()) {
            // With --switching or "all", no filter name is set, and both paths below return before
            // it would be needed.
            if (!o.switching && o.character != "all")
                o.filter = characterFilterName(o.character);
            gmpi_host::makeOutputFolder(o.out);
            if (o.switching) {
                // The file name carries the response number; for example, --response bp gives
                // "character-switching-r2".
                const int r = static_cast<int>(o.settings.response);
                const std::string base = o.out + "/character-switching-r" + std::to_string(r);
                gmpi_host::checkOutputName(base + ".wav", "WAV file");
                gmpi_host::checkOutputName(base + "-unmatched.wav", "WAV file");
                // Both runs are computed before the report and before either file is written.
                const std::vector<float> matched = switchingSweep(o, true);
                const std::vector<float> unmatched = switchingSweep(o, false);
                reportJumps(matched, unmatched, o.rate);
                const int rate = static_cast<int>(o.rate);
                gmpi_host::writeStereoWav(base + ".wav", matched, matched, rate, gmpi_host::WavSampleFormat::Float32);
                gmpi_host::writeStereoWav(base + "-unmatched.wav", unmatched, unmatched, rate,
                                          gmpi_host::WavSampleFormat::Float32);
                std::printf("%s.wav\n%s-unmatched.wav\n", base.c_str(), base.c_str());
                return 0;
            }
            if (o.character == "all") {
                // "all" draws 21 models times 9 responses, 189 pictures, with no sweeps.
                const auto pictureName = [](int model, int response) {
                    return filterscope::characterEntryName(model) + "-r" + std::to_string(response);
                };
                // Every name is checked before the first picture is drawn.
                for (int m = 0; m < filterscope::kCharacterModels; ++m)
                    for (int r = 0; r <= 8; ++r)
                        gmpi_host::checkOutputName(o.out + "/" + pictureName(m, r) + ".png", "picture");
                for (int m = 0; m < filterscope::kCharacterModels; ++m)
                    for (int r = 0; r <= 8; ++r) {
                        // Each picture gets its own copy of the options, with the response carried
                        // in the variant as character entries expect.
                        Options one = o;
                        one.filter = filterscope::characterEntryName(m);
                        one.settings.variant = r;
                        // The dereference relies on every characterEntryName result being in the
                        // catalogue, which filterCatalog's last loop provides.
                        drawEntry(*filterscope::findFilter(one.filter), one, pictureName(m, r), false);
                    }
                return 0;
            }
            // A single character model likewise takes its response as the variant, which also
            // passes the 0..8 range check below.
            o.settings.variant = static_cast<int>(o.settings.response);
            o.variantGiven = true;
        }
        if (o.filter.empty())
            throw std::runtime_error(std::string("Name a filter with --filter or --character.\n") + kUsage);
        const CatalogEntry* entry = filterscope::findFilter(o.filter);
        if (entry == nullptr)
            throw std::runtime_error("There is no filter named \"" + o.filter + "\"; --list shows them.");
        // Without --variant the entry's first variant is used, so vector-ladder starts at 1.
        if (!o.variantGiven)
            o.settings.variant = entry->firstVariant;
        // For example, spectrum-biquad accepts 0..16, so 17 stops here.
        if (o.settings.variant < entry->firstVariant || o.settings.variant > entry->lastVariant)
            throw std::runtime_error("The filter \"" + o.filter + "\" has variants "
                                     + std::to_string(entry->firstVariant) + " to " + std::to_string(entry->lastVariant)
                                     + ", not " + std::to_string(o.settings.variant) + ".");
        gmpi_host::makeOutputFolder(o.out);
        // The settings name the files unless --name is given.
        drawEntry(*entry, o, o.name.empty() ? defaultName(o) : o.name, true);
        return 0;
    } catch (const std::exception& e) {
        // Every error from parsing, lookup or file output ends here with its message and exit
        // status 1.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
