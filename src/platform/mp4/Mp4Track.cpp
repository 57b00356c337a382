/*
 * Reads an MP4 file that must hold a single plain AAC audio track and fills a TAacTrack with its
 * timing, decoder configuration and, on request, per-sample durations, sizes and file offsets.
 * ReadAacTrack walks the top-level boxes with pread, demands exactly one moov and no moof, loads
 * moov into memory and hands it to ParseMoov, which descends through trak, mdia, minf and stbl,
 * then calls ParseStsd and ReadTables. Every refusal goes through Fail, which throws TFail;
 * ReadAacTrack catches it, and bad_alloc, and returns false with the reason in Why. The length
 * helpers at the end combine the edit, media duration and sample rate into a count of samples to
 * present.
 */
#include "Mp4Track.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mp4 {

namespace {

// 256 << 20 is 268435456 bytes; a larger moov payload is refused before its buffer is allocated.
constexpr uint64_t kMaxMoov = uint64_t(256) << 20; // tables of days of audio; more is not a recording

// Owns a descriptor and closes it on scope exit, so every return and throw in ReadAacTrack
// releases the file.
struct TFd {
    int Fd = -1;
    ~TFd() {
        if (Fd >= 0) ::close(Fd);
    }
};

// Reads exactly Len bytes at Pos, retrying after EINTR and continuing after short reads; false on
// an error or when the file ends first (pread returning 0).
bool ReadAt(int Fd, uint64_t Pos, void* Out, size_t Len) {
    auto* P = static_cast<uint8_t*>(Out);
    while (Len > 0) {
        const ssize_t N = ::pread(Fd, P, Len, off_t(Pos));
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) return false;
        P += N;
        Pos += uint64_t(N);
        Len -= size_t(N);
    }
    return true;
}

// MP4 stores integers big-endian: bytes 00 00 01 00 give 256.
uint32_t Be32(const uint8_t* P) {
    return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3];
}
uint64_t Be64(const uint8_t* P) {
    return uint64_t(Be32(P)) << 32 | Be32(P + 4);
}
uint32_t Be16(const uint8_t* P) {
    return uint32_t(P[0]) << 8 | P[1];
}

// A view of a box's payload.
struct TBox {
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    // Four type bytes plus a terminating zero, so the type can be joined into error messages as a
    // C string.
    char Type[5] = {};
    const uint8_t* Whole = nullptr; // header included
    size_t WholeSize = 0;
};

// The child boxes of a payload; false when one overruns it.
bool Children(const uint8_t* Data, size_t Size, std::vector<TBox>& Out) {
    Out.clear();
    size_t Pos = 0;
    // A length of 1 means a 64-bit length follows the type, making a 16-byte header; a length of 0
    // means the box runs to the end of the payload.
    while (Pos + 8 <= Size) {
        uint64_t Len = Be32(Data + Pos);
        size_t Header = 8;
        if (Len == 1) {
            if (Pos + 16 > Size) return false;
            Len = Be64(Data + Pos + 8);
            Header = 16;
        } else if (Len == 0) {
            Len = Size - Pos;
        }
        // Comparing against Size - Pos rather than Pos + Len keeps a huge 64-bit length from
        // wrapping around.
        if (Len < Header || Len > Size - Pos) return false;
        TBox B;
        std::memcpy(B.Type, Data + Pos + 4, 4);
        B.Whole = Data + Pos;
        B.WholeSize = size_t(Len);
        B.Data = Data + Pos + Header;
        B.Size = size_t(Len) - Header;
        Out.push_back(B);
        Pos += size_t(Len);
    }
    // Fewer than 8 leftover bytes cannot form a header and are accepted.
    return Pos == Size || Size - Pos < 8;
}

// Returns the first box of the type and, when Count is given, how many boxes share it.
const TBox* Find(const std::vector<TBox>& Boxes, const char* Type, int* Count = nullptr) {
    const TBox* First = nullptr;
    int N = 0;
    for (const TBox& B : Boxes)
        if (std::memcmp(B.Type, Type, 4) == 0) {
            if (!First) First = &B;
            ++N;
        }
    if (Count) *Count = N;
    return First;
}

struct TFail {
    std::string Why;
};

[[noreturn]] void Fail(const std::string& Why) {
    throw TFail{Why};
}

