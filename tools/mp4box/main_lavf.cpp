// mp4box-lavf: the cutter's every road, over FFmpeg's libavformat. mp4box hands over to it (same
// command line) for cuts and for files its own reader does not take.
#include "Mp4BoxCli.h"
#include "Mp4Remux.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "-help") == 0)) {
        std::fputs(kMp4BoxUsage, stdout);
        return 0;
    }
    av_log_set_level(AV_LOG_QUIET); // our own messages name the file and the cause
    try {
        const TMp4BoxOptions o = ParseMp4BoxOptions(argc, argv);
        if (o.HasSplit)
            SplitRange(o.Input, o.StartUs, o.EndUs, o.Output);
        else
            CatFiles(o.CatInputs(), o.CatOutput());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mp4box: %s\n", e.what());
        if (argc < 2) std::fputs(kMp4BoxUsage, stderr);
        return 1;
    }
}
