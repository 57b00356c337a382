#include "Mp4Remux.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

namespace {

struct InputCloser {
    void operator()(AVFormatContext* C) const { avformat_close_input(&C); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

struct OutputCloser {
    void operator()(AVFormatContext* C) const {
        if (C->pb && !(C->oformat->flags & AVFMT_NOFILE)) avio_closep(&C->pb);
        avformat_free_context(C);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

struct PacketFree {
    void operator()(AVPacket* P) const { av_packet_free(&P); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

PacketPtr NewPacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw RemuxError("out of memory");
    return p;
}

// The demuxer's and muxer's sample tables of an hour recording take tens of MB, each page touched once
// in this short-lived process. On small virtual machines the faults of 4 KiB pages cost more than the
// rest of a join, so the heap grows in one step, keeps the large tables (no separate mappings), and is
// backed by huge pages where the kernel offers them. Only the speed changes.
void PrepareHeap() {
#if defined(__linux__) && defined(__GLIBC__)
    static bool done = false;
    if (done) return;
    done = true;
    constexpr size_t kPad = size_t(64) << 20, kHuge = size_t(2) << 20;
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // the ceiling of glibc's own adaptive threshold
    mallopt(M_TRIM_THRESHOLD, int(2 * kPad));
    mallopt(M_TOP_PAD, int(kPad));
    const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    void* volatile probe =
        std::malloc(size_t(16) << 20); // more than the heap holds yet: grows it by this and the pad
    const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    const uintptr_t from = (before + kHuge - 1) & ~(kHuge - 1);
    if (after > from + kHuge)
        madvise(reinterpret_cast<void*>(from), (after - from) & ~(kHuge - 1), MADV_HUGEPAGE);
    std::free(probe);
#endif
}

std::string AvError(int Code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Code, buf, sizeof buf);
    return buf;
}

std::string Seconds(int64_t Ts, AVRational Tb) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f s", Ts * av_q2d(Tb));
    return buf;
}

InputPtr OpenInput(const std::string& Path) {
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, Path.c_str(), nullptr, nullptr);
    if (rc < 0) throw RemuxError("cannot open " + Quoted(Path) + ": " + AvError(rc));
    InputPtr in(raw);
    rc = avformat_find_stream_info(in.get(), nullptr);
    if (rc < 0) throw RemuxError("cannot read the tracks of " + Quoted(Path) + ": " + AvError(rc));
    return in;
}

// The audio tracks we carry; other tracks (cover art, data) are not part of a recording.
std::vector<int> AudioStreams(AVFormatContext* In, const std::string& Path) {
    std::vector<int> out;
    for (unsigned i = 0; i < In->nb_streams; ++i)
        if (In->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) out.push_back(int(i));
    if (out.empty()) throw RemuxError(Quoted(Path) + " has no audio track");
    return out;
}

// Duration of one coded frame in the stream's time base (AAC: 1024 samples), 0 when unknown.
int64_t FrameDuration(const AVStream* S) {
    const AVCodecParameters* p = S->codecpar;
    if (p->frame_size > 0 && p->sample_rate > 0)
        return av_rescale_q(p->frame_size, AVRational{1, p->sample_rate}, S->time_base);
    return 0;
}

std::string Describe(const AVCodecParameters* P) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s %d Hz %d ch", avcodec_get_name(P->codec_id), P->sample_rate,
                  P->ch_layout.nb_channels);
    return buf;
}

bool SameFormat(const AVCodecParameters* A, const AVCodecParameters* B) {
    return A->codec_id == B->codec_id && A->sample_rate == B->sample_rate &&
           A->ch_layout.nb_channels == B->ch_layout.nb_channels && A->extradata_size == B->extradata_size &&
           (A->extradata_size == 0 || std::memcmp(A->extradata, B->extradata, A->extradata_size) == 0);
}

// av_packet_rescale_ts, skipped when nothing changes: a join passes every packet through twice.
void RescaleTs(AVPacket* P, AVRational From, AVRational To) {
    if (av_cmp_q(From, To) != 0) av_packet_rescale_ts(P, From, To);
}

// MP4Box always writes an MP4 file; the name only chooses between the MP4 family's variants.
const AVOutputFormat* OutputFormatFor(const std::string& Path) {
    static const char* const family[] = {"mp4", "ipod", "mov", "3gp", "3g2", "psp", "ismv", "f4v"};
    const AVOutputFormat* f = av_guess_format(nullptr, Path.c_str(), nullptr);
    if (f)
        for (const char* name : family)
            if (std::strcmp(f->name, name) == 0) return f;
    return av_guess_format("mp4", nullptr, nullptr);
}

// The output file: libavformat writes the temporary file, Commit renames it onto the output's name.
class OutputFile {
public:
    OutputFile(const std::string& Path, AVFormatContext* Model, const std::vector<int>& Streams)
        : Temp(Path) {
        AVFormatContext* raw = nullptr;
        int rc = avformat_alloc_output_context2(&raw, OutputFormatFor(Path), nullptr, Temp.Path().c_str());
        if (rc < 0 || !raw) throw RemuxError("cannot prepare the output: " + AvError(rc));
        Ctx.reset(raw);
        for (int idx : Streams) {
            const AVStream* in = Model->streams[idx];
            AVStream* out = avformat_new_stream(Ctx.get(), nullptr);
            if (!out) throw RemuxError("out of memory");
            rc = avcodec_parameters_copy(out->codecpar, in->codecpar);
            if (rc < 0) throw RemuxError("cannot copy the track parameters: " + AvError(rc));
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
        }
        rc = avio_open(&Ctx->pb, Temp.Path().c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) throw RemuxError("cannot write " + Quoted(Temp.Path()) + ": " + AvError(rc));
        rc = avformat_write_header(Ctx.get(), nullptr);
        if (rc < 0) throw RemuxError("cannot write the output header: " + AvError(rc));
        // The muxer may change the time base it asked for.
        for (unsigned i = 0; i < Ctx->nb_streams; ++i)
            OutTb.push_back(Ctx->streams[i]->time_base);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Pkt holds timestamps in InTb for output track Index; it is consumed.
    void Write(AVPacket* Pkt, int Index, AVRational InTb) {
        Pkt->stream_index = Index;
        Pkt->pos = -1;
        Pkt->flags &= AV_PKT_FLAG_KEY;
        // skip-samples of the source would mislead the new edit list
        if (Pkt->side_data_elems) av_packet_free_side_data(Pkt);
        RescaleTs(Pkt, InTb, OutTb[Index]);
        // One track needs no interleaving queue (which costs a packet copy each); packets arrive in order.
        const int rc = Ctx->nb_streams == 1 ? av_write_frame(Ctx.get(), Pkt)
                                            : av_interleaved_write_frame(Ctx.get(), Pkt);
        av_packet_unref(Pkt);
        if (rc < 0) throw RemuxError("cannot write the output: " + AvError(rc));
    }

    void Commit() {
        int rc = av_write_trailer(Ctx.get());
        if (rc < 0) throw RemuxError("cannot finish the output: " + AvError(rc));
        rc = avio_closep(&Ctx->pb);
        if (rc < 0) throw RemuxError("cannot finish the output: " + AvError(rc));
        Temp.Commit();
    }

private:
    TTempOutput Temp; // removed after the context below has closed it
    OutputPtr Ctx;
    std::vector<AVRational> OutTb;
};

int64_t PacketPts(const AVPacket* P) {
    return P->pts != AV_NOPTS_VALUE ? P->pts : P->dts;
}

// Reads a one-track file's samples straight from the index the demuxer built when opening it, into
// one reused buffer: the same packets as av_read_frame, without a packet allocation each (a join
// copies two hours of frames). False, with nothing read, when the file has no usable index.
bool ReadByIndex(AVFormatContext* In, const std::string& Path, AVPacket* Pkt, std::vector<uint8_t>& Buffer,
                 const std::function<void(AVPacket*)>& Sink) {
    AVStream* st = In->streams[0];
    const int count = avformat_index_get_entries_count(st);
    if (count <= 0 || !In->pb) return false;
    for (int i = 0; i < count; ++i)
        if (avformat_index_get_entry(st, i)->size <= 0) return false;
    const int64_t frame = FrameDuration(st);
    const int64_t end = st->duration != AV_NOPTS_VALUE
                            ? (st->start_time != AV_NOPTS_VALUE ? st->start_time : 0) + st->duration
                            : AV_NOPTS_VALUE;
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (Buffer.size() < size_t(e->size) + AV_INPUT_BUFFER_PADDING_SIZE)
            Buffer.resize(size_t(e->size) + AV_INPUT_BUFFER_PADDING_SIZE);
        if (avio_tell(In->pb) != e->pos && avio_seek(In->pb, e->pos, SEEK_SET) < 0)
            throw RemuxError("cannot read " + Quoted(Path));
        if (avio_read(In->pb, Buffer.data(), e->size) != e->size)
            throw RemuxError("cannot read " + Quoted(Path));
        if (Pkt->buf || Pkt->side_data_elems) av_packet_unref(Pkt); // a written packet is already clean
        Pkt->data = Buffer.data();
        Pkt->size = e->size;
        Pkt->pts = Pkt->dts = e->timestamp;
        if (i + 1 < count)
            Pkt->duration = avformat_index_get_entry(st, i + 1)->timestamp - e->timestamp;
        else
            Pkt->duration = end != AV_NOPTS_VALUE && end > e->timestamp
                                ? std::min(end - e->timestamp, frame > 0 ? frame : end - e->timestamp)
                                : frame;
        Pkt->flags = (e->flags & AVINDEX_KEYFRAME ? AV_PKT_FLAG_KEY : 0) |
                     (e->flags & AVINDEX_DISCARD_FRAME ? AV_PKT_FLAG_DISCARD : 0);
        Pkt->stream_index = 0;
        Sink(Pkt);
    }
    return true;
}

} // namespace

