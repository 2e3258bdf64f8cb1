// halvenor-render: runs the resonator engine over audio files.
//
// Command-line parsing and the checks of a whole command live here; the engine driving is in
// render.h (no files), the file handling in audio_file.h and render_file.h.
//
// Noise seeds: unless --seed-left / --seed-right are given, the engine starts with the states
// that the first plug-in instance created on a fresh thread of the Windows builds gets. Those
// builds seed from the C runtime's rand, which starts every thread at seed 1 and then draws
// 41 and 18467: the left state is 2^32 - 41 = 4294967255 and the right 2^32 - 18467 =
// 4294948829 (see defaultSeeds() in render.cpp). So a default render matches, sample for
// sample, what the plug-in produces at the same settings in such an instance.

#include <CLI/CLI.hpp>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file.h"
#include "batch.h"
#include "body.h"
#include "demo.h"
#include "destination.h"
#include "dither.h"
#include "output_format.h"
#include "progress.h"
#include "render.h"
#include "render_file.h"
#include "temp_files.h"
#include "values.h"
#include "quoted.h"

namespace {

using namespace halvenor::render;
namespace fs = std::filesystem;

// Leads the error and warning lines this file writes to standard error, and is the name CLI11 gets
// for the program, so scripts that match on messages depend on it.
constexpr const char* kProgram = "halvenor-render";

// The manual's EXIT STATUS section spells these numbers out, so the two must change together.
// main() also compares with kSuccess to decide whether folders made for --out-dir are removed
// again.
enum ExitStatus { kSuccess = 0, kFailure = 1, kUsage = 2 };

// A command line that cannot be carried out as given.
class UsageError : public RenderError {
public:
    using RenderError::RenderError;
};

// Printed as it stands by --help in place of CLI11's generated text, so an option added in run()
// is documented only if it is added here too. Limits and defaults are typed out, while the error
// messages build theirs from constants such as kMaxBlockSize; a changed constant needs a matching
// edit. The raw string ends at the first closing parenthesis followed directly by a double quote,
// so the text must not contain that pair.
const char* const kManual = R"(NAME
    halvenor-render - run the Halvenor stereo resonator over audio files

SYNOPSIS
    halvenor-render [OPTIONS] IN OUT
    halvenor-render [OPTIONS] IN -
    halvenor-render [OPTIONS] [--jobs N] --out-dir DIR IN...
    halvenor-render [OPTIONS] --demo OUT
    halvenor-render --help
    halvenor-render --version

DESCRIPTION
    Reads the audio file IN, runs it through the Halvenor resonator engine at the
    file's own sample rate and writes the stereo result to OUT. With --out-dir, each
    of several inputs is rendered into DIR, named after the input with the output
    type's extension. A mono input feeds both channels of the engine; input with
    more than two channels is refused. Any type libsndfile reads can be an input
    (WAV, AIFF, FLAC, W64, CAF, AU, Ogg, MP3, ...).