std::vector<TBox> Kids(const TBox& B) {
    std::vector<TBox> Out;
    // Children of a box, or a failure naming the damaged box.
    if (!Children(B.Data, B.Size, Out)) Fail(std::string("damaged ") + B.Type + " box");
    return Out;
}

const TBox& Need(const std::vector<TBox>& Boxes, const char* Type) {
    int N = 0;
    const TBox* B = Find(Boxes, Type, &N);
    if (!B) Fail(std::string("no ") + Type + " box");
    // Need demands exactly one such box; a duplicate fails just as a missing one does.
    if (N > 1) Fail(std::string("more than one ") + Type + " box");
    return *B;
}

// A full box's version, after checking it holds at least MinV0/MinV1 bytes.
int Version(const TBox& B, size_t MinV0, size_t MinV1) {
    // A full box starts with a version byte and three flag bytes, so four bytes are required
    // before the version is read.
    if (B.Size < 4) Fail(std::string("short ") + B.Type + " box");
    const int V = B.Data[0];
    if (V > 1) Fail(std::string("unknown version of the ") + B.Type + " box");
    // For example Version(mvhd, 20, 28) needs 20 payload bytes for version 0 and 28 for version 1.
    if (B.Size < (V == 0 ? MinV0 : MinV1)) Fail(std::string("short ") + B.Type + " box");
    return V;
}

// MPEG-4 descriptor: tag, then a length of up to four 7-bit groups.
bool Descriptor(const uint8_t*& P, const uint8_t* End, int& Tag, size_t& Len) {
    if (P >= End) return false;
    Tag = *P++;
    Len = 0;
    for (int i = 0; i < 4; ++i) {
        if (P >= End) return false;
        const uint8_t C = *P++;
        // Length bytes 80 80 80 22 and a single 22 both give 34; reading stops after four bytes
        // even when the continuation bit is still set.
        Len = Len << 7 | (C & 0x7f);
        if (!(C & 0x80)) break;
    }
    // On success P sits past the header and Len bytes are known to remain before End.
    return Len <= size_t(End - P);
}

// Reads bits most significant first; it holds a reference, so the vector must outlive it.
class TBits {
public:
    TBits(const std::vector<uint8_t>& D) : FData(D) {}
    uint32_t Get(int N) {
        uint32_t V = 0;
        for (int i = 0; i < N; ++i) {
            if (FPos >= FData.size() * 8) Fail("short decoder configuration");
            // Bit FPos lies in byte FPos / 8 at position 7 - FPos % 8 from the low end.
            V = V << 1 | ((FData[FPos / 8] >> (7 - FPos % 8)) & 1);
            ++FPos;
        }
        return V;
    }

private:
    const std::vector<uint8_t>& FData;
    size_t FPos = 0;
};

// AudioSpecificConfig: only the plain AAC kinds, whose decoded rate and channels it states outright.
void ParseAudioConfig(TAacTrack& T) {
    // Indexed by the 4-bit sampling frequency index; 13 and 14 are reserved and 15 means an
    // explicit rate.
    static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    TBits Bits(T.DecoderConfig);
    int Aot = int(Bits.Get(5));
    // Object type 31 is an escape: the real type is 32 plus the next 6 bits.
    if (Aot == 31) Aot = 32 + int(Bits.Get(6));
    const uint32_t Index = Bits.Get(4);
    if (Index == 15)
        T.SampleRate = Bits.Get(24);
    else if (Index < 13)
        T.SampleRate = kRates[Index];
    else
        Fail("reserved sampling frequency index");
    const uint32_t Config = Bits.Get(4);
    // Main, LC, LTP: the kinds FFmpeg decodes without SBR or PS, which would change the output rate or
    // channels (SSR it does not decode at all).
    if (Aot != 1 && Aot != 2 && Aot != 4)
        Fail("audio object type " + std::to_string(Aot) + " is not plain AAC");
    // Only channel configurations 1 and 2 are accepted, giving one or two channels.
    if (Config < 1 || Config > 2) Fail("channel configuration " + std::to_string(Config));
    T.ObjectType = Aot;
    T.Channels = int(Config);
    // The bit after the channel configuration selects 960 or 1024 samples per frame.
    T.FrameSamples = Bits.Get(1) ? 960 : 1024;
    // An explicit 24-bit rate can still be 0, which later divisions cannot take.
    if (T.SampleRate == 0) Fail("sampling frequency 0");
}