void CatFiles(const std::vector<std::string>& Inputs, const std::string& Output) {
    if (Inputs.size() < 2) throw RemuxError("nothing to append");
    PrepareHeap();
    std::vector<InputPtr> in;
    std::vector<std::vector<int>> tracks;
    for (const auto& path : Inputs) {
        in.push_back(OpenInput(path));
        tracks.push_back(AudioStreams(in.back().get(), path));
    }
    // Fail before writing anything when a file does not match the first one.
    for (size_t f = 1; f < in.size(); ++f) {
        if (tracks[f].size() != tracks[0].size())
            throw RemuxError(Quoted(Inputs[f]) + " cannot be appended to " + Quoted(Inputs[0]) +
                             ": different number of audio tracks");
        for (size_t t = 0; t < tracks[0].size(); ++t) {
            const AVCodecParameters* a = in[0]->streams[tracks[0][t]]->codecpar;
            const AVCodecParameters* b = in[f]->streams[tracks[f][t]]->codecpar;
            if (!SameFormat(a, b))
                throw RemuxError(Quoted(Inputs[f]) + " cannot be appended to " + Quoted(Inputs[0]) +
                                 ": different audio format (" + Describe(b) + " vs " + Describe(a) + ")");
        }
    }

    OutputFile out(Output, in[0].get(), tracks[0]);
    const size_t n = tracks[0].size();
    std::vector<AVRational> tb(n);
    std::vector<int64_t> nextStart(n, 0); // where the next file's first frame goes, in tb
    for (size_t t = 0; t < n; ++t)
        tb[t] = in[0]->streams[tracks[0][t]]->time_base;

    PacketPtr pkt = NewPacket();
    std::vector<uint8_t> buffer;
    for (size_t f = 0; f < in.size(); ++f) {
        std::vector<int> outIndex(in[f]->nb_streams, -1);
        for (size_t t = 0; t < n; ++t)
            outIndex[tracks[f][t]] = int(t);
        std::vector<int64_t> offset(n), lastEnd(nextStart);
        std::vector<bool> seen(n, false);
        auto take = [&](AVPacket* P, int t, AVRational InTb) {
            RescaleTs(P, InTb, tb[t]);
            const int64_t pts = PacketPts(P);
            // An appended file's priming frames (before its start) would add silence at the seam.
            if (f > 0 && (pts < 0 || (P->flags & AV_PKT_FLAG_DISCARD))) {
                av_packet_unref(P);
                return;
            }
            if (!seen[t]) {
                offset[t] = f == 0 ? 0 : nextStart[t] - pts;
                seen[t] = true;
            }
            if (P->pts != AV_NOPTS_VALUE) P->pts += offset[t];
            if (P->dts != AV_NOPTS_VALUE) P->dts += offset[t];
            // The next file starts after this one's last whole frame: a decoder outputs whole frames,
            // so this keeps decoded audio and timestamps in step.
            const int64_t frame = std::max<int64_t>(P->duration, FrameDuration(in[0]->streams[tracks[0][t]]));
            lastEnd[t] = std::max(lastEnd[t], PacketPts(P) + frame);
            out.Write(P, t, tb[t]);
        };
        if (in[f]->nb_streams == 1 &&
            ReadByIndex(in[f].get(), Inputs[f], pkt.get(), buffer,
                        [&](AVPacket* P) { take(P, 0, in[f]->streams[0]->time_base); })) {
            nextStart = lastEnd;
            continue;
        }
        for (;;) {
            const int rc = av_read_frame(in[f].get(), pkt.get());
            if (rc == AVERROR_EOF) break;
            if (rc < 0) throw RemuxError("cannot read " + Quoted(Inputs[f]) + ": " + AvError(rc));
            const int t = outIndex[pkt->stream_index];
            if (t < 0) {
                av_packet_unref(pkt.get());
                continue;
            }
            take(pkt.get(), t, in[f]->streams[pkt->stream_index]->time_base);
        }
        nextStart = lastEnd;
    }
    out.Commit();
}

