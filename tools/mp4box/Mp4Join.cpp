// The join of plain one-track AAC files without the demuxer and muxer: the sample tables are read and
// written directly and the coded audio is copied in large blocks (in the kernel where it can), which
// is several times faster than passing two hours of frames one by one through libavformat. It lays
// out the audio exactly as the packet road does: the first file whole, each next file without the
// priming frames its edit list skips, each seam one whole frame after the last frame before it.
#include "Mp4Remux.h"

#include "platform/mp4/Mp4Track.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Big-endian box writing.
void Put16(std::vector<uint8_t>& B, uint32_t V) {
    B.push_back(uint8_t(V >> 8));
    B.push_back(uint8_t(V));
}
void Put32(std::vector<uint8_t>& B, uint32_t V) {
    for (int S = 24; S >= 0; S -= 8)
        B.push_back(uint8_t(V >> S));
}
void Put64(std::vector<uint8_t>& B, uint64_t V) {
    Put32(B, uint32_t(V >> 32));
    Put32(B, uint32_t(V));
}
void PutType(std::vector<uint8_t>& B, const char* Type) {
    B.insert(B.end(), Type, Type + 4);
}
// Starts a box whose size EndBox fills in; returns where it starts.
size_t BeginBox(std::vector<uint8_t>& B, const char* Type) {
    const size_t At = B.size();
    Put32(B, 0);
    PutType(B, Type);
    return At;
}
void EndBox(std::vector<uint8_t>& B, size_t At) {
    const uint32_t Len = uint32_t(B.size() - At);
    B[At] = uint8_t(Len >> 24);
    B[At + 1] = uint8_t(Len >> 16);
    B[At + 2] = uint8_t(Len >> 8);
    B[At + 3] = uint8_t(Len);
}

struct TFd {
    int Fd = -1;
    TFd() = default;
    explicit TFd(int F) : Fd(F) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
};

// The samples one input gives to the join.
struct TPart {
    const mp4::TAacTrack* Track = nullptr;
    uint32_t First = 0, Last = 0; // kept samples [First, Last)
    int64_t LastDts = 0;          // where the last kept sample starts, in media units
};

void PutFull(std::vector<uint8_t>& B, int Version, uint32_t Flags) {
    Put32(B, uint32_t(Version) << 24 | (Flags & 0xffffff));
}

void PutMatrix(std::vector<uint8_t>& B) {
    static const uint32_t kUnity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    for (uint32_t V : kUnity)
        Put32(B, V);
}

// A duration field of a box whose version was chosen by Wide.
void PutTime(std::vector<uint8_t>& B, bool Wide, uint64_t V) {
    if (Wide)
        Put64(B, V);
    else
        Put32(B, uint32_t(V));
}

struct TLayout {
    std::vector<std::pair<uint32_t, uint32_t>> Stts; // count, duration
    std::vector<uint32_t> Sizes;
    std::vector<uint32_t> ChunkSamples; // samples per output chunk
    std::vector<uint64_t> ChunkData;    // each chunk's offset within the output's sample data
    std::vector<std::pair<int, std::pair<uint64_t, uint64_t>>> Copies; // input, source offset, length
    uint64_t DataSize = 0;
    uint64_t MediaDuration = 0;
    uint64_t Presentation = 0;
};

