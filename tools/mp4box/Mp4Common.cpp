// The parts of the cutter that need no FFmpeg: temporary outputs and time arguments.
#include "Mp4Remux.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

std::string Quoted(const std::string& S) {
    return "'" + S + "'";
}

// The temporary file sits beside the final path under a dot name, so the rename in Commit stays
// within one directory: "out/a.mp4" becomes "out/.a.mp4.mp4box-XXXXXX", and a bare "a.mp4" uses
// ".".
TTempOutput::TTempOutput(const std::string& FinalPath) : FFinalPath(FinalPath) {
    const auto slash = FinalPath.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : FinalPath.substr(0, slash);
    const std::string base = slash == std::string::npos ? FinalPath : FinalPath.substr(slash + 1);
    std::string tmpl = dir + "/." + base + ".mp4box-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    FFd = mkostemp(name.data(), O_CLOEXEC);
    if (FFd < 0)
        throw RemuxError("cannot create a temporary file in " + Quoted(dir) + ": " + std::strerror(errno));
    FTempPath = name.data();
    // mkstemp makes the file private; give it the mode a plain new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(FFd, 0666 & ~mask);
}

// Unless Commit succeeded, the temporary file is removed, so a thrown error leaves the final path
// as it was.
TTempOutput::~TTempOutput() {
    if (FFd >= 0) ::close(FFd);
    if (!FCommitted) ::unlink(FTempPath.c_str());
}

void TTempOutput::Commit() {
    const int fd = FFd;
    // The descriptor is marked closed before close, so the destructor never closes it twice; if
    // close or rename fails, FCommitted stays false and the temporary file is unlinked.
    FFd = -1;
    if (::close(fd) != 0)
        throw RemuxError("cannot finish " + Quoted(FTempPath) + ": " + std::strerror(errno));
    if (std::rename(FTempPath.c_str(), FFinalPath.c_str()) != 0)
        throw RemuxError("cannot move the output into place at " + Quoted(FFinalPath) + ": " +
                         std::strerror(errno));
    FCommitted = true;
}

// Turns decimal seconds into microseconds: digits, an optional point, then digits, with no sign or
// exponent. "1.25" gives 1250000, and "5." and ".5" are accepted. Fractional digits past the sixth
// are dropped.
std::optional<int64_t> ParseSeconds(const std::string& Text) {
    if (Text.empty()) return std::nullopt;
    int64_t whole = 0, frac = 0, scale = 1000000;
    size_t i = 0;
    bool digits = false;
    for (; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i) {
        // A very long whole part gives nullopt.
        if (whole > std::numeric_limits<int64_t>::max() / 10000000) return std::nullopt;
        whole = whole * 10 + (Text[i] - '0');
        digits = true;
    }
    if (i < Text.size() && Text[i] == '.') {
        for (++i; i < Text.size() && Text[i] >= '0' && Text[i] <= '9'; ++i) {
            if (scale > 1) {
                scale /= 10;
                frac += (Text[i] - '0') * scale;
            }
            digits = true;
        }
    }
    // Input with no digits, such as ".", or with trailing text, such as "5s", is rejected.
    if (!digits || i != Text.size()) return std::nullopt;
    return whole * 1000000 + frac;
}
