// Cue detection reads only the quiet tail of a recording: its time against the time to decode
// the whole file, for an hour of AAC with a 5 s quiet tail.
#include "audio/ZvmDXPlayer.h"
#include "platform/bass/bass.h"
#include "support/AudioFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    const int Minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    std::printf("making a %d-minute recording with a 5 s quiet tail...\n", Minutes);
    const QString File = LongAacWithQuietTail(Minutes, 5);
    if (File.isEmpty()) return 1;
    BASS_Init(0, 44100, BASS_DEVICE_MONO, nullptr, nullptr);
    BASS_SetDevice(0);

    QElapsedTimer T;
    T.start();
    double Cue = 0;
    DetectCue(
        File, 4000, [] { return false; }, Cue);
    const double CueSecs = T.nsecsElapsed() / 1e9;

    // The part of detection that does not depend on the tail: opening the file (its index).
    const QByteArray Path = QFile::encodeName(File);
    T.restart();
    BASS_StreamFree(BASS_StreamCreateFile(FALSE, Path.constData(), 0, 0,
                                          BASS_STREAM_DECODE | BASS_STREAM_PRESCAN | BASS_SAMPLE_MONO));
    const double OpenSecs = T.nsecsElapsed() / 1e9;

    T.restart();
    const HSTREAM S =
        BASS_StreamCreateFile(FALSE, Path.constData(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_MONO);
    if (!S) return 1;
    const double Length = BASS_ChannelBytes2Seconds(S, BASS_ChannelGetLength(S, BASS_POS_BYTE));
    std::vector<char> Buf(CueBlockBytes);
    QWORD Total = 0;
    for (;;) {
        const DWORD Got = BASS_ChannelGetData(S, Buf.data(), DWORD(Buf.size()));
        if (Got == DWORD(-1) || Got == 0) break;
        Total += Got;
    }
    BASS_StreamFree(S);
    const double FullSecs = T.nsecsElapsed() / 1e9;

    std::printf("file length:        %.3f s (%llu bytes decoded)\n", Length, (unsigned long long)Total);
    std::printf("cue found:          %.3f s before the end\n", Cue);
    std::printf("cue detection time: %.3f s (opening the file: %.3f s)\n", CueSecs, OpenSecs);
    std::printf("full decode time:   %.3f s\n", FullSecs);
    std::printf("ratio:              %.2f %% of a full decode (goal: below 5 %%)\n",
                100.0 * CueSecs / FullSecs);
    BASS_Free();
    return 0;
}
