// mp4box: joins and cuts .m4a recordings by stream copy, with the meaning MP4Box gives to the
// options our INI templates use:
//   mp4box INPUT -cat FILE [-cat FILE ...] [-out OUTPUT]   append each FILE to INPUT
//   mp4box -splitx START:END INPUT -out OUTPUT [-tmp DIR]   extract START..END seconds (END may be "end")
// Without -out, -cat rewrites INPUT. -tmp is accepted for compatibility; temporary files go next to the
// output so that it can be renamed into place atomically. Exit code 0 only when the output was written.
#include "Mp4Remux.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace {

const char* const kUsage = "usage: mp4box INPUT -cat FILE [-cat FILE ...] [-out OUTPUT]\n"
                           "       mp4box -splitx START:END INPUT -out OUTPUT [-tmp DIR]\n";

struct Options {
    std::string Input, Output, Split;
    std::vector<std::string> Cat;
    bool HasSplit = false;
};

Options Parse(int argc, char** argv) {
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) throw RemuxError(std::string("option ") + argv[i] + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-cat") {
            o.Cat.push_back(value(i));
        } else if (a == "-splitx") {
            if (o.HasSplit) throw RemuxError("-splitx given twice");
            o.Split = value(i);
            o.HasSplit = true;
        } else if (a == "-out") {
            if (!o.Output.empty()) throw RemuxError("-out given twice");
            o.Output = value(i);
            if (o.Output.empty()) throw RemuxError("-out names no file");
        } else if (a == "-tmp") {
            value(i);
        } else if (a == "-quiet" || a == "-noprog") {
        } else if (a.size() > 1 && a[0] == '-') {
            throw RemuxError("unknown option " + a);
        } else {
            if (!o.Input.empty())
                throw RemuxError("more than one input file: '" + o.Input + "' and '" + a + "'");
            o.Input = a;
        }
    }
    if (o.Input.empty()) throw RemuxError("no input file");
    if (o.HasSplit == !o.Cat.empty()) throw RemuxError("give either -cat or -splitx");
    return o;
}

int Run(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    if (!o.Cat.empty()) {
        std::vector<std::string> inputs{o.Input};
        inputs.insert(inputs.end(), o.Cat.begin(), o.Cat.end());
        CatFiles(inputs, o.Output.empty() ? o.Input : o.Output);
        return 0;
    }
    const auto colon = o.Split.find(':');
    if (colon == std::string::npos) throw RemuxError("-splitx wants START:END, got '" + o.Split + "'");
    const auto start = ParseSeconds(o.Split.substr(0, colon));
    const std::string endText = o.Split.substr(colon + 1);
    std::optional<int64_t> end;
    if (endText != "end") {
        end = ParseSeconds(endText);
        if (!end) throw RemuxError("bad end time '" + endText + "' in -splitx " + o.Split);
    }
    if (!start) throw RemuxError("bad start time in -splitx " + o.Split);
    if (o.Output.empty()) throw RemuxError("-splitx needs -out");
    SplitRange(o.Input, *start, end, o.Output);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "-help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    av_log_set_level(AV_LOG_QUIET); // our own messages name the file and the cause
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mp4box: %s\n", e.what());
        if (argc < 2) std::fputs(kUsage, stderr);
        return 1;
    }
}