void ParseStsd(TAacTrack& T, const TBox& Stsd) {
    // The whole stsd box, header included, is kept.
    T.Stsd.assign(Stsd.Whole, Stsd.Whole + Stsd.WholeSize);
    // The payload holds version/flags and then an entry count, which must be 1.
    if (Version(Stsd, 8, 8) != 0 || Be32(Stsd.Data + 4) != 1) Fail("not exactly one sample description");
    std::vector<TBox> Entries;
    if (!Children(Stsd.Data + 8, Stsd.Size - 8, Entries) || Entries.size() != 1)
        Fail("damaged sample description");
    const TBox& E = Entries[0];
    if (std::memcmp(E.Type, "mp4a", 4) != 0) Fail(std::string("sample entry ") + E.Type + " is not mp4a");
    // SampleEntry (8) + AudioSampleEntry (20); QuickTime versions 1 and 2 add fields before the boxes.
    if (E.Size < 28) Fail("short mp4a entry");
    // The data reference index must be 1.
    if (Be16(E.Data + 6) != 1) Fail("sample data in another file");
    // The sound version decides how many extra fields precede the child boxes: 16 bytes for
    // version 1, 36 for version 2.
    const uint32_t QtVersion = Be16(E.Data + 8);
    size_t Skip = 28;
    if (QtVersion == 1)
        Skip += 16;
    else if (QtVersion == 2)
        Skip += 36;
    else if (QtVersion != 0)
        Fail("unknown mp4a entry version");
    if (E.Size < Skip) Fail("short mp4a entry");
    std::vector<TBox> Boxes;
    if (!Children(E.Data + Skip, E.Size - Skip, Boxes)) Fail("damaged mp4a entry");
    const TBox* Esds = Find(Boxes, "esds");
    if (!Esds) Fail("mp4a entry without esds");
    if (Esds->Size < 4) Fail("short esds box");
    // esds is a full box, so its descriptors start after 4 bytes of version and flags.
    const uint8_t* P = Esds->Data + 4;
    const uint8_t* End = Esds->Data + Esds->Size;
    int Tag = 0;
    size_t Len = 0;
    // The ES descriptor (tag 3) opens with a 2-byte stream id and a flags byte; End is narrowed to
    // this descriptor.
    if (!Descriptor(P, End, Tag, Len) || Tag != 3 || Len < 3) Fail("damaged elementary stream descriptor");
    End = P + Len;
    const uint8_t Flags = P[2];
    P += 3;
    if (Flags & 0x80) P += 2;                            // depends on another stream
    // A URL is a length byte followed by that many bytes; at End the length counts as 0.
    if (Flags & 0x40) P += size_t(P < End ? *P : 0) + 1; // URL
    if (Flags & 0x20) P += 2;                            // OCR stream
    // P > End catches optional fields that skipped beyond the descriptor before a header is read
    // there.
    if (P > End || !Descriptor(P, End, Tag, Len) || Tag != 4 || Len < 13)
        Fail("damaged decoder configuration descriptor");
    // The first byte of the decoder configuration (tag 4) is the object type indication.
    if (P[0] != 0x40) Fail("object type is not MPEG-4 audio");
    const uint8_t* ConfigEnd = P + Len;
    // Skips the 13 fixed bytes of the decoder configuration to reach the decoder specific info
    // (tag 5), which holds the AudioSpecificConfig.
    P += 13;
    if (!Descriptor(P, ConfigEnd, Tag, Len) || Tag != 5 || Len < 2) Fail("no audio specific configuration");
    T.DecoderConfig.assign(P, P + Len);
    ParseAudioConfig(T);
}

