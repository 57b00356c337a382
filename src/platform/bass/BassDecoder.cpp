#include "BassDecoder.h"

#include "bass.h"
#include "platform/mp4/Mp4Track.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#endif

namespace bassimpl {

void FormatCloser::operator()(AVFormatContext* p) const {
    avformat_close_input(&p);
}
void CodecFreer::operator()(AVCodecContext* p) const {
    avcodec_free_context(&p);
}
void PacketFreer::operator()(AVPacket* p) const {
    av_packet_free(&p);
}
void FrameFreer::operator()(AVFrame* p) const {
    av_frame_free(&p);
}
void SwrFreer::operator()(SwrContext* p) const {
    swr_free(&p);
}

namespace {
// Samples decoded before a seek target, so that codecs with overlapping frames (AAC, MP3)
// deliver the same samples at the target as a decode from the start does.
constexpr int64_t kPreroll = 8192;

// Opening an hour-long MP4 builds sample tables of several MB that are freed again on close. With
// glibc's defaults those go to separate mappings (or get trimmed) and every open faults all their
// pages in anew, which costs several times the parsing itself. Keeping them in the heap lets the next
// open reuse the pages; only the speed changes.
void KeepTablePages() {
#if defined(__linux__) && defined(__GLIBC__)
    static std::once_flag Once;
    std::call_once(Once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20); // the ceiling of glibc's own adaptive threshold
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    });
#endif
}
} // namespace

int TBassDecoder::Open(const char* Path, bool Mono, bool Prescan) {
    // The library reports through error codes; FFmpeg's notices (guessed durations...) stay quiet
    // unless someone asked for them.
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_ERROR);
    KeepTablePages();
    struct stat St {};
    if (!Path || ::stat(Path, &St) != 0 || !S_ISREG(St.st_mode) || ::access(Path, R_OK) != 0)
        return BASS_ERROR_FILEOPEN;
    FPath = Path;
    FMono = Mono;
    FPos = 0;
    FOpened = false;
    // A plain AAC file states its rate, channels and exact length in its header: the demuxer, which
    // indexes every frame (milliseconds per hour of audio), waits until audio is read. Callers that
    // only want the length (the proof engine's checks, a cue search stopped at once) never pay it.
    mp4::TAacTrack Track;
    std::string Why;
    if (mp4::ReadAacTrack(FPath, Track, false, Why) && Track.PresentationSamples() >= 0) {
        FRate = int(Track.SampleRate);
        FInChannels = Track.Channels;
        FOutChannels = Mono ? 1 : FInChannels;
        FIntraOnly = false;
        FLength = Track.PresentationSamples();
        FLengthExact = true;
        return 0;
    }
    if (const int Rc = OpenStreams()) return Rc;
    FOpened = true;
    AVStream* St2 = FFormat->streams[FStreamIndex];
    FRate = St2->codecpar->sample_rate;
    FInChannels = St2->codecpar->ch_layout.nb_channels;
    if (FRate <= 0 || FInChannels <= 0) return BASS_ERROR_FILEFORM;
    FOutChannels = Mono ? 1 : FInChannels;
    // Only plain PCM decodes each sample on its own; every other codec needs a preroll.
    const AVCodecID Id = St2->codecpar->codec_id;
    FIntraOnly = Id >= AV_CODEC_ID_PCM_S16LE && Id < AV_CODEC_ID_ADPCM_IMA_QT;
    FStartTs = St2->start_time != AV_NOPTS_VALUE ? St2->start_time : 0;

    // The container's stream length is the real one (for AAC in MP4 the decoder adds the
    // encoder's end padding, which the length leaves out). Lengths guessed from the bit rate
    // are only trusted after a prescan.
    const bool Guessed = FFormat->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    if (St2->duration != AV_NOPTS_VALUE && St2->duration > 0 && !Guessed) {
        FLength = av_rescale_q(St2->duration, St2->time_base, AVRational{1, FRate});
        FLengthExact = true;
    } else if (Prescan) {
        FLength = this->Prescan();
        FLengthExact = true;
        if (!SeekRaw(0)) return BASS_ERROR_FILEFORM;
    } else if (FFormat->duration != AV_NOPTS_VALUE && FFormat->duration > 0) {
        FLength = av_rescale(FFormat->duration, FRate, AV_TIME_BASE);
    }
    return 0;
}