std::vector<uint8_t> BuildMoov(const mp4::TAacTrack& Model, const TLayout& L, uint64_t DataStart,
                               bool Offsets64) {
    const uint32_t Scale = Model.MediaTimescale;
    const bool Wide = L.MediaDuration > std::numeric_limits<uint32_t>::max();
    std::vector<uint8_t> B;
    B.reserve(1024 + Model.Stsd.size() + 4 * L.Sizes.size() + 12 * L.ChunkSamples.size() + 8 * L.Stts.size());
    const size_t Moov = BeginBox(B, "moov");

    size_t At = BeginBox(B, "mvhd");
    PutFull(B, Wide, 0);
    PutTime(B, Wide, 0); // creation
    PutTime(B, Wide, 0); // modification
    Put32(B, Scale);     // the movie counts in samples too: lengths stay exact
    PutTime(B, Wide, L.Presentation);
    Put32(B, 0x10000); // rate
    Put16(B, 0x100);   // volume
    Put16(B, 0);
    Put64(B, 0);
    PutMatrix(B);
    for (int i = 0; i < 6; ++i)
        Put32(B, 0);
    Put32(B, 2); // next track id
    EndBox(B, At);

    const size_t Trak = BeginBox(B, "trak");
    At = BeginBox(B, "tkhd");
    PutFull(B, Wide, 3); // enabled, in the movie
    PutTime(B, Wide, 0);
    PutTime(B, Wide, 0);
    Put32(B, 1); // track id
    Put32(B, 0);
    PutTime(B, Wide, L.Presentation);
    Put64(B, 0);
    Put16(B, 0); // layer
    Put16(B, 1); // alternate group
    Put16(B, 0x100);
    Put16(B, 0);
    PutMatrix(B);
    Put32(B, 0);
    Put32(B, 0);
    EndBox(B, At);

    const size_t Edts = BeginBox(B, "edts");
    At = BeginBox(B, "elst");
    const bool WideEdit = Wide || uint64_t(Model.EditStart) > uint64_t(std::numeric_limits<int32_t>::max());
    PutFull(B, WideEdit, 0);
    Put32(B, 1);
    PutTime(B, WideEdit, L.Presentation);
    PutTime(B, WideEdit, uint64_t(Model.EditStart));
    Put32(B, 0x10000);
    EndBox(B, At);
    EndBox(B, Edts);

    const size_t Mdia = BeginBox(B, "mdia");
    At = BeginBox(B, "mdhd");
    PutFull(B, Wide, 0);
    PutTime(B, Wide, 0);
    PutTime(B, Wide, 0);
    Put32(B, Scale);
    PutTime(B, Wide, L.MediaDuration);
    Put16(B, 0x55c4); // "und"
    Put16(B, 0);
    EndBox(B, At);
    At = BeginBox(B, "hdlr");
    PutFull(B, 0, 0);
    Put32(B, 0);
    PutType(B, "soun");
    for (int i = 0; i < 3; ++i)
        Put32(B, 0);
    static const char kName[] = "SoundHandler";
    B.insert(B.end(), kName, kName + sizeof kName);
    EndBox(B, At);

    const size_t Minf = BeginBox(B, "minf");
    At = BeginBox(B, "smhd");
    PutFull(B, 0, 0);
    Put32(B, 0);
    EndBox(B, At);
    const size_t Dinf = BeginBox(B, "dinf");
    const size_t Dref = BeginBox(B, "dref");
    PutFull(B, 0, 0);
    Put32(B, 1);
    At = BeginBox(B, "url ");
    PutFull(B, 0, 1); // the data is in this file
    EndBox(B, At);
    EndBox(B, Dref);
    EndBox(B, Dinf);

    const size_t Stbl = BeginBox(B, "stbl");
    B.insert(B.end(), Model.Stsd.begin(), Model.Stsd.end());
    At = BeginBox(B, "stts");
    PutFull(B, 0, 0);
    Put32(B, uint32_t(L.Stts.size()));
    for (const auto& [Count, Dur] : L.Stts) {
        Put32(B, Count);
        Put32(B, Dur);
    }
    EndBox(B, At);
    At = BeginBox(B, "stsc");
    PutFull(B, 0, 0);
    const size_t CountAt = B.size();
    Put32(B, 0);
    uint32_t Runs = 0;
    for (size_t c = 0; c < L.ChunkSamples.size(); ++c)
        if (c == 0 || L.ChunkSamples[c] != L.ChunkSamples[c - 1]) {
            Put32(B, uint32_t(c + 1));
            Put32(B, L.ChunkSamples[c]);
            Put32(B, 1);
            ++Runs;
        }
    B[CountAt] = uint8_t(Runs >> 24);
    B[CountAt + 1] = uint8_t(Runs >> 16);
    B[CountAt + 2] = uint8_t(Runs >> 8);
    B[CountAt + 3] = uint8_t(Runs);
    EndBox(B, At);
    At = BeginBox(B, "stsz");
    PutFull(B, 0, 0);
    const bool Fixed = !L.Sizes.empty() && std::all_of(L.Sizes.begin(), L.Sizes.end(),
                                                       [&](uint32_t S) { return S == L.Sizes[0]; });
    Put32(B, Fixed ? L.Sizes[0] : 0);
    Put32(B, uint32_t(L.Sizes.size()));
    if (!Fixed)
        for (uint32_t S : L.Sizes)
            Put32(B, S);
    EndBox(B, At);
    At = BeginBox(B, Offsets64 ? "co64" : "stco");
    PutFull(B, 0, 0);
    Put32(B, uint32_t(L.ChunkData.size()));
    for (uint64_t Off : L.ChunkData) {
        if (Offsets64)
            Put64(B, DataStart + Off);
        else
            Put32(B, uint32_t(DataStart + Off));
    }
    EndBox(B, At);
    EndBox(B, Stbl);
    EndBox(B, Minf);
    EndBox(B, Mdia);
    EndBox(B, Trak);
    EndBox(B, Moov);
    return B;
}

