// halvenor-gallery: renders the impulse response of every body model at three Reso settings
// and writes what the gallery pictures are drawn from.
//
//   halvenor-gallery --out DIR      plot data (DIR/body-KK-ir.dat, DIR/body-KK-spectrum.dat),
//                                   the summary DIR/bodies.txt and the table DIR/bodies-table.md
//   halvenor-gallery --check FILE   renders again and compares with a committed summary
//
// The responses come from the double path at 44.1 kHz with fixed noise seeds, so they are the
// same to the bit on every run. The summary holds a digest of each response's samples (compared
// exactly) and its third-octave band levels (compared within a small tolerance, since FFT
// rounding may differ between FFT library builds).
#include <CLI/CLI.hpp>
#include <fftw3.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "body_table.h"
#include "digest.h"
#include "parameters.h"
#include "resonator.h"
#include "windows_rand.h"

namespace {

using halvenor::kNumBodies;
using halvenor::kNumLines;

constexpr float kSampleRate = 44100.0f;
constexpr float kDepth = 1.0f;
constexpr std::array<float, 3> kResoSettings = {0.0f, 0.5f, 1.0f};
// Text for the summary and the column heads, matched to kResoSettings by index, so the two arrays
// must change together.
constexpr std::array<const char*, 3> kResoNames = {"0", "0.5", "1"};
constexpr int kResponseLength = 32768;  // about 0.74 s at 44.1 kHz
// The response is 64 whole blocks of this size. render hands over full blocks only, so a size that
// does not divide kResponseLength would make the last block run past the buffers.
constexpr int kBlockSize = 512;
constexpr int kIrPlotSamples = 8820;  // the first 200 ms are drawn
constexpr int kSpectrumPoints = 600;
constexpr double kSpectrumLow = 20.0;

// The seeds of the first plug-in instance a host creates on a fresh thread (windows_rand.h).
using halvenor::support::kDefaultSeedLeft;
using halvenor::support::kDefaultSeedRight;

// The Select value in the middle of body k's span.
using halvenor::selectForBody;

// Left is channel[0] and right is channel[1], each kResponseLength samples long once render has
// filled it.
struct Response {
    std::vector<double> channel[2];
};

// Sends a unit impulse through a newly initialised resonator and collects the output block by
// block. No state is carried from one call to the next, so a response does not depend on which
// bodies were rendered before it.
Response render(int body, float reso) {
    const float select = selectForBody(body);
    // Makes sure the Select value leads back to the same body; otherwise a response would be filed
    // under the wrong number. Exit code 2 keeps this apart from the 1 that main returns for
    // differences and failed writes.
    if (halvenor::bodyIndexOf(select) != body) {
        std::fprintf(stderr, "select %.9g does not give body %d\n", select, body);
        std::exit(2);
    }
    auto state = std::make_unique<halvenor::ResonatorState>();
    halvenor::initState(*state);
    // Set after initState, so that its initialisation cannot replace the seeds.
    state->ditherStateL = kDefaultSeedLeft;
    state->ditherStateR = kDefaultSeedRight;

    std::vector<double> in(kResponseLength, 0.0);
    in[0] = 1.0;
    Response r;
    r.channel[0].assign(kResponseLength, 0.0);
    r.channel[1].assign(kResponseLength, 0.0);
    for (int start = 0; start < kResponseLength; start += kBlockSize) {
        // Both inputs read the same buffer, so a difference between the two outputs comes from the
        // processing and not from the signal.
        const double* inputs[2] = {in.data() + start, in.data() + start};
        double* outputs[2] = {r.channel[0].data() + start, r.channel[1].data() + start};
        halvenor::processBlock(*state, kSampleRate, select, reso, kDepth, inputs, outputs,
                               kBlockSize);
    }
    return r;
}

// FNV-1a over the bytes of the samples.
uint64_t digestOf(const std::vector<double>& samples) {
    // Hashing bytes and not values means that a change in the last bit, or -0.0 in place of 0.0,
    // gives another digest.
    halvenor::support::Fnv1a64 digest;
    digest.add(samples.data(), samples.size() * sizeof(double));
    return digest.value();
}

// Power spectrum |X[k]|^2 for k = 0..N/2 of the whole response.
std::vector<double> powerSpectrum(const std::vector<double>& samples) {
    const int n = static_cast<int>(samples.size());
    std::vector<double> in(samples);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    // FFTW_ESTIMATE picks a plan without trial transforms, which would overwrite the input that
    // has already been copied in.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out, FFTW_ESTIMATE);
    fftw_execute(plan);
    std::vector<double> power(n / 2 + 1);
    // The power is not divided by the length, so a lone unit impulse gives 1, or 0 dB, in every
    // bin.
    for (int k = 0; k <= n / 2; ++k) power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    fftw_destroy_plan(plan);
    fftw_free(out);
    return power;
}

// The floor turns zero power into -300 dB, where the logarithm alone would give minus infinity.
double decibels(double power) { return 10.0 * std::log10(std::fmax(power, 1e-30)); }

// Bins are 44100 / 32768, about 1.346 Hz, apart. This holds only for a spectrum taken over
// kResponseLength samples.
double binHz(int k) { return k * static_cast<double>(kSampleRate) / kResponseLength; }

// Third-octave bands centred on 1000 * 2^(i/3) Hz, from 25 Hz to 20 kHz: mean power in dB.
std::vector<double> bandLevels(const std::vector<double>& power) {
    std::vector<double> levels;
    // Thirty bands: i = -16 is centred on 24.8 Hz and i = 13 on about 20159 Hz.
    for (int i = -16; i <= 13; ++i) {
        const double centre = 1000.0 * std::pow(2.0, i / 3.0);
        // The edges lie a sixth of an octave either side of the centre, so the band at 1000 Hz
        // runs from about 891 to 1122 Hz and each band starts where the one below ends. The top
        // band would reach about 22627 Hz and is cut short by the end of the spectrum at 22050 Hz.
        const double lo = centre * std::pow(2.0, -1.0 / 6.0);
        const double hi = centre * std::pow(2.0, 1.0 / 6.0);
        double sum = 0.0;
        int count = 0;
        for (int k = 1; k < static_cast<int>(power.size()); ++k) {
            if (binHz(k) >= lo && binHz(k) < hi) {
                sum += power[k];
                ++count;
            }
        }
        levels.push_back(decibels(count ? sum / count : 0.0));
    }
    return levels;
}

// Time at which the response's remaining energy falls 60 dB below its total, in ms.
double decayMs(const std::vector<double>& samples) {
    // Takes the energy of the samples away from the total one by one, so that what remains is the
    // energy of the tail. Only energy inside the rendered length counts.
    double total = 0.0;
    for (double v : samples) total += v * v;
    double remaining = total;
    for (size_t i = 0; i < samples.size(); ++i) {
        remaining -= samples[i] * samples[i];
        // A factor of 1e-6 in energy is 60 dB. The comparison is strict, so a silent response
        // never meets it and reports the full length, 743.04 ms.
        if (remaining < total * 1e-6) return 1000.0 * i / kSampleRate;
    }
    return 1000.0 * samples.size() / kSampleRate;
}

// Indexed by body, then by position in kResoSettings. Keeping all the responses lets the summary,
// the table and the plots draw on a single rendering.
struct Rendered {
    Response response[kNumBodies][kResoSettings.size()];
};

// Writes one line for each body, Reso setting and channel. The format is tied to compareSummaries,
// which splits lines at white space and decides by the decimal point how strictly a word is
// compared, so changing how a number is printed can change how it is checked.
std::string summaryText(const Rendered& all) {
    std::ostringstream s;
    s << "# Impulse responses of the body models: 44.1 kHz, Depth 1, double path, seeds "
      << kDefaultSeedLeft << " " << kDefaultSeedRight << ", " << kResponseLength << " samples.\n"
      << "# body select reso channel digest peak decay-ms bands(dB, 25 Hz .. 20 kHz)\n";
    char buf[64];
    for (int body = 0; body < kNumBodies; ++body) {
        for (size_t r = 0; r < kResoSettings.size(); ++r) {
            for (int ch = 0; ch < 2; ++ch) {
                const std::vector<double>& x = all.response[body][r].channel[ch];
                double peak = 0.0;
                for (double v : x) peak = std::fmax(peak, std::fabs(v));
                // Sixteen hex digits with leading zeros and no decimal point, which makes the
                // comparison of this word exact.
                std::snprintf(buf, sizeof buf, "%016llx",
                              static_cast<unsigned long long>(digestOf(x)));
                s << body << " " << selectForBody(body) << " " << kResoNames[r] << " "
                  << (ch == 0 ? "L" : "R") << " " << buf;
                // Peak and decay time are printed with a decimal point, so they fall under the
                // same tolerance as the levels.
                std::snprintf(buf, sizeof buf, " %.6f %.2f", peak, decayMs(x));
                s << buf;
                for (double level : bandLevels(powerSpectrum(x))) {
                    std::snprintf(buf, sizeof buf, " %.2f", level);
                    s << buf;
                }
                s << "\n";
            }
        }
    }
    return s.str();
}

bool writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the line ends the same on every platform. A file that could not be opened
    // leaves the stream failed, so the one test after the write covers that case too.
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Writes the two plot files of one body. Each row starts with the time or frequency, followed by
// left and right for each Reso setting in the order of the header; the second file is not
// attempted if the first fails.
bool writePlotData(const std::string& dir, int body, const Rendered& all) {
    char name[64];
    std::ostringstream ir;
    ir << "# ms";
    for (const char* reso : kResoNames) ir << " L@" << reso << " R@" << reso;
    ir << "\n";
    char buf[64];
    for (int i = 0; i < kIrPlotSamples; ++i) {
        std::snprintf(buf, sizeof buf, "%.5f", 1000.0 * i / kSampleRate);
        ir << buf;
        for (size_t r = 0; r < kResoSettings.size(); ++r) {
            for (int ch = 0; ch < 2; ++ch) {
                std::snprintf(buf, sizeof buf, " %.6g", all.response[body][r].channel[ch][i]);
                ir << buf;
            }
        }
        ir << "\n";
    }
    std::snprintf(name, sizeof name, "/body-%02d-ir.dat", body);
    if (!writeFile(dir + name, ir.str())) return false;

    // Log-spaced points; each shows the highest bin it covers, so narrow peaks survive.
    std::vector<double> power[kResoSettings.size()][2];
    // The six spectra are computed once here, since the loop over the points needs all of them for
    // every row.
    for (size_t r = 0; r < kResoSettings.size(); ++r)
        for (int ch = 0; ch < 2; ++ch) power[r][ch] = powerSpectrum(all.response[body][r].channel[ch]);
    const double nyquist = kSampleRate / 2.0;
    // 600 steps of this ratio lead from 20 Hz to 22050 Hz, each edge about 1.17 % above the one
    // before.
    const double ratio = std::pow(nyquist / kSpectrumLow, 1.0 / kSpectrumPoints);
    std::ostringstream sp;
    sp << "# Hz";
    for (const char* reso : kResoNames) sp << " L@" << reso << " R@" << reso;
    sp << "\n";
    // The first bin at or above 20 Hz: 20 / 1.346 is about 14.86, which gives bin 15 at 20.187 Hz.
    int bin = static_cast<int>(std::ceil(kSpectrumLow / binHz(1)));
    for (int p = 1; p <= kSpectrumPoints; ++p) {
        const double edge = kSpectrumLow * std::pow(ratio, p);
        const int first = bin;
        int last = first;
        while (last + 1 <= kResponseLength / 2 && binHz(last + 1) <= edge) ++last;
        // At low frequencies the spans are narrower than the bins. Point 1 ends at 20.235 Hz and
        // takes bin 15, but bin 16 lies at 21.533 Hz, so points 2 to 6 write nothing and point 7
        // takes it. The file therefore has fewer than 600 rows. Since bin is left unchanged, no
        // bin is lost by skipping.
        if (binHz(first) > edge) continue;  // no bin in this span yet
        bin = last + 1;
        // The row carries the frequency of the first bin in the span, even when the highest level
        // comes from a later one.
        std::snprintf(buf, sizeof buf, "%.3f", binHz(first));
        sp << buf;
        for (size_t r = 0; r < kResoSettings.size(); ++r) {
            for (int ch = 0; ch < 2; ++ch) {
                double best = 0.0;
                for (int k = first; k <= last; ++k) best = std::fmax(best, power[r][ch][k]);
                std::snprintf(buf, sizeof buf, " %.3f", decibels(best));
                sp << buf;
            }
        }
        sp << "\n";
        // The last bin, at half the sample rate, has been used, so later points would have nothing
        // to show.
        if (bin > kResponseLength / 2) break;
    }
    std::snprintf(name, sizeof name, "/body-%02d-spectrum.dat", body);
    return writeFile(dir + name, sp.str());
}

std::string bodyTableMarkdown(const Rendered& all) {
    std::ostringstream s;
    s << "| body | Select span | line lengths (steps, lines 1 to 16) | longest line | "
         "60 dB decay at Reso 0 / 0.5 / 1 (left) |\n"
      << "|---|---|---|---|---|\n";
    char buf[128];
    for (int body = 0; body < kNumBodies; ++body) {
        // Body k begins at k divided by the scale and ends where the next one begins. The last
        // span is closed at 1.0, because Select 1.0 has no following body to belong to.
        const double low = body / halvenor::kBodySelectScale;
        const double high = body == kNumBodies - 1 ? 1.0 : (body + 1) / halvenor::kBodySelectScale;
        std::snprintf(buf, sizeof buf, "| %d | %.4f to %.4f%s | ", body, low, high,
                      body == kNumBodies - 1 ? " (incl.)" : "");
        s << buf;
        // Counted in network steps and turned into time below: a longest line of 441 steps would
        // print as 20.0 ms.
        int longest = 0;
        for (int k = 0; k < kNumLines; ++k) {
            s << (k ? " " : "") << halvenor::bodyTable[body][k];
            if (halvenor::bodyTable[body][k] > longest) longest = halvenor::bodyTable[body][k];
        }
        // The network steps on every second sample at 44.1 kHz.
        std::snprintf(buf, sizeof buf, " | %.1f ms |", 1000.0 * 2 * longest / kSampleRate);
        s << buf;
        for (size_t r = 0; r < kResoSettings.size(); ++r) {
            std::snprintf(buf, sizeof buf, "%s %.0f ms", r ? " /" : "",
                          decayMs(all.response[body][r].channel[0]));
            s << buf;
        }
        s << " |\n";
    }
    return s.str();
}

// Any run of white space separates words, so extra blanks or a carriage return at the end of a
// line do not count as a difference.
std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Words with a decimal point are numbers compared within the tolerance; all others exactly.
int compareSummaries(const std::string& expected, const std::string& actual, double tolerance) {
    std::istringstream e(expected), a(actual);
    std::string le, la;
    int line = 0, faults = 0;
    while (true) {
        // Both lines are fetched before either result is tested, which keeps the two texts in
        // step.
        const bool he = static_cast<bool>(std::getline(e, le));
        const bool ha = static_cast<bool>(std::getline(a, la));
        ++line;
        if (!he && !ha) break;
        // With one text at its end there is nothing left to pair, so the comparison stops and
        // counts a single fault however many lines remain.
        if (he != ha) {
            std::fprintf(stderr, "line %d: %s\n", line, he ? "missing in the new data" : "extra in the new data");
            return faults + 1;
        }
        const auto we = splitWords(le), wa = splitWords(la);
        bool same = we.size() == wa.size();
        for (size_t i = 0; same && i < we.size(); ++i) {
            if (we[i] == wa[i]) continue;
            // Body numbers, channel letters and digests have no decimal point and must match
            // exactly. Header lines must too, although they contain numbers such as 44.1.
            if (we[i].find('.') == std::string::npos || le[0] == '#') {
                same = false;
                break;
            }
            char* end1 = nullptr;
            char* end2 = nullptr;
            const double x = std::strtod(we[i].c_str(), &end1);
            const double y = std::strtod(wa[i].c_str(), &end2);
            // Both words must parse to their last character. The negated test also rejects NaN,
            // which compares false with everything. With a tolerance of 0.05, -12.34 against
            // -12.31 passes and against -12.28 does not.
            if (*end1 || *end2 || !(std::fabs(x - y) <= tolerance)) same = false;
        }
        if (!same) {
            ++faults;
            std::fprintf(stderr, "line %d differs:\n  committed: %s\n  rendered:  %s\n", line,
                         le.c_str(), la.c_str());
        }
    }
    return faults;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Renders the body gallery's impulse responses and spectra"};
    std::string outDir, checkFile;
    double tolerance = 0.05;
    auto* out = app.add_option("--out", outDir, "directory for the plot data and summary");
    auto* check = app.add_option("--check", checkFile, "committed summary to compare against")
                      ->check(CLI::ExistingFile);
    app.add_option("--tolerance", tolerance, "allowed difference of levels, dB")->capture_default_str();
    out->excludes(check);
    app.require_option(1);
    CLI11_PARSE(app, argc, argv);

    auto all = std::make_unique<Rendered>();
    // Everything is rendered before the modes part, because checking and writing both need the
    // full summary.
    for (int body = 0; body < kNumBodies; ++body)
        for (size_t r = 0; r < kResoSettings.size(); ++r)
            all->response[body][r] = render(body, kResoSettings[r]);
    const std::string summary = summaryText(*all);

    if (!checkFile.empty()) {
        std::ifstream f(checkFile, std::ios::binary);
        std::stringstream committed;
        committed << f.rdbuf();
        const int faults = compareSummaries(committed.str(), summary, tolerance);
        if (faults) {
            std::fprintf(stderr, "%d lines differ from %s; regenerate the gallery if the change is intended\n",
                         faults, checkFile.c_str());
            return 1;
        }
        std::printf("gallery data matches %s\n", checkFile.c_str());
        return 0;
    }

    // The chain stops at the first failed write, and the loop below then writes no plots. The
    // directory has to exist already, since opening a file does not create it.
    bool ok = writeFile(outDir + "/bodies.txt", summary) &&
              writeFile(outDir + "/bodies-table.md", bodyTableMarkdown(*all));
    for (int body = 0; ok && body < kNumBodies; ++body) ok = writePlotData(outDir, body, *all);
    return ok ? 0 : 1;
}
