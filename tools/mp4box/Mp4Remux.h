#pragma once
// Stream-copy joining and cutting of MP4/M4A audio: packets are copied, never re-encoded.
// Every output is written to a temporary name in the output's folder and renamed into place only
// when complete, so a failed run never leaves a partial file under the output's name.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class RemuxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Appends Inputs[1..] to Inputs[0] and writes the result to Output. Every input must carry the same
// audio tracks (codec, rate, channels, decoder setup). Each appended file starts right after the
// previous one's last frame; its encoder priming frames are left out.
void CatFiles(const std::vector<std::string>& Inputs, const std::string& Output);

// Extracts [StartUs, EndUs) of Input (microseconds; no EndUs means "to the end") into Output.
// The output starts one frame before the cut point, with an edit list that skips to it exactly,
// so a decoder's output begins sample-exact at StartUs and timestamps start at 0.
void SplitRange(const std::string& Input, int64_t StartUs, std::optional<int64_t> EndUs,
                const std::string& Output);

// "12", "12.5", "0.023" -> microseconds; nullopt for anything else (negative values included).
std::optional<int64_t> ParseSeconds(const std::string& Text);