// With WithSamples false only counts and durations are read; the per-sample vectors stay empty.
void ReadTables(TAacTrack& T, const std::vector<TBox>& Stbl, bool WithSamples) {
    // Durations.
    const TBox& Stts = Need(Stbl, "stts");
    if (Version(Stts, 8, 8) != 0) Fail("stts version");
    const uint32_t SttsN = Be32(Stts.Data + 4);
    // Each stts entry is 8 bytes, a sample count and a delta; bounding the count by the payload
    // keeps every read inside the box.
    if (SttsN > (Stts.Size - 8) / 8) Fail("damaged stts box");
    uint64_t Count = 0;
    for (uint32_t i = 0; i < SttsN; ++i) {
        const uint8_t* E = Stts.Data + 8 + size_t(i) * 8;
        Count += Be32(E);
        // Entries (100, 1024) and (1, 512) give Count 101 and SttsDuration 102912.
        T.SttsDuration += uint64_t(Be32(E)) * Be32(E + 4);
    }
    // Sizes.
    const TBox& Stsz = Need(Stbl, "stsz");
    if (Version(Stsz, 12, 12) != 0) Fail("stsz version");
    // A nonzero Fixed means every sample has that size and no per-sample table follows.
    const uint32_t Fixed = Be32(Stsz.Data + 4), N = Be32(Stsz.Data + 8);
    if (Fixed == 0 && N > (Stsz.Size - 12) / 4) Fail("damaged stsz box");
    if (Count != N) Fail("sample tables disagree on the number of samples");
    // Samples of a stated size that the file cannot hold: refused before tables for them are made.
    if (Fixed != 0 && N > T.FileSize / Fixed) Fail("more samples than the file holds");
    T.SampleCount = N;
    // Any ctts box is refused.
    if (Find(Stbl, "ctts")) Fail("composition offsets");
    if (!WithSamples) return;

    T.Durations.resize(N);
    size_t K = 0;
    for (uint32_t i = 0; i < SttsN; ++i) {
        const uint8_t* E = Stts.Data + 8 + size_t(i) * 8;
        // The runs fill exactly N entries, since their counts summed to N above.
        std::fill_n(T.Durations.begin() + std::ptrdiff_t(K), Be32(E), Be32(E + 4));
        K += Be32(E);
    }
    T.Sizes.resize(N);
    for (uint32_t i = 0; i < N; ++i)
        T.Sizes[i] = Fixed ? Fixed : Be32(Stsz.Data + 12 + size_t(i) * 4);

    // Chunks.
    std::vector<uint64_t> Chunks;
    int Co = 0, Co64 = 0;
    const TBox* Stco = Find(Stbl, "stco", &Co);
    const TBox* C64 = Find(Stbl, "co64", &Co64);
    // Exactly one of stco or co64 must exist across both kinds.
    if (Co + Co64 != 1) Fail("not exactly one chunk offset table");
    const TBox& Off = Stco ? *Stco : *C64;
    const size_t Width = Stco ? 4 : 8;
    if (Version(Off, 8, 8) != 0) Fail("chunk offset version");
    const uint32_t Nc = Be32(Off.Data + 4);
    if (Nc > (Off.Size - 8) / Width) Fail("damaged chunk offset table");
    Chunks.resize(Nc);
    for (uint32_t i = 0; i < Nc; ++i)
        Chunks[i] = Width == 4 ? Be32(Off.Data + 8 + size_t(i) * 4) : Be64(Off.Data + 8 + size_t(i) * 8);

    const TBox& Stsc = Need(Stbl, "stsc");
    if (Version(Stsc, 8, 8) != 0) Fail("stsc version");
    const uint32_t Ns = Be32(Stsc.Data + 4);
    // Each stsc entry is 12 bytes: first chunk, samples per chunk and description index; at least
    // one entry is required.
    if (Ns > (Stsc.Size - 8) / 12 || Ns == 0) Fail("damaged stsc box");
    T.Offsets.resize(N);
    size_t Sample = 0;
    for (uint32_t r = 0; r < Ns && Sample < N; ++r) {
        const uint8_t* E = Stsc.Data + 8 + size_t(r) * 12;
        const uint32_t First = Be32(E), PerChunk = Be32(E + 4), Desc = Be32(E + 8);
        // A run covers chunks up to the next entry's first chunk; the last run reaches the final
        // chunk, Nc + 1 being exclusive.
        const uint32_t Next = r + 1 < Ns ? Be32(E + 12) : Nc + 1;
        // Chunks are numbered from 1 and runs must rise strictly; Next <= Nc + 1 keeps Chunks[c -
        // 1] in range, and only description 1 is accepted.
        if (First < 1 || Next <= First || Next > Nc + 1 || PerChunk == 0 || Desc != 1)
            Fail("damaged stsc box");
        for (uint32_t c = First; c < Next && Sample < N; ++c) {
            uint64_t Pos = Chunks[c - 1];
            // Samples in a chunk are contiguous, so each offset is the previous one plus its size.
            for (uint32_t s = 0; s < PerChunk && Sample < N; ++s, ++Sample) {
                // A chunk at 990 holding a 20-byte sample in a 1000-byte file fails here, as the
                // sample would end at 1010.
                if (Pos > T.FileSize || T.Sizes[Sample] > T.FileSize - Pos)
                    Fail("a sample lies past the end");
                T.Offsets[Sample] = Pos;
                Pos += T.Sizes[Sample];
            }
        }
    }
    // Chunk capacity beyond N is ignored by the loop conditions, but too little capacity is
    // refused.
    if (Sample != N) Fail("the chunks hold fewer samples than the tables list");
}

