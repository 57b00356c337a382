#pragma once
// One audio file decoded with FFmpeg to interleaved 16-bit PCM at the file's own rate, with
// its own channel count or mixed down to mono. Positions are sample frames of that PCM.
// Not thread-safe: the owner serialises calls.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace bassimpl {

struct FormatCloser {
    void operator()(AVFormatContext* p) const;
};
struct CodecFreer {
    void operator()(AVCodecContext* p) const;
};
struct PacketFreer {
    void operator()(AVPacket* p) const;
};
struct FrameFreer {
    void operator()(AVFrame* p) const;
};
struct SwrFreer {
    void operator()(SwrContext* p) const;
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFreer>;

class TBassDecoder {
public:
    // Returns 0 or the library's error code (file open, file format, codec, memory).
    int Open(const char* Path, bool Mono, bool Prescan);
    int Rate() const { return FRate; }
    int Channels() const { return FOutChannels; }
    // Length in frames; exact when taken from the container's stream length or a prescan.
    int64_t LengthFrames() const { return FLength; }
    int64_t PositionFrames() const { return FPos; }
    // Reads up to Frames frames into Out; returns the frames read, 0 at the end.
    int64_t Read(int16_t* Out, int64_t Frames);
    // Sample-accurate seek; false when the position is beyond the length or the demuxer fails.
    bool Seek(int64_t Frame);

private:
    bool EnsureOpen();
    bool DecodeNext();
    bool AppendFrame(const AVFrame* Frame);
    bool SeekRaw(int64_t Frame);
    int OpenStreams();
    int64_t Prescan();

    std::string FPath;
    FormatPtr FFormat;
    CodecPtr FCodec;
    PacketPtr FPacket;
    FramePtr FFrame;
    SwrPtr FSwr;
    int FStreamIndex = -1;
    int FRate = 0;
    int FInChannels = 0;
    int FOutChannels = 0;
    bool FMono = false;
    bool FLengthExact = false;
    bool FIntraOnly = false;
    bool FFlushed = false;
    bool FOpened = false;     // the demuxer and decoder are set up
    bool FOpenFailed = false; // setting them up failed once: reads give nothing
    int64_t FLength = 0;
    int64_t FStartTs = 0;
    int64_t FPos = 0;          // frame index of the next frame Read delivers
    int64_t FNextDecoded = -1; // frame index of the next decoded frame, -1 until a timestamp is seen
    int64_t FSkipTo = -1;      // after a seek: frames before this are dropped
    std::vector<int16_t> FPending;
    size_t FPendingPos = 0; // in samples
    std::vector<int16_t> FConv;
};

} // namespace bassimpl