void SplitRange(const std::string& Input, int64_t StartUs, std::optional<int64_t> EndUs,
                const std::string& Output) {
    if (StartUs < 0) throw RemuxError("the start time is negative");
    if (EndUs && *EndUs <= StartUs) throw RemuxError("the end time must be after the start time");
    PrepareHeap();
    InputPtr in = OpenInput(Input);
    const std::vector<int> tracks = AudioStreams(in.get(), Input);
    const AVRational us{1, 1000000};

    struct Track {
        AVRational Tb;
        int64_t Cut = 0, End = 0, Frame = 0, LastEnd = std::numeric_limits<int64_t>::min();
        PacketPtr Prev;
        bool Started = false, Done = false;
    };
    std::vector<Track> tr(tracks.size());
    std::vector<int> outIndex(in->nb_streams, -1);
    for (size_t t = 0; t < tracks.size(); ++t) {
        const AVStream* st = in->streams[tracks[t]];
        outIndex[tracks[t]] = int(t);
        tr[t].Tb = st->time_base;
        tr[t].Cut = av_rescale_q(StartUs, us, st->time_base);
        tr[t].End = EndUs ? av_rescale_q(*EndUs, us, st->time_base) : std::numeric_limits<int64_t>::max();
        tr[t].Frame = FrameDuration(st);
        // Fail early when the container states a length that the range leaves.
        if (st->duration > 0 && st->duration != AV_NOPTS_VALUE) {
            const int64_t start = st->start_time != AV_NOPTS_VALUE ? std::max<int64_t>(st->start_time, 0) : 0;
            const int64_t len = start + st->duration;
            if (tr[t].Cut >= len)
                throw RemuxError("the start time " + Seconds(tr[t].Cut, st->time_base) +
                                 " is not before the end of " + Quoted(Input) + " (" +
                                 Seconds(len, st->time_base) + ")");
            if (EndUs && tr[t].End > len)
                throw RemuxError("the end time " + Seconds(tr[t].End, st->time_base) +
                                 " is after the end of " + Quoted(Input) + " (" +
                                 Seconds(len, st->time_base) + ")");
        }
    }

    // Seek a little before the frame that holds the cut, so the frame before it can open the output.
    if (const int64_t target = tr[0].Cut - 2 * std::max<int64_t>(tr[0].Frame, 1); target > 0)
        av_seek_frame(in.get(), tracks[0], target, AVSEEK_FLAG_BACKWARD);

    OutputFile out(Output, in.get(), tracks);
    PacketPtr pkt = NewPacket();
    auto emit = [&](AVPacket* P, size_t t) {
        if (P->pts != AV_NOPTS_VALUE) P->pts -= tr[t].Cut;
        if (P->dts != AV_NOPTS_VALUE) P->dts -= tr[t].Cut;
        out.Write(P, int(t), tr[t].Tb);
    };
    size_t open = tr.size();
    while (open > 0) {
        const int rc = av_read_frame(in.get(), pkt.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) throw RemuxError("cannot read " + Quoted(Input) + ": " + AvError(rc));
        const int t = outIndex[pkt->stream_index];
        if (t < 0 || tr[t].Done) {
            av_packet_unref(pkt.get());
            continue;
        }
        Track& k = tr[t];
        const int64_t pts = PacketPts(pkt.get());
        const int64_t dur = pkt->duration > 0 ? pkt->duration : k.Frame;
        k.LastEnd = std::max(k.LastEnd, pts + dur);
        if (!k.Started) {
            if (pts + dur <= k.Cut) {
                // Keep the frame just before the cut: the decoder needs it to rebuild the first one.
                if (!k.Prev) k.Prev = NewPacket();
                av_packet_unref(k.Prev.get());
                av_packet_move_ref(k.Prev.get(), pkt.get());
                continue;
            }
            k.Started = true;
            if (k.Prev) emit(k.Prev.get(), t);
        }
        if (pts >= k.End) {
            k.Done = true;
            --open;
            av_packet_unref(pkt.get());
            continue;
        }
        if (pts + dur >= k.End) {
            pkt->duration = k.End - pts; // the last frame plays only up to the end time
            k.Done = true;
            --open;
        }
        emit(pkt.get(), t);
    }
    for (const Track& k : tr) {
        if (!k.Started)
            throw RemuxError("the start time " + Seconds(k.Cut, k.Tb) + " is not before the end of " +
                             Quoted(Input));
        if (EndUs && !k.Done && k.LastEnd < k.End)
            throw RemuxError("the end time " + Seconds(k.End, k.Tb) + " is after the end of " +
                             Quoted(Input) + " (" + Seconds(k.LastEnd, k.Tb) + ")");
    }
    out.Commit();
}
