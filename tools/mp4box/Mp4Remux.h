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

// A new file under a fresh hidden name next to FinalPath, made with the mode a plain new file gets;
// Commit renames it onto FinalPath, and without Commit it is removed.
class TTempOutput {
public:
    explicit TTempOutput(const std::string& FinalPath);
    TTempOutput(const TTempOutput&) = delete;
    TTempOutput& operator=(const TTempOutput&) = delete;
    ~TTempOutput();
    int Fd() const { return FFd; }
    const std::string& Path() const { return FTempPath; }
    void Commit();

private:
    std::string FFinalPath, FTempPath;
    int FFd = -1;
    bool FCommitted = false;
};

// Appends Inputs[1..] to Inputs[0] and writes the result to Output, packet by packet through libavformat.
// Every input must carry the same audio tracks (codec, rate, channels, decoder setup). Each appended file
// starts right after the previous one's last frame; its encoder priming frames are left out.
void CatFiles(const std::vector<std::string>& Inputs, const std::string& Output);

// The same join read and written directly, for plain one-track AAC files of one format. False, with
// nothing written, when an input is anything else: that join is left to CatFiles (mp4box-lavf).
bool CatPlainAac(const std::vector<std::string>& Inputs, const std::string& Output);

// Extracts [StartUs, EndUs) of Input (microseconds; no EndUs means "to the end") into Output.
// The output starts one frame before the cut point, with an edit list that skips to it exactly,
// so a decoder's output begins sample-exact at StartUs and timestamps start at 0.
void SplitRange(const std::string& Input, int64_t StartUs, std::optional<int64_t> EndUs,
                const std::string& Output);

// A file name as messages show it.
std::string Quoted(const std::string& S);

// "12", "12.5", "0.023" -> microseconds; nullopt for anything else (negative values included).
std::optional<int64_t> ParseSeconds(const std::string& Text);
