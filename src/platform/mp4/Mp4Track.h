#pragma once
// Reads the one AAC track of a plain .m4a file straight from its boxes: what the recorder writes and
// our cutter produces. Opening such a file through the demuxer builds a full packet index and costs
// milliseconds per hour of audio; a length or a join needs only the sample tables. Anything else
// (fragmented files, several tracks, other codecs, edit lists beyond one plain edit) is refused with a
// reason, and the caller takes the general road.
#include <cstdint>
#include <string>
#include <vector>

namespace mp4 {

struct TAacTrack {
    uint32_t MovieTimescale = 0;
    uint32_t MediaTimescale = 0;
    uint64_t MediaDuration = 0; // mdhd, in media units
    uint64_t SttsDuration = 0;  // sum of the sample durations, in media units
    uint32_t SampleCount = 0;
    bool HasEdit = false;
    int64_t EditStart = 0;     // media units: the priming the edit list skips
    uint64_t EditDuration = 0; // movie units
    int ObjectType = 0;        // MPEG-4 audio object type (2 = AAC LC)
    uint32_t SampleRate = 0;   // from the decoder configuration
    int Channels = 0;
    int FrameSamples = 0; // samples per coded frame (1024 or 960)
    std::vector<uint8_t> DecoderConfig;
    std::vector<uint8_t> Ftyp; // the raw ftyp box, empty when the file has none
    std::vector<uint8_t> Stsd; // the raw stsd box
    uint64_t FileSize = 0;

    // Filled only when the tables are asked for: one entry per sample.
    std::vector<uint64_t> Offsets;
    std::vector<uint32_t> Sizes;
    std::vector<uint32_t> Durations;

    // The edit's length in media units, rounded as the demuxer rounds it.
    int64_t EditLength() const;
    // The length a demuxer states for the track, in media units: the media's, or the edit's when shorter.
    int64_t PlayedLength() const;
    // Where that length ends, in media units from the first sample.
    int64_t MediaEnd() const;
    // That length in samples at SampleRate; -1 when the header and the sample table disagree.
    int64_t PresentationSamples() const;
};

// False with a reason in Why when the file is not a plain one-track AAC file this reader takes.
bool ReadAacTrack(const std::string& Path, TAacTrack& Track, bool WithSamples, std::string& Why);

} // namespace mp4
