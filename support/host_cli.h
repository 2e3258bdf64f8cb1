// The command line the test hosts share (header only, for tools that link CLI11): standard
// output in binary mode on Windows, so that the dumps are the same bytes in every build; paths
// that may start with '/'; the --msvcrt-rand flag; and the commands info, save (with its three
// values read by parseValueText, refusing what is not a number) and restore.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "value_text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace halvenor::support {

// Binary standard output, one command required, no Windows-style options.
inline void prepareHostApp(CLI::App& app) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    app.require_subcommand(1);
    app.allow_windows_style_options(false);  // plug-in paths may start with /
}

// What a host calls its three dump commands and its file argument.
struct HostCommandTexts {
    const char* file;  // "plugin" or "bundle"
    const char* infoHelp;
    const char* save;
    const char* saveHelp;
    const char* restore;
    const char* restoreHelp;
};

struct HostCommands {
    CLI::App* info = nullptr;
    CLI::App* save = nullptr;     // FILE S R D: sets the three values, prints the saved state
    CLI::App* restore = nullptr;  // FILE HEX: restores a state
    std::string file;
    std::vector<double> values;  // the save command's three
    std::string hex;
    bool msvcrtRand = false;
};

inline void addHostCommands(CLI::App& app, HostCommands& c, const HostCommandTexts& texts) {
    app.add_flag("--msvcrt-rand", c.msvcrtRand,
                 "give a Linux plug-in the Windows C runtime's rand sequence (no effect on Windows)");
    c.info = app.add_subcommand("info", texts.infoHelp);
    c.info->add_option(texts.file, c.file)->required();
    c.save = app.add_subcommand(texts.save, texts.saveHelp);
    c.save->add_option(texts.file, c.file)->required();
    c.save
        ->add_option_function<std::vector<std::string>>(
            "values",
            [&c](const std::vector<std::string>& texts) {
                c.values.clear();
                for (const std::string& text : texts) {
                    double value = 0.0;
                    if (!parseValueText(text, value))
                        throw CLI::ValidationError("values", "not a number: '" + text +
                                                                 "' (give Select Reso Depth as numbers, "
                                                                 "for example 0.5 -0 nan inf)");
                    c.values.push_back(value);
                }
            },
            "Select Reso Depth")
        ->expected(3)
        ->required();
    c.restore = app.add_subcommand(texts.restore, texts.restoreHelp);
    c.restore->add_option(texts.file, c.file)->required();
    c.restore->add_option("hex", c.hex)->required();
}

}  // namespace halvenor::support
