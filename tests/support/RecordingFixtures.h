#pragma once
// Air recordings for tests, made with the ffmpeg command-line tool and cached under TestCacheDir().
// Each recording plays a tone whose frequency changes every second, so a test can tell from decoded
// audio which second of which recording it hears:
//   frequency(pattern, second) = 300 + 1600 * pattern + 25 * (second mod 60)   (pattern 0..3)
// Recordings longer than a minute repeat their first minute by stream copy (mono AAC at 32 kHz, where a
// minute is a whole number of frames, so the repeats join without a gap or a slip).
#include <QDateTime>
#include <QString>
#include <QVector>

constexpr int kFixtureRate = 32000;

double ToneHz(int Pattern, int Second);

// "YYYYMMDD_HHMMSS" + Ext, the recorder's file name for a start moment.
QString RecordingFileName(const QDateTime& Start, const QString& Ext = QStringLiteral(".m4a"));
// "YYYY MM", the recorder's month folder.
QString MonthFolderName(const QDateTime& Moment);

// A cached recording of Seconds (whole minutes above 60) with the given pattern and sample rate
// (anything other than kFixtureRate only up to 60 s). Fails the calling test and returns "" on error.
QString CachedRecording(double Seconds, int Pattern, int Rate = kFixtureRate);

// Puts a cached recording into Root/"YYYY MM"/[SubFolder/]YYYYMMDD_HHMMSS<Ext> (a hard link, else a
// copy) and returns its path.
QString PlaceRecording(const QString& Root, const QDateTime& Start, double Seconds, int Pattern,
                       const QString& Ext = QStringLiteral(".m4a"), const QString& SubFolder = QString(),
                       int Rate = kFixtureRate);

// Decoded mono samples of File (its own rate), optionally from FromSec for LengthSec seconds
// (LengthSec <= 0: to the end). Decoding follows the file's edit list, as players do.
QVector<float> DecodeSamples(const QString& File, double FromSec = 0, double LengthSec = 0,
                             int* Rate = nullptr);

// Which tone plays in Samples[From, From+Count): the (pattern, second mod 60) whose frequency carries
// the most energy. Returns {-1, -1} for silence.
struct TToneId {
    int Pattern = -1;
    int Second = -1;
    bool operator==(const TToneId&) const = default;
};
TToneId IdentifyTone(const QVector<float>& Samples, int Rate, qsizetype From, qsizetype Count);

// Container duration in seconds as ffprobe reports it; -1 on error.
double ProbeDuration(const QString& File);

// The lag (in samples, within +-MaxLag) at which Probe best matches Reference starting at RefOffset,
// judged on the first samples; also reports the largest difference over Count samples at that lag.
struct TAlignment {
    int Lag = 0;
    float MaxDiff = 0;
};
TAlignment Align(const QVector<float>& Reference, qsizetype RefOffset, const QVector<float>& Probe,
                 qsizetype ProbeOffset, qsizetype Count, int MaxLag);