bool TBassDecoder::EnsureOpen() {
    if (FOpened) return true;
    if (FOpenFailed || OpenStreams() != 0) {
        FOpenFailed = true;
        return false;
    }
    const AVStream* St = FFormat->streams[FStreamIndex];
    // The demuxer must see the file as the header reading did; else nothing of it is decoded.
    if (St->codecpar->sample_rate != FRate || St->codecpar->ch_layout.nb_channels != FInChannels) {
        FOpenFailed = true;
        return false;
    }
    FStartTs = St->start_time != AV_NOPTS_VALUE ? St->start_time : 0;
    FOpened = true;
    if (FPos > 0) return SeekRaw(FPos);
    return true;
}

int TBassDecoder::OpenStreams() {
    FSwr.reset();
    FCodec.reset();
    FFormat.reset();
    AVFormatContext* Raw = nullptr;
    const int Rc = avformat_open_input(&Raw, FPath.c_str(), nullptr, nullptr);
    if (Rc < 0) return Rc == AVERROR(ENOMEM) ? BASS_ERROR_MEM : BASS_ERROR_FILEFORM;
    FFormat.reset(Raw);
    // Containers whose header describes the audio completely (MP4, WAV) need no probing
    // decode, which for long recordings costs more than the rest of the open.
    FStreamIndex = av_find_best_stream(FFormat.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const bool Described = FStreamIndex >= 0 && FFormat->streams[FStreamIndex]->codecpar->sample_rate > 0 &&
                           FFormat->streams[FStreamIndex]->codecpar->ch_layout.nb_channels > 0 &&
                           FFormat->streams[FStreamIndex]->duration > 0 &&
                           !(FFormat->ctx_flags & AVFMTCTX_NOHEADER);
    if (!Described && avformat_find_stream_info(FFormat.get(), nullptr) < 0) return BASS_ERROR_FILEFORM;
    FStreamIndex = av_find_best_stream(FFormat.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (FStreamIndex < 0) return BASS_ERROR_FILEFORM;
    for (unsigned i = 0; i < FFormat->nb_streams; ++i)
        if (int(i) != FStreamIndex) FFormat->streams[i]->discard = AVDISCARD_ALL;
    AVStream* St = FFormat->streams[FStreamIndex];
    const AVCodec* Codec = avcodec_find_decoder(St->codecpar->codec_id);
    if (!Codec) return BASS_ERROR_CODEC;
    FCodec.reset(avcodec_alloc_context3(Codec));
    if (!FPacket) FPacket.reset(av_packet_alloc());
    if (!FFrame) FFrame.reset(av_frame_alloc());
    if (!FCodec || !FPacket || !FFrame) return BASS_ERROR_MEM;
    if (avcodec_parameters_to_context(FCodec.get(), St->codecpar) < 0) return BASS_ERROR_FILEFORM;
    FCodec->pkt_timebase = St->time_base;
    if (avcodec_open2(FCodec.get(), Codec, nullptr) < 0) return BASS_ERROR_FILEFORM;
    FFlushed = false;
    return 0;
}

int64_t TBassDecoder::Prescan() {
    // Decoding everything is the only exact count for files whose container has no length.
    int64_t Count = 0;
    FLength = INT64_MAX;
    std::vector<int16_t> Buf(size_t(4096) * FOutChannels);
    for (;;) {
        const int64_t N = Read(Buf.data(), 4096);
        if (N <= 0) break;
        Count += N;
    }
    return Count;
}

bool TBassDecoder::AppendFrame(const AVFrame* Frame) {
    if (!FSwr) {
        AVChannelLayout OutLayout{};
        av_channel_layout_default(&OutLayout, FInChannels);
        SwrContext* S = nullptr;
        if (swr_alloc_set_opts2(&S, &OutLayout, AV_SAMPLE_FMT_S16, FRate,
                                const_cast<AVChannelLayout*>(&Frame->ch_layout),
                                AVSampleFormat(Frame->format), Frame->sample_rate, 0, nullptr) < 0)
            return false;
        FSwr.reset(S);
        if (swr_init(FSwr.get()) < 0) {
            FSwr.reset();
            return false;
        }
    }
    const int MaxOut = swr_get_out_samples(FSwr.get(), Frame->nb_samples);
    if (MaxOut < 0) return false;
    FConv.resize(size_t(MaxOut) * FInChannels + FInChannels);
    uint8_t* OutPtr = reinterpret_cast<uint8_t*>(FConv.data());
    const int Got = swr_convert(FSwr.get(), &OutPtr, MaxOut,
                                const_cast<const uint8_t**>(Frame->extended_data), Frame->nb_samples);
    if (Got < 0) return false;

    // Position of these frames: from the timestamp when there is one, else following on.
    int64_t First = FNextDecoded;
    const int64_t Ts = Frame->best_effort_timestamp;
    if (Ts != AV_NOPTS_VALUE) {
        const AVStream* St = FFormat->streams[FStreamIndex];
        First = av_rescale_q(Ts - FStartTs, St->time_base, AVRational{1, FRate});
    }
    if (First < 0 && FNextDecoded < 0 && Ts == AV_NOPTS_VALUE) First = FSkipTo >= 0 ? FSkipTo : 0;
    FNextDecoded = First + Got;

    int Skip = 0;
    if (FSkipTo >= 0) {
        if (First + Got <= FSkipTo) return true; // all before the target
        Skip = int(std::max<int64_t>(0, FSkipTo - First));
        FSkipTo = -1;
    }
    const int Keep = Got - Skip;
    const size_t Old = FPending.size();
    FPending.resize(Old + size_t(Keep) * FOutChannels);
    const int16_t* Src = FConv.data() + size_t(Skip) * FInChannels;
    int16_t* Dst = FPending.data() + Old;
    if (FOutChannels == FInChannels) {
        std::memcpy(Dst, Src, size_t(Keep) * FInChannels * sizeof(int16_t));
    } else { // mono: the mean of the channels
        for (int i = 0; i < Keep; ++i) {
            int Sum = 0;
            for (int c = 0; c < FInChannels; ++c)
                Sum += Src[size_t(i) * FInChannels + c];
            Dst[i] = int16_t(Sum / FInChannels);
        }
    }
    return true;
}

bool TBassDecoder::DecodeNext() {
    for (;;) {
        const int Rc = avcodec_receive_frame(FCodec.get(), FFrame.get());
        if (Rc == 0) {
            const bool Ok = AppendFrame(FFrame.get());
            av_frame_unref(FFrame.get());
            if (!Ok) return false;
            if (FPending.size() > FPendingPos) return true;
            continue;
        }
        if (Rc == AVERROR_EOF || FFlushed) return false;
        if (Rc != AVERROR(EAGAIN)) return false;
        // Feed the next packet of our stream (or the end).
        for (;;) {
            const int R = av_read_frame(FFormat.get(), FPacket.get());
            if (R < 0) {
                avcodec_send_packet(FCodec.get(), nullptr);
                FFlushed = true;
                break;
            }
            if (FPacket->stream_index != FStreamIndex) {
                av_packet_unref(FPacket.get());
                continue;
            }
            const int S = avcodec_send_packet(FCodec.get(), FPacket.get());
            av_packet_unref(FPacket.get());
            if (S < 0 && S != AVERROR(EAGAIN) && S != AVERROR_INVALIDDATA) return false;
            break;
        }
    }
}

int64_t TBassDecoder::Read(int16_t* Out, int64_t Frames) {
    int64_t Done = 0;
    if (!EnsureOpen()) return 0;
    if (FLengthExact) Frames = std::min(Frames, std::max<int64_t>(0, FLength - FPos));
    while (Done < Frames) {
        if (FPendingPos >= FPending.size()) {
            FPending.clear();
            FPendingPos = 0;
            if (!DecodeNext()) break;
            continue;
        }
        const int64_t Avail = int64_t(FPending.size() - FPendingPos) / FOutChannels;
        const int64_t N = std::min(Avail, Frames - Done);
        std::memcpy(Out + Done * FOutChannels, FPending.data() + FPendingPos,
                    size_t(N) * FOutChannels * sizeof(int16_t));
        FPendingPos += size_t(N) * FOutChannels;
        Done += N;
    }
    FPos += Done;
    return Done;
}

bool TBassDecoder::SeekRaw(int64_t Frame) {
    const AVStream* St = FFormat->streams[FStreamIndex];
    const int64_t From = FIntraOnly ? Frame : Frame - kPreroll;
    if (From < 0 && !FIntraOnly) {
        // Near the start: demuxers skip the encoder's priming packets once they seek, so only
        // a fresh open decodes the first samples as a decode from the start does.
        if (OpenStreams() != 0) return false;
    } else {
        const int64_t Ts =
            av_rescale_q(std::max<int64_t>(From, 0), AVRational{1, FRate}, St->time_base) + FStartTs;
        if (av_seek_frame(FFormat.get(), FStreamIndex, Ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(FFormat.get(), FStreamIndex, FStartTs, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(FCodec.get());
    }
    FSwr.reset();
    FFlushed = false;
    FPending.clear();
    FPendingPos = 0;
    FNextDecoded = -1;
    FSkipTo = Frame;
    FPos = Frame;
    return true;
}

bool TBassDecoder::Seek(int64_t Frame) {
    if (Frame < 0 || (FLengthExact && Frame > FLength)) return false;
    if (!FOpened) {
        // Not set up yet: set up now and start there.
        FPos = Frame;
        return EnsureOpen();
    }
    return SeekRaw(Frame);
}

} // namespace bassimpl