void WriteAll(int Fd, const uint8_t* P, size_t Len, const std::string& Name) {
    while (Len > 0) {
        const ssize_t N = ::write(Fd, P, Len);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) throw RemuxError("cannot write " + Quoted(Name) + ": " + std::strerror(errno));
        P += N;
        Len -= size_t(N);
    }
}

// Copies Len bytes from In at Pos to the end of Out: in the kernel when it can, else through a buffer.
void CopyRange(int In, uint64_t Pos, int Out, uint64_t Len, const std::string& From, const std::string& To) {
    static bool KernelCopy = true;
    off_t InPos = off_t(Pos);
    while (Len > 0 && KernelCopy) {
        const ssize_t N =
            ::copy_file_range(In, &InPos, Out, nullptr, size_t(std::min<uint64_t>(Len, 1u << 30)), 0);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            KernelCopy = false;
            break;
        }
        if (N < 0) throw RemuxError("cannot write " + Quoted(To) + ": " + std::strerror(errno));
        if (N == 0) throw RemuxError(Quoted(From) + " ended while it was being read");
        Len -= uint64_t(N);
    }
    std::vector<uint8_t> Buf;
    while (Len > 0) {
        Buf.resize(size_t(std::min<uint64_t>(Len, 1u << 20)));
        const ssize_t N = ::pread(In, Buf.data(), Buf.size(), InPos);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) throw RemuxError("cannot read " + Quoted(From));
        WriteAll(Out, Buf.data(), size_t(N), To);
        InPos += N;
        Len -= uint64_t(N);
    }
}

} // namespace

