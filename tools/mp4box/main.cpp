// mp4box: joins and cuts .m4a recordings by stream copy, with the meaning MP4Box gives to the
// options our INI templates use:
//   mp4box INPUT -cat FILE [-cat FILE ...] [-out OUTPUT]   append each FILE to INPUT
//   mp4box -splitx START:END INPUT -out OUTPUT [-tmp DIR]   extract START..END seconds (END may be "end")
// Without -out, -cat rewrites INPUT. -tmp is accepted for compatibility; temporary files go next to the
// output so that it can be renamed into place atomically. Exit code 0 only when the output was written.
//
// This program links no FFmpeg: loading its hundred-odd libraries costs more than a whole join of two
// plain recordings, which it does itself. Everything else it hands to mp4box-lavf, beside it, with the
// same command line.
#include "Mp4BoxCli.h"
#include "Mp4Remux.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string Sibling(const char* Name) {
    char Self[PATH_MAX];
    const ssize_t N = ::readlink("/proc/self/exe", Self, sizeof Self - 1);
    if (N <= 0) return Name;
    std::string Path(Self, size_t(N));
    const auto Slash = Path.find_last_of('/');
    return Path.substr(0, Slash + 1) + Name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "-help") == 0)) {
        std::fputs(kMp4BoxUsage, stdout);
        return 0;
    }
    try {
        const TMp4BoxOptions o = ParseMp4BoxOptions(argc, argv);
        if (!o.HasSplit && CatPlainAac(o.CatInputs(), o.CatOutput())) return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mp4box: %s\n", e.what());
        if (argc < 2) std::fputs(kMp4BoxUsage, stderr);
        return 1;
    }
    const std::string Full = Sibling("mp4box-lavf");
    ::execv(Full.c_str(), argv);
    std::fprintf(stderr, "mp4box: cannot start %s: %s\n", Quoted(Full).c_str(), std::strerror(errno));
    return 1;
}
