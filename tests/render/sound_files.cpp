/*
 * Reads and writes sound files through libsndfile for the tests, and runs a program, by default
 * the renderer, as a child process. The public sound overloads share one writing and one reading
 * template. Both start functions lead to startProgram, which returns while the child may still be
 * running, its two output streams going to temporary files. waitForTool must follow, because it
 * collects the exit status, reads those files and deletes them.
 */
#include "sound_files.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves this declaration to the program; execve below needs it to hand the tests'
// environment to the child.
extern char** environ;

namespace halvenor::render::testing {

namespace fs = std::filesystem;

namespace {

// These overloads let the templates below pick the libsndfile call from the sample type. Both n
// and the result count frames, not samples.
sf_count_t writeFrames(SNDFILE* f, const float* p, sf_count_t n) { return sf_writef_float(f, p, n); }
sf_count_t writeFrames(SNDFILE* f, const double* p, sf_count_t n) { return sf_writef_double(f, p, n); }
sf_count_t readFrames(SNDFILE* f, float* p, sf_count_t n) { return sf_readf_float(f, p, n); }
sf_count_t readFrames(SNDFILE* f, double* p, sf_count_t n) { return sf_readf_double(f, p, n); }
sf_count_t readFrames(SNDFILE* f, int32_t* p, sf_count_t n) { return sf_readf_int(f, p, n); }

template <class Sample>
void writeAny(const std::string& path, const Sound<Sample>& sound) {
    SF_INFO info{};
    info.channels = sound.channels;
    info.samplerate = sound.sampleRate;
    info.format = sound.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) throw std::runtime_error("test could not write " + path + ": " + sf_strerror(nullptr));
    const int subtype = sound.format & SF_FORMAT_SUBMASK;
    // Without clipping, a sample beyond full scale could wrap to the opposite sign when converted
    // to integers. Float and double files can hold such values, so they are left alone.
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE) {
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    if (writeFrames(f, sound.samples.data(), sound.frames()) != sound.frames()) {
        throw std::runtime_error("short write of " + path);
    }
    sf_close(f);
}

template <class Sample>
bool readAny(const std::string& path, Sound<Sample>& sound) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return false;
    sound.channels = info.channels;
    sound.sampleRate = info.samplerate;
    sound.format = info.format;
    if (info.frames == SF_COUNT_MAX) {  // a streamed file that declares no length
        std::vector<Sample> chunk(static_cast<size_t>(4096 * info.channels));
        sound.samples.clear();
        sf_count_t got = 0;
        while ((got = readFrames(f, chunk.data(), 4096)) > 0) {
            // The last chunk is usually partly filled: 100 stereo frames append 200 samples, and
            // leftovers of the previous chunk stay out.
            sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
        }
        sf_close(f);
        return true;
    }
    sound.samples.assign(static_cast<size_t>(info.frames * info.channels), Sample{});
    const sf_count_t got = readFrames(f, sound.samples.data(), info.frames);
    sf_close(f);
    // A file that ends before its declared length also gives false; the sound then keeps zeros
    // after the frames that were read.
    return got == info.frames;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

Child startProgram(const std::vector<std::string>& tool, const std::vector<std::string>& args,
                   long long fileSizeLimit, int runAs);

void writeSound(const std::string& path, const Sound<float>& sound) { writeAny(path, sound); }
void writeSound(const std::string& path, const Sound<double>& sound) { writeAny(path, sound); }
bool readSound(const std::string& path, Sound<float>& sound) { return readAny(path, sound); }
bool readSound(const std::string& path, Sound<double>& sound) { return readAny(path, sound); }
bool readSoundInt(const std::string& path, Sound<int32_t>& sound) { return readAny(path, sound); }

Child startTool(const std::vector<std::string>& args, long long fileSizeLimit, int runAs) {
    return startProgram({}, args, fileSizeLimit, runAs);
}

Child startToolAt(const std::vector<std::string>& tool, const std::vector<std::string>& args, int runAs) {
    return startProgram(tool, args, -1, runAs);
}

// A cross build's tool runs under its emulator (HALVENOR_RENDER_EMULATOR: its words,
// separated by spaces), as CTest runs the tests themselves; a native one runs as it is.
std::vector<std::string> emulatorWords() {
    std::vector<std::string> words;
#ifdef HALVENOR_RENDER_EMULATOR
    const std::string emulator = HALVENOR_RENDER_EMULATOR;
    // Repeated spaces give no empty words: in "a  b" the second space has end equal to at and is
    // skipped. After the last word, at passes the size and the loop ends.
    for (std::size_t at = 0; at < emulator.size();) {
        const std::size_t space = emulator.find(' ', at);
        const std::size_t end = space == std::string::npos ? emulator.size() : space;
        if (end > at) words.push_back(emulator.substr(at, end - at));
        at = end + 1;
    }
#endif
    return words;
}

std::string toolCommandLine() {
    std::string line;
    for (const std::string& word : emulatorWords()) line += word + " ";
    return line + HALVENOR_RENDER_PATH;
}

Child startProgram(const std::vector<std::string>& tool, const std::vector<std::string>& args,
                   long long fileSizeLimit, int runAs) {
    Child child;
    char outName[] = "/tmp/halvenor-render-test-out.XXXXXX";
    char errName[] = "/tmp/halvenor-render-test-err.XXXXXX";
    // mkstemp replaces the X's in place, so the names are writable arrays and are copied into
    // child only afterwards.
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    child.outName = outName;
    child.errName = errName;

    std::vector<std::string> argvStrings = emulatorWords();
    if (tool.empty())
        argvStrings.push_back(HALVENOR_RENDER_PATH);
    else
        argvStrings.insert(argvStrings.end(), tool.begin(), tool.end());  // a copy of the tool
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into argvStrings, which must not change from here until execve.
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (fileSizeLimit >= 0) {
            // The limit covers the redirected output and error files too, not just files the tool
            // creates itself.
            const rlimit size{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &size);
        }
        // The user id goes last: once root is given up, changing the groups would be refused.
        if (runAs >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(runAs)) != 0 ||
                           setuid(static_cast<uid_t>(runAs)) != 0)) {
            _exit(126);
        }
        execve(argv[0], argv.data(), environ);
        // Reached only when execve fails. _exit avoids flushing stdio buffers copied from the
        // parent, which would write their text twice.
        _exit(127);
    }
    close(outFd);
    close(errFd);
    child.pid = pid;
    return child;
}

RunResult waitForTool(Child& child) {
    RunResult result;
    int status = 0;
    // A failed fork leaves pid at -1, which waitpid would take as any child; the check keeps
    // exitCode at -1 instead. A child ended by signal 9 gives 137.
    if (child.pid > 0 && waitpid(child.pid, &status, 0) == child.pid) {
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    child.pid = -1;
    result.out = slurp(child.outName);
    result.err = slurp(child.errName);
    unlink(child.outName.c_str());
    unlink(child.errName.c_str());
    return result;
}

RunResult runTool(const std::vector<std::string>& args) {
    Child child = startTool(args);
    return waitForTool(child);
}

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "halvenor-render-test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory iteration has no specified order, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readBytes(const std::string& path) { return slurp(path); }

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Links are followed, so a link whose target is gone counts as absent.
bool exists(const std::string& path) { return fs::exists(path); }

}  // namespace halvenor::render::testing
