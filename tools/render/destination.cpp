#include "destination.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "samples.h"
#include "quoted.h"

namespace halvenor::render {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows when it follows links itself

[[noreturn]] void refuse(const std::string& out, const std::string& why) {
    throw RenderError("cannot write " + quotedName(out) + ": " + why);
}

std::string folderOf(const std::string& path) {
    const fs::path p(path);
    return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

// The folder must exist and take new files (the temporary file and the rename).
void checkFolder(const std::string& out, const std::string& target) {
    const std::string folder = folderOf(target);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) refuse(out, "folder " + quotedName(folder) + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) refuse(out, quotedName(folder) + " is not a folder");
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        refuse(out, "cannot create files in folder " + quotedName(folder) + ": " + std::strerror(errno));
    }
}

// Follows a chain of links that ends at nothing, to the path where the file is to be made.
std::string danglingTarget(const std::string& out) {
    std::string path = out;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0) refuse(out, std::strerror(errno));
        link.resize(static_cast<size_t>(n));
        path = fs::path(link).is_absolute() ? link : (fs::path(folderOf(path)) / link).string();
    }
    refuse(out, std::strerror(ELOOP));
}

}  // namespace

std::string Destination::folder() const { return folderOf(target); }

Destination resolveDestination(const std::string& out) {
    Destination d;
    d.name = out;
    d.target = out;
    if (out == kStandardOutputName) {
        d.kind = Destination::Kind::kStandardOutput;
        d.what = "standard output";
        if (isatty(STDOUT_FILENO) == 1) {
            throw RenderError("standard output is a terminal; redirect it to a file or a pipe");
        }
        return d;
    }
    if (out.empty() || fs::path(out).filename().empty()) refuse(out, "it names no file");

    struct stat link {};
    if (lstat(out.c_str(), &link) != 0) {
        if (errno != ENOENT) refuse(out, std::strerror(errno));
        checkFolder(out, out);
        return d;
    }
    struct stat st {};
    if (stat(out.c_str(), &st) != 0) {
        if (errno != ENOENT) refuse(out, std::strerror(errno));
        d.target = danglingTarget(out);  // a link to a file yet to be made
        checkFolder(out, d.target);
        return d;
    }
    if (S_ISDIR(st.st_mode)) refuse(out, "it is a folder");
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        d.kind = Destination::Kind::kStream;
        d.what = S_ISFIFO(st.st_mode) ? "a FIFO" : "a device";
        if (access(out.c_str(), W_OK) != 0) refuse(out, std::strerror(errno));
        return d;
    }
    if (S_ISBLK(st.st_mode)) refuse(out, "it is a block device");
    if (!S_ISREG(st.st_mode)) refuse(out, "it is not a regular file, a FIFO or a device");

    d.kind = Destination::Kind::kReplaceFile;
    if (S_ISLNK(link.st_mode)) {
        char* real = realpath(out.c_str(), nullptr);
        if (real == nullptr) refuse(out, std::strerror(errno));
        d.target = real;
        std::free(real);
    }
    // A file without any write bit says "keep this" to everyone, root included, so that is
    // what is reported first, whoever runs the program.
    if ((st.st_mode & 0222) == 0) {
        refuse(out, "the file is write-protected (no write permission); it is left as it is");
    }
    if (access(d.target.c_str(), W_OK) != 0) {
        refuse(out, std::string(std::strerror(errno)) + "; the file is left as it is");
    }
    checkFolder(out, d.target);
    // In a sticky folder (like /tmp) only the file's owner, the folder's owner or root may
    // replace it; the rename at the end would fail after all the work.
    struct stat folder {};
    const uid_t self = geteuid();
    if (stat(d.folder().c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 && self != 0 &&
        st.st_uid != self && folder.st_uid != self) {
        refuse(out, "it belongs to another user in a folder where only owners may replace files");
    }
    d.mode = st.st_mode & 07777;
    d.owner = st.st_uid;
    d.group = st.st_gid;
    return d;
}

}  // namespace halvenor::render