    The output type follows OUT's extension (.wav, .aif or .aiff, .flac, .w64,
    .caf, .rf64, .ogg for Ogg Vorbis, .opus for Ogg Opus) unless --format names it;
    with --out-dir it is WAV unless --format names another. OUT "-" is standard
    output, FLAC unless --format names another type; so is a FIFO or a device
    named without one of these extensions (such as /dev/stdout).

    By default the 32-bit float path is used, as a host's 32-bit processing would:
    samples are read as 32-bit floats (integer files scaled to +-1.0), the engine
    dithers its output to float, and the file holds 32-bit floats. With --double the
    64-bit path is used and the file holds 64-bit floats. Float output is written
    exactly as the engine produced it: nothing is normalised or clipped.

    Integer output (--bits 16, 24 or 32) comes from the float path. Each sample is
    scaled so that +-1.0 is full scale, given TPDF dither (the difference of two
    uniform random values: triangular noise of up to one step either side) at 16
    and 24 bits, rounded to the nearest step (halves away from zero) and clipped at
    full scale. The engine's own noise does not dither such output: it lies far
    below one 16-bit step, while its output for silent input (near -5e-8) is about
    half a 24-bit step. The dither is on by default; --no-dither turns it off
    (plain rounding: silence then stays silence at 16 bits, and at 24 bits rounds
    to 0 and -1). Its generator starts from the
    same seed for every output file (--dither-seed), so the same render gives the
    same bytes. 32-bit integers are rounded without dither. Every integer type
    (WAV, AIFF, FLAC, W64, CAF, RF64) gets the same integers. A sample that is not
    a number (NaN) is written as 0 in integer output, and an infinite one as full
    scale.

    Ogg Vorbis and Ogg Opus are lossy: they are encoded from the float path's
    samples (libsndfile's default quality), NaN as 0 and infinities as +-1.0;
    --bits and --double do not apply. Opus takes 8000, 12000, 16000, 24000 and
    48000 Hz only. In every format, the number of samples that were not finite is
    reported on standard error.

    Float WAV files get a complete format chunk (with its cbSize field), which
    common readers take without warnings. A WAV output that would pass 4 GiB is
    written as RF64, which has 64-bit sizes (as have W64 and CAF). AIFF holds at
    most 4 GiB of audio and FLAC 2^36 - 1 frames: an output beyond that is refused
    before anything is written. So is an output that cannot fit in the free space
    of its filesystem (with the outputs before it): for the uncompressed types its
    size is known; FLAC, Vorbis and Opus are refused when not even one byte per
    8192 frames would fit (a very long --tail). The same render gives the same
    bytes: no time stamp goes into a file.

    Metadata. What the input carries besides audio is kept where the output type
    has a place for it: the broadcast extension (bext: description, originator,
    time reference, coding history, ...), cue points, sampler data and loops
    (smpl), the text fields (LIST/INFO; AIFF's NAME, AUTH, (c), ANNO; FLAC and Ogg
    comments) and the iXML, axml and XMP chunks. As the output has the input's
    frames in the same places, times and positions stay right. WAV keeps all of
    them; RF64 all but cue points and sampler data; AIFF the text fields, the
    chunks and, without sampler data, the cue points (as its markers, MARK); CAF
    the text fields and the chunks; FLAC, Ogg Vorbis and Opus the text fields; W64
    none. An AIFF input's markers are its cue points. libsndfile
    adds a line for the output to a kept bext coding history. Whatever a finished
    file does not hold is named in a warning on standard error.

    Every input is checked before anything is written: its header must agree with
    the file (a length the file does not hold, in any container that declares one
    (WAV, RF64, AIFF, FLAC, W64, CAF, AU, AVR, NIST, and the others whose reader
    notes it) and with any encoding (PCM, float, ADPCM, GSM, ...), an Ogg file
    (Vorbis, Opus) that is not a whole chain of pages up to its end-of-stream page,
    a sample rate that is 0 or beyond 2147483647 Hz, or no audio at all are errors
    that name what is wrong), and its last frame must be readable where the
    encoding can seek to it. Compressed WAV and W64 audio ends where its fact chunk
    says, not with the padding of its last block. A read that still ends before the declared length
    is an error naming both counts; the output is then not kept. As an input is
    read more than once, it must be a regular file (not standard input or a pipe);
    a folder or an empty file is refused as such. File names in messages are
    quoted, with control characters escaped (\n, \t, \x1b, ...).
    A finished output file is read back and kept only if it has the sample rate,
    channels and frames that were written.

    Outputs. A regular file is never written in place: each output is written to a
    temporary file in the folder of the file it becomes, and renamed into place
    only when complete. On an error, or when the program is ended by a signal
    (interrupt, termination, hang-up, quit, a CPU-time or file-size limit, the
    user and real-time signals: every signal whose default is to end the program),
    the temporary file is removed and an existing file of that name stays as it
    was. Outputs completed before a later one fails are kept. An existing file
    keeps its permission bits (and, for root, its owner); a file the user may not
    write, or one without any write permission, is refused and left as it is. If
    OUT is a symbolic link, the file it points to is replaced and the link stays.
    A FIFO, a character device (such as /dev/null) and standard output are written
    in place, as they cannot be renamed over: only FLAC, Ogg Vorbis and Opus can be
    streamed so, since the other types need their header completed after the
    audio. A streamed FLAC declares no length and no checksum in its header, as
    the stream cannot be rewound to fill them in; it decodes as any FLAC file does.
    There, what was written before an error stays written. Folders, block devices
    and terminals are refused.

    With --out-dir, the inputs are rendered in parallel, --jobs at a time (by
    default as many as there are processors the program may run on), started in
    the order given. Each output is byte for byte the one a run with --jobs 1 (one
    after the other) or a run for that input alone writes: every file gets the same
    controls, seeds and dither seed, whatever else is rendered and in whatever
    order the files finish. All inputs are checked before any output is written.
    If one fails, no further input is started; those being rendered are finished
    and kept, and the error names the inputs not rendered. Every output completed
    is kept. Each job holds its own buffers of one block (see --block), so memory
    grows with --jobs: about N times the memory of one file.

    Temporary files are named .NAME.XXXXXX (NAME being the output's file name,
    XXXXXX six random characters) and lie beside the output's file. Nothing can
    remove one when the program is killed outright (SIGKILL) or the machine stops:
    such a file is left behind and can be deleted.

    When standard error is a terminal and the work takes more than about a second,
    a progress line is shown there, fitted to the terminal's width: the share done,
    the files done out of all, the length of audio rendered, an estimate of the
    time left, and the file started last. Nothing is
    printed on success, except the body chosen with --body, where --demo wrote its
    file, the count of samples that were not finite and the metadata an output
    could not keep; when an output goes to standard output, these go to standard
    error.

    Noise seeds. The engine guards near-silent input with noise and dithers its float
    output (far below one step of 16 bits); each channel has its own noise
    generator. Unless --seed-left and
    --seed-right are given, the generators start as in the first plug-in instance
    created on a fresh thread of the Windows builds: the C runtime's rand sequence
    from seed 1 draws 41, then 18467, which gives the left state 4294967255
    (2^32 - 41) and the right state 4294948829 (2^32 - 18467). A render with the
    default seeds therefore matches what the plug-in produces in such an instance.

OPTIONS
    --select V
        The Select control, choosing the body model (default 0.5, body 8).
    --body N
        Choose body model N (0 to 16) instead of giving --select: Select is set to
        the middle of the values that choose body N, and the value and the plug-in's
        Select display for it are printed (body 0 displays as the empty text "").
        Not together with --select.
    --reso V
        The Reso control, the amount of feedback (default 0.5).
    --depth V
        The Depth control, the wet share (default 0.5).
            Control values are read as C floats (strtof): "0.25", "-0.5", "1e30",
            "inf" and "nan" are all accepted, like a host may set them; the text must
            be a number as a whole. A finite value is used as it is (outside 0 to 1
            too); one that is not finite is replaced by the control's default, as
            the plug-in replaces such a value in every format.
    --double
        Use the 64-bit path: read 64-bit samples, process in double precision, write
        64-bit floats. The noise generators advance but nothing is dithered. Only
        with --bits f64 (the default then).
    --bits B
        Sample format of the output: 16, 24 or 32 for integers, f32 or f64 for
        floats (default f32, or f64 with --double). FLAC holds 16 and 24 only; a
        FLAC output without --bits is 24-bit, or 16-bit when the input has 16 bits
        or fewer. Not for Ogg Vorbis or Opus.
    --no-dither
        Round integer output without dither.
    --dither-seed N
        Initial state of the dither generator, a decimal number from 0 to
        4294967295 (default 1). Every output file starts from it.
    --format T
        Output file type: wav, aiff (or aif), flac, w64, caf, rf64, ogg (Vorbis)
        or opus, whatever the extension of OUT. rf64 writes RF64 from the start;
        wav writes RF64 only beyond 4 GiB.
    --out-dir DIR
        Render every IN into the folder DIR, which is made (with any missing
        folders above it) if it does not exist; a folder so made is removed
        again when the run fails with nothing in it.
    --jobs N
        With --out-dir: render up to N files at once, from 1 to 256 (default: the
        number of processors the program may run on, no more than the files).
        The outputs do not depend on it. Memory grows with it: each job holds
        the buffers of one block and one file's decoder and encoder.
    --tail SECONDS
        Append this much silence to each input (0 or more, default 0), so the
        resonance can ring out. Rounded to the nearest frame.
    --seed-left N, --seed-right N
        Initial state of the left or right noise generator, a decimal number from 0 to
        4294967295. One may be given without the other; the other keeps its default.
        A state of 0 never changes, so that channel gets no noise.
    --block N
        Frames per engine block, from 1 to 1048576 (default 512). The controls are
        read once per block; with constant controls the output does not depend on
        it. The buffers hold one block, so memory stays bounded (some 64 MiB at the
        largest block on the 64-bit path, for each of the --jobs) however long the
        input is.
    --demo OUT
        Render a built-in demo signal (five seconds of 44.1 kHz stereo clicks, plucks
        and noise bursts, some left only, some right only, some quiet) through the
        float path into OUT, with the controls and output options given (a 32-bit
        float WAV file by default, 24-bit FLAC for "-"). Prints where the file went.
    -h, --help
        Show this text.
    --version
        Show the program's version.

EXIT STATUS
    0   success
    1   an input could not be read, was incomplete or had a header that does not
        agree with the file, or an output could not be written (or would not fit)
    2   the command line was invalid (unknown option, missing or malformed value,
        options that do not go together, wrong number of files)
    A signal that ends the program ends it as usual, after the temporary file is
    removed.

EXAMPLES
    halvenor-render guitar.wav guitar-halvenor.wav
        Render with the default controls and seeds, as 32-bit float WAV.
    halvenor-render --body 3 --reso 0.9 --depth 1 --tail 2 drums.aiff wet.flac --bits 24
        Body 3, more feedback, wet signal only, two seconds of ring-out, 24-bit FLAC.
    halvenor-render --double --seed-left 123456 --seed-right 654321 in.wav out.wav
        The 64-bit path with chosen noise seeds.
    halvenor-render --out-dir rendered --format flac --bits 16 takes/*.wav
        Every take into rendered/ (made if needed), as dithered 16-bit FLAC files,
        on every processor.
    halvenor-render --jobs 4 --out-dir rendered takes/*.wav
        The same as WAV, four files at a time.
    halvenor-render --bits 16 --no-dither in.wav out.wav
        16-bit WAV, rounded without dither.
    halvenor-render in.wav preview.opus
        A small lossy preview (the input at 48 kHz or another rate Opus takes).
    halvenor-render in.wav - | ssh studio 'cat > in-halvenor.flac'
        Stream the rendering as FLAC to another machine.
    halvenor-render --demo demo.wav
        Write the demo rendering to demo.wav.
)";

// What CLI11 fills in, before any checking. Values stay text so that the parse functions behind
// controlFrom(), seedFrom() and the others decide what is valid and the errors can quote what was
// typed. The Option pointers belong to the CLI::App in run() and are good only while that lives.
struct CommandLine {
    // The positional arguments: exactly IN and OUT in the plain form, all of them inputs with
    // --out-dir, and none with --demo. plan() and run() enforce this, not CLI11.
    std::vector<std::string> files;
    std::string select, body, reso, depth, seedLeft, seedRight, block, demo, tail, bits, format,
        outDir, jobs;
    // This pointer and those below are null until run() registers the options; given()
    // dereferences them without a test, so a new option must be registered before anything asks
    // about it.
    CLI::Option* selectOption = nullptr;
    CLI::Option* bodyOption = nullptr;
    CLI::Option* resoOption = nullptr;
    CLI::Option* depthOption = nullptr;
    CLI::Option* seedLeftOption = nullptr;
    CLI::Option* seedRightOption = nullptr;
    CLI::Option* blockOption = nullptr;
    CLI::Option* demoOption = nullptr;
    CLI::Option* tailOption = nullptr;
    CLI::Option* bitsOption = nullptr;
    CLI::Option* formatOption = nullptr;
    CLI::Option* outDirOption = nullptr;
    CLI::Option* jobsOption = nullptr;
    std::string ditherSeed;
    CLI::Option* ditherSeedOption = nullptr;
    // The flag says the opposite of what OutputOptions holds: run() stores its negation in
    // options.dither, so leaving the flag out means dither is on.
    bool noDither = false;
    bool doublePath = false;
    bool help = false;
    bool version = false;
};

// Asks the option itself rather than testing the text for emptiness, so that a value typed as an
// empty string reaches its parser and is refused there instead of passing for an absent option.
bool given(const CLI::Option* option) { return option->count() > 0; }

// An absent option yields the default without being parsed. No range is imposed here: a number
// outside 0 to 1 goes on to the engine settings as it is, and only text that is not a number is a
// usage error.
float controlFrom(const CLI::Option* option, const std::string& text) {
    if (!given(option)) return kDefaultControl;
    const auto value = parseControl(text);
    if (!value) throw UsageError(option->get_name() + ": " + quotedName(text) + " is not a number");
    return *value;
}

// Shared by both noise seeds and the dither seed, which differ only in their fallback. The parser
// answers with an optional because 0 is a valid seed and could not double as a sign of failure.
uint32_t seedFrom(const CLI::Option* option, const std::string& text, uint32_t fallback) {
    if (!given(option)) return fallback;
    const auto value = parseSeed(text);
    if (!value) {
        throw UsageError(option->get_name() + ": " + quotedName(text) +
                         " is not a whole number from 0 to 4294967295");
    }
    return *value;
}

// --jobs, or the processors the program may use; never more than the inputs.
int jobsFrom(const CommandLine& cl, std::size_t inputs) {
    // The default is held to the same ceiling that an explicit --jobs is checked against, so a
    // machine with very many processors cannot exceed kMaxTemporaries by leaving the option out.
    int jobs = std::min(usableProcessors(), kMaxTemporaries);
    if (given(cl.jobsOption)) {
        // A number above the ceiling is refused rather than lowered quietly, unlike a number above
        // the count of inputs, which the last line simply reduces.
        const auto value = parseJobCount(cl.jobs, kMaxTemporaries);
        if (!value) {
            throw UsageError("--jobs: " + quotedName(cl.jobs) + " is not a whole number from 1 to " +
                             std::to_string(kMaxTemporaries));
        }
        jobs = *value;
    }
    // With 8 usable processors and 3 inputs this gives 3; with --jobs 2 and 3 inputs it gives 2.
    // The inner max keeps the answer at 1 or more even for no inputs. The cast back to int cannot
    // overflow, as the result is never larger than jobs was.
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), std::max<std::size_t>(inputs, 1)));
}

// An empty result means --body was not given, and settingsFrom() then falls back to --select. A
// malformed number never comes back as empty; it throws.
std::optional<int> bodyFrom(const CommandLine& cl) {
    if (!given(cl.bodyOption)) return std::nullopt;
    // Tested before the number is parsed, so a command line with both options is told about the
    // clash even if the body number is also bad. It also lets settingsFrom() prefer the body
    // without dropping a --select value silently.
    if (given(cl.selectOption)) {
        throw UsageError("--body and --select both choose the body; give only one of them");
    }
    const auto body = parseBody(cl.body);
    if (!body) throw UsageError("--body: " + quotedName(cl.body) + " is not a body number from 0 to 16");
    return body;
}

// Turns the text of the engine options into numbers, throwing at the first bad one, before any
// file is touched. Fields whose option is absent and that have no fallback here, such as the block
// size, keep the defaults of RenderSettings.
RenderSettings settingsFrom(const CommandLine& cl, const std::optional<int>& body) {
    RenderSettings s;
    // The body arrives already checked by bodyFrom(), so selectForBody() gets a number that
    // parseBody() accepted. run() later prints this same select value through printBody().
    s.controls.select = body ? selectForBody(*body) : controlFrom(cl.selectOption, cl.select);
    s.controls.reso = controlFrom(cl.resoOption, cl.reso);
    s.controls.depth = controlFrom(cl.depthOption, cl.depth);
    // Each channel falls back on its own: --seed-left 5 alone gives left state 5 and leaves the
    // right one at its default of 4294948829.
    const Seeds defaults = defaultSeeds();
    s.seeds.left = seedFrom(cl.seedLeftOption, cl.seedLeft, defaults.left);
    s.seeds.right = seedFrom(cl.seedRightOption, cl.seedRight, defaults.right);
    if (given(cl.blockOption)) {
        const auto block = parseBlockSize(cl.block);
        if (!block) {
            throw UsageError("--block: " + quotedName(cl.block) + " is not a whole number from 1 to " +
                             std::to_string(kMaxBlockSize));
        }
        s.blockSize = *block;
    }
    // The tail stays in seconds at this point because the sample rate is not known until an input
    // is opened; renderedFrames() turns it into frames for each input.
    if (given(cl.tailOption)) {
        const auto seconds = parseSeconds(cl.tail);
        if (!seconds) {
            throw UsageError("--tail: " + quotedName(cl.tail) + " is not a finite number of seconds, 0 or more");
        }
        s.tailSeconds = *seconds;
    }
    s.doublePath = cl.doublePath;
    return s;
}

// The sample format --bits asks for; nullopt when it is not given (then each output gets its
// type's default: f32, f64 with --double, FLAC 24-bit or 16-bit after the input).
std::optional<SampleFormat> sampleFormatFrom(const CommandLine& cl) {
    // The empty result is kept apart from a concrete format because the default depends on the
    // file type and, for FLAC, on each input. preflight() and renderDemo() settle it.
    if (!given(cl.bitsOption)) return std::nullopt;
    const auto format = sampleFormatNamed(cl.bits);
    if (!format) throw UsageError("--bits: " + quotedName(cl.bits) + " is not one of 16, 24, 32, f32, f64");
    // --double with --bits f64 passes, --double with --bits 24 is refused. --double without --bits
    // does not reach this test; run() checks it against the file type separately.
    if (cl.doublePath && *format != SampleFormat::kFloat64) {
        throw UsageError("--double writes 64-bit floats only; " + describe(*format) +
                         " output comes from the float path, so leave out --double");
    }
    return format;
}

// An empty result leaves the choice to the extension of OUT, or to WAV with --out-dir. With a
// value the extension is not consulted at all.
std::optional<FileType> forcedFileType(const CommandLine& cl) {
    if (!given(cl.formatOption)) return std::nullopt;
    const auto type = fileTypeNamed(cl.format);
    if (!type) throw UsageError("--format: " + quotedName(cl.format) + " is not one of " + fileTypeNames());
    return type;
}

// The type named by --format, else the one of OUT's extension; standard output, a FIFO or a
// device without a known extension (/dev/stdout, a named pipe) gets FLAC, which streams.
FileType fileTypeFor(const std::string& out, const std::optional<FileType>& forced) {
    // The option beats the extension even where they disagree: --format flac with an OUT of
    // mix.wav writes FLAC data under the name mix.wav.
    if (forced) return *forced;
    if (out == kStandardOutputName) return FileType::kFlac;
    const auto type = fileTypeOfPath(out);
    struct stat st {};
    // The extension has been tried first, so a FIFO called mix.ogg gets Ogg Vorbis and only one
    // without a known extension falls to FLAC. stat follows links, so a name like /dev/stdout is
    // judged by what it leads to. A path that does not exist fails stat and goes on to the error
    // below.
    if (!type && stat(out.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        return FileType::kFlac;
    }
    if (!type) {
        throw UsageError("cannot tell the file type of " + quotedName(out) +
                         " from its extension; use .wav, .aif, .aiff, .flac, .w64, .caf, .rf64, .ogg "
                         "or .opus, or give --format");
    }
    return *type;
}

// Depends on the type and sample format alone, so run() can call it before any input is opened and
// a hopeless combination fails at once. renderDemo() calls it again for the format it settles on.
void checkHolds(FileType type, SampleFormat format) {
    if (holds(type, format)) return;
    // Lossy types get their own wording, since for them the cure is to drop the options, not to
    // pick other values. The message names --double too for 64-bit floats because that format may
    // have come from either option.
    if (isLossy(type)) {
        throw UsageError(describe(type) + " output is encoded from the float path's samples; leave out " +
                         (format == SampleFormat::kFloat64 ? "--double and " : "") + "--bits");
    }
    // Worded for FLAC, the type whose sample formats the manual limits to 16 and 24 bits. A new
    // type with different limits would need its own branch here.
    throw UsageError(describe(type) + " output holds 16- or 24-bit integer samples only, not " +
                     describe(format) + " ones; give --bits 16 or --bits 24");
}

// Where the short reports go: standard output, unless an output is being written there.
std::ostream* reports = &std::cout;

// Must run after reports has been pointed away from standard output where audio goes there, or
// this line would land in the middle of the audio data.
void printBody(int body, float select) {
    std::ostringstream value;
    // Nine significant digits are enough to identify every 32-bit float, so the printed value can
    // be given back as --select and yields the same float. The separate stream keeps this
    // precision from sticking to the report stream.
    value.precision(9);
    value << select;
    *reports << "Body " << body << ": Select " << value.str() << ", Select display \""
             << selectDisplayForBody(body) << "\"\n";
}

// One rendering: an input (empty for the demo) into an output.
struct Job {
    // The order of the fields matters: plan() and run() fill this struct by position, so a field
    // added or moved here needs those initialisers changed as well.
    std::string in;
    std::string out;
    // Holds nothing useful until planOutput() resolves it from out. The checks for duplicates,
    // overwritten inputs and free space all read it, so they come after.
    Destination destination;
    // Settled by preflight() or renderDemo(), and needed before planOutput(), which derives both
    // the libsndfile format and the container from it.
    SampleFormat sampleFormat = SampleFormat::kFloat32;
    int format = 0;  // libsndfile's, chosen for the length
    // The length of the output, tail included, not that of the input. The container choice, the
    // free-space estimate and the progress total all rest on it.
    int64_t frames = 0;
    int sampleRate = 0;
};

// Works on names alone and opens nothing, so the jobs come back with only in and out filled. One
// type covers the whole run and is handed back through the reference.
std::vector<Job> plan(const CommandLine& cl, const std::optional<FileType>& forced,
                      FileType& type) {
    std::vector<Job> jobs;
    if (given(cl.outDirOption)) {
        if (cl.files.empty()) throw UsageError("--out-dir needs at least one input file");
        type = forced.value_or(FileType::kWav);
        for (const std::string& in : cl.files) {
            // filename() is empty for a path ending in a slash, such as takes/, and gives the dots
            // themselves for a path ending in them. None of these leaves a name to build an output
            // from.
            const fs::path name = fs::path(in).filename();
            if (name.empty() || name == "." || name == "..") {
                throw UsageError(quotedName(in) + " names no file to render");
            }
            // The input's folders are dropped and only its last extension is replaced:
            // takes/a.b.aiff becomes DIR/a.b.wav. Inputs a.aiff and a.flac therefore both lead to
            // DIR/a.wav, which preflight() refuses.
            fs::path out = fs::path(cl.outDir) / name;
            out.replace_extension(extensionOf(type));
            // The empty braces for the sample format give the enum's zero value, not the default
            // written in Job, so nothing may read that field before preflight() has set it.
            jobs.push_back({in, out.string(), {}, {}, 0, 0, 0});
        }
        return jobs;
    }
    // Also catches no files at all and a forgotten --out-dir with several inputs, which is why the
    // message points to that option.
    if (cl.files.size() != 2) {
        throw UsageError("expected an input and an output file (IN OUT), got " +
                         std::to_string(cl.files.size()) +
                         (cl.files.size() == 1 ? " file name" : " file names") +
                         "; use --out-dir DIR to render several inputs");
    }
    type = fileTypeFor(cl.files[1], forced);
    jobs.push_back({cl.files[0], cl.files[1], {}, {}, 0, 0, 0});
    return jobs;
}

// What can be known about an output before writing: where it goes, that its type can take
// the rate, the length and the kind of destination. Fills in the job's format.
void planOutput(Job& job, FileType type, int channels, int sampleRate) {
    // Comes first because the checks after it need to know the kind of destination. It refuses a
    // missing folder, so with --out-dir the folder has to be made before this runs.
    job.destination = resolveDestination(job.out);
    // An output written in place cannot be rewound, so types that go back to fill in their header
    // are turned away here, before a byte has reached the pipe or device.
    if (job.destination.inPlace() && !canStream(type)) {
        throw RenderError("cannot write " + describe(type) + " to " + quotedName(job.out) + " (" +
                          job.destination.what + "): " + describe(type) +
                          " needs its header completed after the audio, so it goes only to a "
                          "regular file; FLAC can be written there (--format flac)");
    }
    // libsndfile judges rate, channel count and format together, so all three must be set before
    // the check. The format here is the one for the plain type; the container chosen further down
    // may differ because of the length.
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sndfileFormat(type, job.sampleFormat);
    if (!sf_format_check(&info)) {
        throw RenderError("cannot write " + quotedName(job.out) + ": the output type does not take " +
                          std::to_string(sampleRate) + " Hz stereo in this format");
    }
    // The rate limits of FLAC and Opus are tested separately so that the message can name the
    // input's rate and a type to use instead. A rate equal to the FLAC limit passes.
    if (type == FileType::kFlac && sampleRate > kFlacRateLimit) {
        throw RenderError("cannot write " + quotedName(job.out) + ": FLAC takes sample rates up to " +
                          std::to_string(kFlacRateLimit) + " Hz, and the input is at " +
                          std::to_string(sampleRate) + " Hz; write WAV or AIFF instead");
    }
    if (type == FileType::kOpus && !opusTakesRate(sampleRate)) {
        throw RenderError("cannot write " + quotedName(job.out) + ": Opus encodes at 8000, 12000, 16000, 24000 "
                          "and 48000 Hz only, and the input is at " + std::to_string(sampleRate) +
                          " Hz; write Ogg Vorbis (.ogg) or FLAC instead");
    }
    // Needs the final frame count, since the length decides the container: a WAV that would pass 4
    // GiB becomes RF64. A format of 0 is the sign of refusal, with the reason beside it.
    const Container container = containerFor(type, job.sampleFormat, job.frames, channels);
    if (container.format == 0) throw RenderError("cannot write " + quotedName(job.out) + ": " + container.refusal);
    job.format = container.format;
}

// Folders made for --out-dir, removed again (if still empty) when the run fails.
std::vector<fs::path> createdFolders;

// Called by main() for any failing exit status. Errors are swallowed throughout, as the failure
// that led here has been reported and a folder left behind must not change the outcome.
void removeCreatedFolders() {
    // Folders were recorded from the outermost inwards, so going backwards removes a child before
    // its parent. The other way round each parent would still hold its child and stay.
    for (auto it = createdFolders.rbegin(); it != createdFolders.rend(); ++it) {
        std::error_code ignored;
        // A folder holding outputs completed before the failure is not empty and stays, and so do
        // the folders above it. If a folder cannot be examined, is_empty answers false and it is
        // left alone.
        if (fs::is_empty(*it, ignored)) fs::remove(*it, ignored);
    }
    createdFolders.clear();
}

// --out-dir names a folder that may not exist yet: it is made, with the folders above it
// that are missing, as mkdir -p would.
void makeOutDir(const std::string& outDir) {
    std::error_code error;
    // status follows links, so a link to an existing folder is accepted as the output folder. The
    // overload with an error code is used because a missing folder is an ordinary case here and
    // must not throw.
    const fs::file_status status = fs::status(outDir, error);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) throw RenderError("--out-dir: " + quotedName(outDir) + " is not a folder");
        return;
    }
    std::vector<fs::path> missing;
    // Walks upwards and collects what is missing. With only /work present and /work/a/b asked for,
    // the list is /work/a/b, then /work/a. The path is made absolute and normalised first, so the
    // walk has a root to end at and does not make folders for parts that ".." cancels.
    for (fs::path p = fs::absolute(outDir).lexically_normal(); !p.empty() && !fs::exists(p, error);
         p = p.parent_path()) {
        missing.push_back(p);
        // The root folder is its own parent, so without this the loop would not end if even the
        // root appeared to be missing.
        if (p == p.parent_path()) break;
    }
    // The list runs from the deepest folder to the shallowest, and a folder can only be made
    // inside one that exists, hence the reverse order.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // create_directory answers false without an error when the folder is already there, and
        // that counts as success. It happens for a name with a trailing slash: both /work/a/ and
        // /work/a are in the list, and making the second one finds it present.
        if (!fs::create_directory(*it, error) && error) {
            throw RenderError("--out-dir: cannot create folder " + quotedName(it->string()) + ": " + error.message());
        }
        // Recorded one at a time, so if a deeper folder cannot be made, main() can still remove
        // those made before it.
        createdFolders.push_back(*it);
    }
}

// The free space of the filesystem holding folder, and which filesystem it is.
bool freeSpace(const std::string& folder, uint64_t& bytes, dev_t& device) {
    // The folder must exist for both calls, which resolveDestination() has made sure of for
    // outputs that are not written in place. On false, neither result has been set.
    struct statvfs vfs {};
    struct stat st {};
    if (statvfs(folder.c_str(), &vfs) != 0 || stat(folder.c_str(), &st) != 0) return false;
    // Filesystems may hold back some blocks for root. f_bfree counts them and f_bavail does not,
    // so an ordinary user is measured against what that user can really fill.
    const uint64_t blocks = geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
    // These block counts are in units of f_frsize, not f_bsize; the two can differ, and the wrong
    // one would give a wrong total.
    bytes = blocks * static_cast<uint64_t>(vfs.f_frsize);
    device = st.st_dev;
    return true;
}

// Outputs that surely cannot fit on their filesystem (with the outputs before them on the
// same one) are refused before anything is written. A replaced file's space comes back once
// its output is in place; that is counted only when the outputs are written one after the
// other, since in parallel every output may be unfinished beside the others.
void checkFreeSpace(const std::vector<Job>& jobs, FileType type, bool inParallel = false) {
    // Keyed by device, so outputs in different folders of one filesystem draw on the same space.
    // The second number is signed because replacing a large file with a small output gives back
    // more than it takes.
    std::map<dev_t, std::pair<uint64_t, int64_t>> filesystems;  // free bytes, bytes taken so far
    for (const Job& job : jobs) {
        // An output written in place makes no temporary file, so there is no folder whose space
        // could be measured.
        if (job.destination.inPlace()) continue;
        uint64_t available = 0;
        dev_t device = 0;
        // Unknown free space is no reason to refuse; a full disk then shows up as a write error
        // instead.
        if (!freeSpace(job.destination.folder(), available, device)) continue;
        // try_emplace keeps the entry that is already there, so the space counted for a filesystem
        // is the one measured at its first output. The names bind to the map's own entry by
        // reference, which is how the addition at the end of the loop carries over to the next
        // job.
        auto& [free, taken] = filesystems.try_emplace(device, available, 0).first->second;
        // A lower bound for compressed types, so passing this test does not promise that they fit.
        // The 2 is for the stereo output, whatever the input has.
        const uint64_t needed = leastOutputBytes(type, job.sampleFormat, job.frames, 2);
        // A negative balance counts as 0, so space regained never raises what is available above
        // the amount measured. If 100 bytes are free and the first output takes 30 while replacing
        // 80, taken is -50 and the next output is still checked against 100.
        const uint64_t before = taken > 0 ? static_cast<uint64_t>(taken) : 0;
        // Compared in two steps because the numbers are unsigned: the first test makes sure that
        // free - needed cannot wrap round, and before + needed, which could overflow, is never
        // formed. With 100 free, 60 taken and 50 needed, 60 > 50 refuses the output.
        if (needed > free || before > free - needed) {
            throw RenderError("cannot write " + quotedName(job.out) + ": it needs " +
                              (isLossy(type) || type == FileType::kFlac ? "at least " : "") +
                              std::to_string(needed) + " bytes, but its filesystem has " +
                              std::to_string(free > before ? free - before : 0) + " bytes free" +
                              (before > 0 ? " after the outputs before it" : "") +
                              (inParallel && before > 0 ? " (with --jobs 1 the space of replaced files counts)" : "") +
                              (job.frames > 0 ? "; is --tail too long?" : ""));
        }
        struct stat old {};
        // The old file's size is read only after the space test above, because old and new lie
        // side by side until the rename. An output of 30 bytes replacing one of 50 must find room
        // for its 30, and afterwards counts as -20.
        const int64_t freed = !inParallel && job.destination.kind == Destination::Kind::kReplaceFile &&
                                      stat(job.destination.target.c_str(), &old) == 0
                                  ? static_cast<int64_t>(old.st_size)
                                  : 0;
        taken += static_cast<int64_t>(needed) - freed;
    }
}

// Everything that can be known before writing: every input readable, complete and mono or
// stereo, every output able to take it and room for it, the tail countable, no two outputs
// the same, no output replacing an input. Returns the frames to render in all.
int64_t preflight(std::vector<Job>& jobs, const CommandLine& cl, FileType type,
                  const std::optional<SampleFormat>& chosen, const RenderSettings& settings, int parallelJobs) {
    // Runs parallel to jobs, one rate for each, so the second loop can plan the outputs without
    // opening the inputs again.
    std::vector<int> rates;
    // Every input is opened and checked in a round of its own before any folder is made or output
    // resolved, so a bad last input leaves no trace of the run on disk.
    for (Job& job : jobs) {
        InputFile in(job.in);
        if (in.channels() > 2) {
            throw RenderError(quotedName(job.in) + " has " + std::to_string(in.channels()) +
                              " channels; only mono and stereo input can be rendered");
        }
        // An explicit --bits wins, then FLAC follows the input's own sample format, then --double
        // decides. --double with a type that cannot hold 64-bit floats has been refused in run(),
        // so the order of the last two does not hide it.
        job.sampleFormat = chosen ? *chosen
                                  : type == FileType::kFlac ? defaultFlacFormat(in.format())
                                  : settings.doublePath     ? SampleFormat::kFloat64
                                                            : SampleFormat::kFloat32;
        job.frames = renderedFrames(in, settings);
        job.sampleRate = in.sampleRate();
        rates.push_back(in.sampleRate());
    }
    // Has to stand between the two loops: the inputs must have passed first, and planOutput()
    // below refuses an output whose folder is missing.
    if (given(cl.outDirOption)) makeOutDir(cl.outDir);
    int64_t total = 0;
    std::set<std::string> outputs;
    for (size_t k = 0; k < jobs.size(); ++k) {
        Job& job = jobs[k];
        // Outputs are stereo even for a mono input, which feeds both channels, so the channel
        // count passed on is fixed.
        planOutput(job, type, 2, rates[k]);
        total += job.frames;
        // Outputs are compared by the path they finally reach, made absolute and normalised, so
        // two names that differ in spelling or go through a link to the same target count as one.
        // Standard output has no path and is represented by its name.
        const std::string key = job.destination.kind == Destination::Kind::kStandardOutput
                                    ? job.out
                                    : fs::absolute(job.destination.target).lexically_normal().string();
        // insert reports false when the key was there already. This is where a.aiff and a.flac,
        // both bound for DIR/a.wav, are caught.
        if (!outputs.insert(key).second) {
            throw UsageError("two inputs would both be rendered into " + quotedName(job.out));
        }
    }
    // The inputs by device and inode: one look-up per output, so that a batch of thousands
    // of files is checked in a moment.
    std::set<std::pair<dev_t, ino_t>> inputFiles;
    for (const Job& job : jobs) {
        struct stat st {};
        // stat follows links, so the file behind an input's name is what is recorded, and another
        // name for it, by symbolic or hard link, is recognised below.
        if (stat(job.in.c_str(), &st) == 0) inputFiles.insert({st.st_dev, st.st_ino});
    }
    for (const Job& job : jobs) {
        // The target of standard output is the text "-", which stat would take for a file of that
        // name in the current folder.
        if (job.destination.kind == Destination::Kind::kStandardOutput) continue;
        struct stat st {};
        // An output that does not exist yet fails stat and cannot be an input. With --out-dir this
        // stops a run whose folder is the one the inputs lie in and whose output type has their
        // extension.
        if (stat(job.destination.target.c_str(), &st) == 0 && inputFiles.count({st.st_dev, st.st_ino}) > 0) {
            throw UsageError(quotedName(job.out) + " is an input; it would be overwritten");
        }
    }
    // Comes last because it adds up all outputs, so each needs its destination, format and length
    // settled. Whether replaced files give space back depends on the number of jobs that will
    // really run, not on the --jobs text.
    checkFreeSpace(jobs, type, parallelJobs > 1);
    return total;
}

// Callers run this after commit(), so an output that failed gets no such report. It writes to the
// stream it is given, since jobs running side by side collect their text first.
void reportNonFinite(const OutputFile& out, std::ostream& messages) {
    if (out.nonFiniteSamples() == 0) return;
    messages << kProgram << ": " << quotedName(out.path()) << ": " << out.nonFiniteSamples()
              << " samples were not finite (NaN or infinite); "
              << (out.replacesNonFinite() ? "written as 0 (NaN) and full scale (infinities)"
                                          : "written as they are")
              << "\n";
}

// Kept apart from errors: metadata the type cannot hold leaves the output valid and the exit
// status at success, and the user learns of the loss from this one line.
void reportDropped(const OutputFile& out, FileType type, std::ostream& messages) {
    if (out.metadataDropped().empty()) return;
    std::string list;
    for (const std::string& what : out.metadataDropped()) list += (list.empty() ? "" : ", ") + what;
    messages << kProgram << ": " << quotedName(out.path()) << ": " << describe(type)
              << " has no place for the input's " << list << "; not kept\n";
}

// Does for a single output what preflight() and renderOne() do for a batch, without the checks of
// inputs. Everything that can refuse the output comes before the OutputFile is made.
void renderDemo(Job& job, FileType type, const std::optional<SampleFormat>& chosen,
                const RenderSettings& settings, const OutputOptions& options) {
    if (settings.doublePath) throw UsageError("--demo renders through the float path; drop --double");
    DemoSource demo;
    // The demo has no input file whose bit depth FLAC could follow, so it takes 24 bits there and
    // 32-bit floats elsewhere.
    job.sampleFormat = chosen ? *chosen
                              : type == FileType::kFlac ? SampleFormat::kInt24 : SampleFormat::kFloat32;
    checkHolds(type, job.sampleFormat);
    // The demo's 5 s at 44100 Hz are 220500 frames; --tail 2 adds 88200, which makes 308700, and
    // the report at the end then says 7 s. planOutput() needs this count and the sample format, so
    // both are set before it.
    job.frames = renderedFrames(demo, settings);
    planOutput(job, type, 2, kDemoSampleRate);
    checkFreeSpace({job}, type);
    OutputFile out(job.destination, job.format, 2, kDemoSampleRate, options);
    renderFile(demo, out, settings);
    // Comes before the reports, so the line saying that the demo was written appears only once the
    // output has been completed.
    out.commit();
    reportNonFinite(out, std::cerr);
    *reports << "Demo written to " << quotedName(job.out) << " ("
             << static_cast<double>(job.frames) / kDemoSampleRate << " s, " << kDemoSampleRate
             << " Hz stereo)\n";
}

// One input into its output: a function of the file, the settings (controls, seeds, block,
// tail) and the output options alone, so that every output is the same whatever else the
// run renders and in whatever order. Writes what the caller should say about it to messages.
void renderOne(const Job& job, FileType type, const RenderSettings& settings, const OutputOptions& options,
               const ProgressFn& progress, std::ostream& messages) {
    // Opens the input anew, as preflight() kept only its length and rate. Several of these calls
    // may run at once, so everything shared comes in as const and the text goes to the caller's
    // stream instead of standard error.
    InputFile in(job.in);
    // A copy for each job: the metadata pointer differs from input to input, and setting it in the
    // shared options would mix up jobs that run at the same time.
    OutputOptions withMetadata = options;
    // Points into the input object, which therefore has to outlive the output. Declaring in before
    // out ensures that, as locals are destroyed in reverse order.
    withMetadata.metadata = &in.metadata();
    OutputFile out(job.destination, job.format, 2, in.sampleRate(), withMetadata);
    renderFile(in, out, settings, progress);
    // An exception from rendering skips this, and the output is then not kept. The reports follow
    // it because they describe a finished file.
    out.commit();
    reportNonFinite(out, messages);
    reportDropped(out, type, messages);
}

// Asks about standard error because the progress line is drawn there, while standard output may be
// a file or a pipe. A failed call or a width of 0 counts as unknown and gives 80 columns.
int terminalColumns() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The inputs, up to `parallel` at a time, started in order. A failure stops the starting of
// further inputs and names those not rendered (the failed ones and those never started); the
// outputs of the others are complete and kept.
void renderJobs(const std::vector<Job>& jobs, FileType type, const RenderSettings& settings,
                const OutputOptions& options, int64_t total, int parallel) {
    ProgressBar bar(std::cerr, isatty(STDERR_FILENO) == 1, total, {}, terminalColumns);
    std::vector<BatchItem> items;
    // Built in the order of jobs, because the number k that runBatch() hands to the function below
    // is used as an index into jobs.
    for (const Job& job : jobs) items.push_back({fs::path(job.in).filename().string(), job.frames, job.sampleRate});
    const BatchResult result = runBatch(
        items, parallel,
        [&](std::size_t k, const ProgressFn& progress, std::string& said) {
            std::ostringstream messages;
            renderOne(jobs[k], type, settings, options, progress, messages);
            // The text is handed over whole once the job is done, so that lines of several jobs
            // need not mix with each other or with the progress line.
            said = messages.str();
        },
        std::cerr, bar);
    if (!result.failed()) return;
    // With a single input the original exception goes on unchanged, which keeps its type: running
    // out of memory gets its own message in runReporting(), and there is no list of inputs left
    // over to add.
    if (jobs.size() == 1) std::rethrow_exception(result.failures.front());

    std::string why, notRendered;
    std::size_t missing = 0;
    // Failures and rendered marks are indexed like jobs, so both lists come out in the order of
    // the command line, not in the order in which the jobs ended.
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        if (result.failures[k]) {
            try {
                // Throwing it again is how a stored exception is looked into. bad_alloc is caught
                // first because it derives from std::exception, whose handler would otherwise take
                // it and lose the advice.
                std::rethrow_exception(result.failures[k]);
            } catch (const std::bad_alloc&) {
                // The first message gets no prefix because runReporting() puts the program's name
                // before the whole text; each later one starts a new line and brings its own. The
                // input is named here since bad_alloc says nothing about it.
                why += (why.empty() ? "" : std::string("\n") + kProgram + ": ") + quotedName(jobs[k].in) +
                       ": out of memory (try a smaller --block or fewer --jobs)";
            } catch (const std::exception& e) {
                why += (why.empty() ? "" : std::string("\n") + kProgram + ": ") + e.what();
            }
        }
        // Covers failed inputs and those never started. If the second of 5 fails while the third
        // is being rendered, the third is finished and the result reads 3 of 5 not rendered,
        // naming the second, fourth and fifth.
        if (!result.rendered[k]) {
            notRendered += (missing > 0 ? ", " : "") + quotedName(jobs[k].in);
            ++missing;
        }
    }
    const std::size_t done = jobs.size() - missing;
    throw RenderError(why + "\n" + kProgram + ": " + std::to_string(missing) + " of " + std::to_string(jobs.size()) +
                      " inputs not rendered: " + notRendered +
                      (done > 0 ? "; the outputs of the other " + std::to_string(done) + " are complete" : ""));
}

// Goes from cheap to costly: parse the command line, check its values, check the files, then
// render. Problems are thrown, not returned, so a return from here means success.
int run(int argc, char** argv) {
    CLI::App app{"Runs the Halvenor stereo resonator over audio files", kProgram};
    // Called without a name, this takes CLI11's built-in help flag away. The -h and --help flag
    // added below would otherwise clash with it.
    app.set_help_flag();  // replaced by the manual page below
    // CLI11 writes into these members while parsing, so the struct must stay in place from the
    // first registration until parse() has returned.
    CommandLine cl;
    app.add_flag("-h,--help", cl.help, "Show the manual");
    app.add_flag("--version", cl.version, "Show the version");
    app.add_flag("--no-dither", cl.noDither, "no dither for integer output");
    cl.ditherSeedOption =
        app.add_option("--dither-seed", cl.ditherSeed, "dither generator seed")->type_name("N");
    app.add_option("files", cl.files, "IN OUT, or the inputs with --out-dir");
    cl.selectOption = app.add_option("--select", cl.select, "Select control")->type_name("V");
    cl.bodyOption = app.add_option("--body", cl.body, "body model 0..16")->type_name("N");
    cl.resoOption = app.add_option("--reso", cl.reso, "Reso control")->type_name("V");
    cl.depthOption = app.add_option("--depth", cl.depth, "Depth control")->type_name("V");
    app.add_flag("--double", cl.doublePath, "64-bit path");
    cl.bitsOption = app.add_option("--bits", cl.bits, "output sample format")->type_name("B");
    cl.formatOption = app.add_option("--format", cl.format, "output file type")->type_name("T");
    cl.outDirOption = app.add_option("--out-dir", cl.outDir, "output folder")->type_name("DIR");
    cl.jobsOption = app.add_option("--jobs", cl.jobs, "files rendered at once")->type_name("N");
    cl.tailOption = app.add_option("--tail", cl.tail, "silence appended")->type_name("SECONDS");
    cl.seedLeftOption =
        app.add_option("--seed-left", cl.seedLeft, "left noise state")->type_name("N");
    cl.seedRightOption =
        app.add_option("--seed-right", cl.seedRight, "right noise state")->type_name("N");
    cl.blockOption = app.add_option("--block", cl.block, "frames per block")->type_name("N");
    cl.demoOption =
        app.add_option("--demo", cl.demo, "render the demo signal into OUT")->type_name("OUT");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Turned into this program's own error so that a bad command line ends with status 2 and
        // the hint about --help, not with one of CLI11's own exit codes.
        throw UsageError(e.what());
    }
    // Looked at before any value is checked, so --help works beside a bad --body number. An
    // unknown option still fails first, in the parsing above.
    if (cl.help) {
        std::cout << kManual;
        return kSuccess;
    }
    if (cl.version) {
        std::cout << kProgram << " " << HALVENOR_VERSION << "\n";
        return kSuccess;
    }

    const std::optional<int> body = bodyFrom(cl);
    const RenderSettings settings = settingsFrom(cl, body);
    const std::optional<SampleFormat> chosen = sampleFormatFrom(cl);
    const std::optional<FileType> forced = forcedFileType(cl);
    OutputOptions options;
    options.dither = !cl.noDither;
    options.ditherSeed = seedFrom(cl.ditherSeedOption, cl.ditherSeed, kDefaultDitherSeed);

    // The demo takes its own way out before plan(), which would demand input files. Options that
    // make no sense with it are refused rather than ignored.
    if (given(cl.demoOption)) {
        if (!cl.files.empty()) throw UsageError("--demo takes no input files");
        if (given(cl.outDirOption)) throw UsageError("--demo writes one file; drop --out-dir");
        const bool toStandardOutput = cl.demo == kStandardOutputName;
        const FileType type = fileTypeFor(cl.demo, forced);
        if (chosen) checkHolds(type, *chosen);
        // Set before printBody(), the first report of this branch, so that no text gets into the
        // audio on standard output.
        if (toStandardOutput) reports = &std::cerr;
        if (body) printBody(*body, settings.controls.select);
        Job job{"", cl.demo, {}, {}, 0, 0, 0};
        renderDemo(job, type, chosen, settings, options);
        return kSuccess;
    }

    FileType type = FileType::kWav;
    std::vector<Job> jobs = plan(cl, forced, type);
    if (chosen) checkHolds(type, *chosen);
    // --double without --bits leaves chosen empty, so the test above does not see it. This one
    // refuses --double --format flac before any input is opened.
    if (cl.doublePath) checkHolds(type, SampleFormat::kFloat64);
    const int parallel = jobsFrom(cl, jobs.size());
    // From here on each job has its destination, format and length. The jobs are changed in place,
    // and renderJobs() then takes them as const.
    const int64_t total = preflight(jobs, cl, type, chosen, settings, parallel);
    // The kind of a destination is known only after preflight(), so the reports are redirected
    // here and not earlier. This has to come before printBody().
    for (const Job& job : jobs) {
        if (job.destination.kind == Destination::Kind::kStandardOutput) reports = &std::cerr;
    }
    if (body) printBody(*body, settings.controls.select);
    renderJobs(jobs, type, settings, options, total, parallel);
    return kSuccess;
}


// Turns whatever run() throws into one message and an exit status, so no exception gets past it to
// main(). The handlers go from the most derived type to the most general: UsageError is a
// RenderError, and with those two swapped a usage error would end with status 1 and no hint.
int runReporting(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << kProgram << ": " << e.what() << "\n"
                  << "Try '" << kProgram << " --help' for more information.\n";
        return kUsage;
    } catch (const RenderError& e) {
        std::cerr << kProgram << ": " << e.what() << "\n";
        return kFailure;
    } catch (const std::bad_alloc&) {
        std::cerr << kProgram << ": out of memory (try a smaller --block)\n";
        return kFailure;
    } catch (const std::exception& e) {
        std::cerr << kProgram << ": " << e.what() << "\n";
        return kFailure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Installed before anything else, so that no temporary file can exist at a moment when a
    // signal would end the program without removing it.
    installCleanupOnSignals();
    const int status = runReporting(argc, argv);
    // Applies to usage errors too, as some are found after the folder was made: two inputs bound
    // for the same output end with status 2, and the new, still empty folder goes again.
    if (status != kSuccess) removeCreatedFolders();
    return status;
}
