#pragma once
// The command line both cutter programs speak (see main.cpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

extern const char* const kMp4BoxUsage;

struct TMp4BoxOptions {
    std::string Input, Output, Split;
    std::vector<std::string> Cat;
    bool HasSplit = false;
    int64_t StartUs = 0;
    std::optional<int64_t> EndUs; // none: to the end

    // Every file of a join, the input first.
    std::vector<std::string> CatInputs() const;
    // Where a join goes: without -out it rewrites the input.
    std::string CatOutput() const { return Output.empty() ? Input : Output; }
};

// Throws RemuxError with the reason when the command line is not one the tool takes.
TMp4BoxOptions ParseMp4BoxOptions(int argc, char** argv);