void ParseMoov(TAacTrack& T, const std::vector<uint8_t>& Moov, bool WithSamples) {
    std::vector<TBox> Top;
    if (!Children(Moov.data(), Moov.size(), Top)) Fail("damaged moov box");
    // An mvex box means a fragmented file, which is refused.
    if (Find(Top, "mvex")) Fail("fragmented file");
    const TBox& Mvhd = Need(Top, "mvhd");
    // The movie timescale follows version/flags and two times, 32-bit in version 0 (offset 12) and
    // 64-bit in version 1 (offset 20).
    T.MovieTimescale = Be32(Mvhd.Data + (Version(Mvhd, 20, 28) == 0 ? 12 : 20));
    int Traks = 0;
    const TBox* Trak = Find(Top, "trak", &Traks);
    if (Traks != 1) Fail(std::to_string(Traks) + " tracks");
    const std::vector<TBox> TrakKids = Kids(*Trak);

    if (const TBox* Edts = Find(TrakKids, "edts")) {
        const std::vector<TBox> EdtsKids = Kids(*Edts);
        if (const TBox* Elst = Find(EdtsKids, "elst")) {
            const int V = Version(*Elst, 8, 8);
            const uint32_t N = Be32(Elst->Data + 4);
            // Version 0 entries hold a 32-bit duration, 32-bit media time and rate (12 bytes);
            // version 1 widens the first two to 64 bits (20 bytes).
            const size_t Entry = V == 0 ? 12 : 20;
            if (N > (Elst->Size - 8) / Entry) Fail("damaged elst box");
            if (N > 1) Fail("an edit list of several edits");
            if (N == 1) {
                const uint8_t* E = Elst->Data + 8;
                T.HasEdit = true;
                T.EditDuration = V == 0 ? Be32(E) : Be64(E);
                // The version 0 media time is sign-extended, so a stored -1 stays negative and is
                // refused below.
                T.EditStart = V == 0 ? int64_t(int32_t(Be32(E + 4))) : int64_t(Be64(E + 8));
                // The rate is 16.16 fixed point, 0x10000 being 1.0.
                if (Be32(E + (V == 0 ? 8 : 16)) != 0x10000) Fail("an edit at another rate");
                if (T.EditStart < 0) Fail("an empty edit");
            }
        }
    }
    const std::vector<TBox> Mdia = Kids(Need(TrakKids, "mdia"));
    const TBox& Mdhd = Need(Mdia, "mdhd");
    // mdhd times are 32-bit in version 0 and 64-bit in version 1, which moves the timescale and
    // duration.
    if (Version(Mdhd, 20, 32) == 0) {
        T.MediaTimescale = Be32(Mdhd.Data + 12);
        T.MediaDuration = Be32(Mdhd.Data + 16);
    } else {
        T.MediaTimescale = Be32(Mdhd.Data + 20);
        T.MediaDuration = Be64(Mdhd.Data + 24);
    }
    const TBox& Hdlr = Need(Mdia, "hdlr");
    // The handler type sits after version/flags and a 4-byte field, at payload offset 8.
    if (Hdlr.Size < 12 || std::memcmp(Hdlr.Data + 8, "soun", 4) != 0) Fail("the track is not audio");
    // Both scales divide in EditLength and PresentationSamples, so zero is refused here.
    if (T.MovieTimescale == 0 || T.MediaTimescale == 0) Fail("time scale 0");
    const std::vector<TBox> Minf = Kids(Need(Mdia, "minf"));
    const std::vector<TBox> Stbl = Kids(Need(Minf, "stbl"));
    ParseStsd(T, Need(Stbl, "stsd"));
    ReadTables(T, Stbl, WithSamples);
}

} // namespace

