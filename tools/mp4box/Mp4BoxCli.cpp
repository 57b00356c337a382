/*
 * Parses the cutter's command line into TMp4BoxOptions for one of two modes, a join with -cat or a
 * cut with -splitx. The arguments are read in a single pass, the rules between options are checked
 * afterwards, and the -splitx range is then turned into microseconds with ParseSeconds. The value
 * of -tmp, and -quiet and -noprog, are accepted and have no effect.
 */
#include "Mp4BoxCli.h"

#include "Mp4Remux.h"

const char* const kMp4BoxUsage = "usage: mp4box INPUT -cat FILE [-cat FILE ...] [-out OUTPUT]\n"
                                 "       mp4box -splitx START:END INPUT -out OUTPUT [-tmp DIR]\n";

std::vector<std::string> TMp4BoxOptions::CatInputs() const {
    // The input comes first, then each -cat file in the order given.
    std::vector<std::string> Inputs{Input};
    Inputs.insert(Inputs.end(), Cat.begin(), Cat.end());
    return Inputs;
}

TMp4BoxOptions ParseMp4BoxOptions(int argc, char** argv) {
    TMp4BoxOptions o;
    // Advances i past the value so the loop does not read it as an argument; throws when the
    // option is the last argument.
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
    // Exactly one mode is allowed: giving both -cat and -splitx, or neither, is rejected.
    if (o.HasSplit == !o.Cat.empty()) throw RemuxError("give either -cat or -splitx");
    if (!o.HasSplit) return o;

    const auto colon = o.Split.find(':');
    if (colon == std::string::npos) throw RemuxError("-splitx wants START:END, got '" + o.Split + "'");
    const auto start = ParseSeconds(o.Split.substr(0, colon));
    const std::string endText = o.Split.substr(colon + 1);
    // "end" leaves EndUs empty, meaning to the end of the input; "12.5:end" gives StartUs
    // 12500000.
    if (endText != "end") {
        o.EndUs = ParseSeconds(endText);
        if (!o.EndUs) throw RemuxError("bad end time '" + endText + "' in -splitx " + o.Split);
    }
    if (!start) throw RemuxError("bad start time in -splitx " + o.Split);
    o.StartUs = *start;
    if (o.Output.empty()) throw RemuxError("-splitx needs -out");
    return o;
}