bool CatPlainAac(const std::vector<std::string>& Inputs, const std::string& Output) {
    std::vector<mp4::TAacTrack> Tracks(Inputs.size());
    for (size_t f = 0; f < Inputs.size(); ++f) {
        std::string Why;
        if (!mp4::ReadAacTrack(Inputs[f], Tracks[f], true, Why)) return false;
        const mp4::TAacTrack& T = Tracks[f];
        // Same coded format and clock as the first file, frames of whole samples: else the packet road.
        if (T.MediaTimescale != T.SampleRate || T.SampleCount == 0 ||
            T.DecoderConfig != Tracks[0].DecoderConfig || T.MediaTimescale != Tracks[0].MediaTimescale)
            return false;
    }
    const int64_t Frame = Tracks[0].FrameSamples;

    // Which samples each file gives: all that start before its end; after the first file, none of the
    // priming that its edit list skips.
    std::vector<TPart> Parts(Inputs.size());
    for (size_t f = 0; f < Inputs.size(); ++f) {
        const mp4::TAacTrack& T = Tracks[f];
        TPart& P = Parts[f];
        P.Track = &T;
        const int64_t End = T.MediaEnd();
        int64_t Dts = 0;
        P.First = T.SampleCount;
        P.Last = 0;
        for (uint32_t i = 0; i < T.SampleCount; Dts += T.Durations[i], ++i) {
            if (Dts >= End && i > 0) break;
            if (f > 0 && Dts < T.EditStart) continue;
            P.First = std::min(P.First, i);
            P.Last = i + 1;
            P.LastDts = Dts;
        }
        if (P.First >= P.Last) throw RemuxError(Quoted(Inputs[f]) + " holds no audio");
    }

    TLayout L;
    constexpr uint32_t kChunk = 1024;
    size_t Kept = 0;
    for (const TPart& P : Parts)
        Kept += P.Last - P.First;
    L.Sizes.reserve(Kept);
    for (size_t f = 0; f < Parts.size(); ++f) {
        const TPart& P = Parts[f];
        const mp4::TAacTrack& T = *P.Track;
        for (uint32_t i = P.First; i < P.Last; ++i) {
            uint32_t Dur = T.Durations[i];
            if (i + 1 == P.Last) {
                if (f + 1 < Parts.size()) {
                    Dur = uint32_t(Frame); // the next file starts one whole frame after this one's last
                } else {
                    const int64_t Left = T.MediaEnd() - P.LastDts;
                    Dur = uint32_t(Left > 0 ? std::min<int64_t>(Left, Frame) : Frame);
                }
            }
            if (!L.Stts.empty() && L.Stts.back().second == Dur)
                ++L.Stts.back().first;
            else
                L.Stts.push_back({1, Dur});
            L.MediaDuration += Dur;
            L.Sizes.push_back(T.Sizes[i]);
            // A new chunk where the source is not contiguous, or the chunk is full.
            const bool Contiguous = i > P.First && T.Offsets[i] == T.Offsets[i - 1] + T.Sizes[i - 1];
            if (!Contiguous || L.ChunkSamples.back() >= kChunk) {
                L.ChunkSamples.push_back(0);
                L.ChunkData.push_back(L.DataSize);
            }
            ++L.ChunkSamples.back();
            if (Contiguous && !L.Copies.empty() && L.Copies.back().first == int(f))
                L.Copies.back().second.second += T.Sizes[i];
            else
                L.Copies.push_back({int(f), {T.Offsets[i], T.Sizes[i]}});
            L.DataSize += T.Sizes[i];
        }
    }
    if (L.Sizes.size() > std::numeric_limits<uint32_t>::max()) return false;
    L.Presentation = L.MediaDuration - uint64_t(Tracks[0].EditStart);

    std::vector<uint8_t> Ftyp = Tracks[0].Ftyp;
    if (Ftyp.empty()) {
        const size_t At = BeginBox(Ftyp, "ftyp");
        PutType(Ftyp, "isom");
        Put32(Ftyp, 512);
        for (const char* Brand : {"isom", "iso2", "mp41"})
            PutType(Ftyp, Brand);
        EndBox(Ftyp, At);
    }
    const bool LargeMdat = L.DataSize + 8 > std::numeric_limits<uint32_t>::max();
    const uint64_t MdatHeader = LargeMdat ? 16 : 8;
    // The moov's size does not depend on the offsets it lists, only on their width.
    const size_t MoovSize32 = BuildMoov(Tracks[0], L, 0, false).size();
    const bool Offsets64 =
        Ftyp.size() + MoovSize32 + MdatHeader + L.DataSize > std::numeric_limits<uint32_t>::max();
    const size_t MoovSize = MoovSize32 + (Offsets64 ? 4 * L.ChunkData.size() : 0);
    const uint64_t DataStart = Ftyp.size() + MoovSize + MdatHeader;
    std::vector<uint8_t> Moov = BuildMoov(Tracks[0], L, DataStart, Offsets64);
    if (Moov.size() != MoovSize) throw RemuxError("internal error: the moov box changed size");

    std::vector<uint8_t> Head = Ftyp;
    Head.insert(Head.end(), Moov.begin(), Moov.end());
    if (LargeMdat) {
        Put32(Head, 1);
        PutType(Head, "mdat");
        Put64(Head, L.DataSize + 16);
    } else {
        Put32(Head, uint32_t(L.DataSize + 8));
        PutType(Head, "mdat");
    }

    std::vector<std::unique_ptr<TFd>> In;
    for (const std::string& Path : Inputs) {
        In.push_back(std::make_unique<TFd>(::open(Path.c_str(), O_RDONLY | O_CLOEXEC)));
        if (In.back()->Fd < 0) throw RemuxError("cannot open " + Quoted(Path) + ": " + std::strerror(errno));
    }
    TTempOutput Out(Output);
    WriteAll(Out.Fd(), Head.data(), Head.size(), Out.Path());
    for (const auto& [f, Range] : L.Copies)
        CopyRange(In[size_t(f)]->Fd, Range.first, Out.Fd(), Range.second, Inputs[size_t(f)], Out.Path());
    Out.Commit();
    return true;
}
