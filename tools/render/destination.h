// Where an output goes. A regular file is never written in place: the output goes to a
// temporary file beside it and is renamed over it when complete. A symbolic link is followed,
// so the file it points to is replaced and the link stays. A FIFO, a character device or
// standard output ("-") is written in place, which only a type that can be streamed allows
// (see canStream in output_format.h).
#pragma once

#include <sys/types.h>

#include <string>

namespace halvenor::render {

struct Destination {
    enum class Kind {
        kNewFile,         // nothing there yet: target is created
        kReplaceFile,     // an existing regular file: target is replaced
        kStream,          // a FIFO or character device, written in place
        kStandardOutput,  // "-"
    };
    Kind kind = Kind::kNewFile;
    std::string name;    // as given, for messages
    std::string target;  // the file to create or replace, symbolic links followed
    std::string what;    // kStream: "a FIFO" or "a device"
    // kReplaceFile: the existing file's permission bits and owner, given to the new file.
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;

    bool inPlace() const { return kind == Kind::kStream || kind == Kind::kStandardOutput; }
    // The folder the temporary file goes into (kNewFile, kReplaceFile).
    std::string folder() const;
};

constexpr const char* kStandardOutputName = "-";

// Finds out what OUT is and refuses what cannot be written: a folder, a block device, a
// socket, a missing or unwritable folder, a loop of links, an existing file the user may not
// write (one without any write permission is refused even for root), and a terminal as
// standard output. Throws RenderError; nothing is created.
Destination resolveDestination(const std::string& out);

}  // namespace halvenor::render