int64_t TAacTrack::EditLength() const {
    // Rescales the edit from movie to media units, rounding to nearest; the 128-bit product cannot
    // overflow. An edit of 2500 at 1000 per second with media at 44100 gives 110250.
    const __int128 Num = __int128(EditDuration) * MediaTimescale;
    return int64_t((Num + MovieTimescale / 2) / MovieTimescale);
}

int64_t TAacTrack::PlayedLength() const {
    const int64_t Media = int64_t(MediaDuration);
    // An edit can shorten what plays but never lengthen it past the media duration.
    return HasEdit ? std::min(Media, EditLength()) : Media;
}

int64_t TAacTrack::MediaEnd() const {
    // EditStart is the media time where playing begins (0 without an edit), so this is the end in
    // media units.
    return EditStart + PlayedLength();
}

int64_t TAacTrack::PresentationSamples() const {
    // A file whose header and sample table disagree on the length is left to the demuxer's judgement.
    if (MediaDuration != SttsDuration) return -1;
    const int64_t Units = PlayedLength();
    if (MediaTimescale == SampleRate) return Units;
    // Rescales media units to samples at the decoded rate: 900000 units at 90000 per second and
    // 44100 Hz give 441000.
    return int64_t((__int128(Units) * SampleRate + MediaTimescale / 2) / MediaTimescale);
}

bool ReadAacTrack(const std::string& Path, TAacTrack& Track, bool WithSamples, std::string& Why) {
    // Resets the track first, so a failure leaves no fields from an earlier call.
    Track = TAacTrack();
    TFd F;
    F.Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (F.Fd < 0) {
        Why = std::strerror(errno);
        return false;
    }
    struct stat St {};
    // Only a regular file is read, since its st_size bounds every box and sample.
    if (::fstat(F.Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
        Why = "not a regular file";
        return false;
    }
    Track.FileSize = uint64_t(St.st_size);
    try {
        // Top level: find the one moov, refuse fragments.
        uint64_t Pos = 0, MoovAt = 0, MoovLen = 0;
        int Moovs = 0;
        // Same header rules as Children, but read from the file; Len is at least 8, so Pos always
        // advances.
        while (Pos + 8 <= Track.FileSize) {
            uint8_t H[16];
            if (!ReadAt(F.Fd, Pos, H, 8)) Fail("cannot read a box header");
            uint64_t Len = Be32(H);
            uint64_t Header = 8;
            if (Len == 1) {
                if (!ReadAt(F.Fd, Pos + 8, H + 8, 8)) Fail("cannot read a box header");
                Len = Be64(H + 8);
                Header = 16;
            } else if (Len == 0) {
                Len = Track.FileSize - Pos;
            }
            if (Len < Header || Len > Track.FileSize - Pos) Fail("a box runs past the end of the file");
            if (std::memcmp(H + 4, "moov", 4) == 0) {
                ++Moovs;
                // Keeps the payload position and length, without the header.
                MoovAt = Pos + Header;
                MoovLen = Len - Header;
            } else if (std::memcmp(H + 4, "moof", 4) == 0) {
                Fail("fragmented file");
            } else if (std::memcmp(H + 4, "ftyp", 4) == 0 && Len <= 4096 && Track.Ftyp.empty()) {
                Track.Ftyp.resize(size_t(Len));
                if (!ReadAt(F.Fd, Pos, Track.Ftyp.data(), Track.Ftyp.size())) Fail("cannot read ftyp");
            }
            Pos += Len;
        }
        if (Moovs != 1) Fail(Moovs == 0 ? "no moov box" : "more than one moov box");
        if (MoovLen > kMaxMoov) Fail("moov box too large");
        std::vector<uint8_t> Moov(static_cast<size_t>(MoovLen));
        if (!ReadAt(F.Fd, MoovAt, Moov.data(), Moov.size())) Fail("cannot read the moov box");
        ParseMoov(Track, Moov, WithSamples);
    } catch (const TFail& E) {
        Why = E.Why;
        return false;
    } catch (const std::bad_alloc&) {
        Why = "out of memory";
        return false;
    }
    return true;
}

} // namespace mp4
