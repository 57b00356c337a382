#pragma once
// Audio files for the player and audio-library tests, cached under TestCacheDir()/audio.
// WAV files are written sample by sample (exact counts and values); AAC files are encoded from
// them with the ffmpeg command-line tool. Failures fail the calling test and return "".
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// Interleaved 16-bit samples.
using TPcm = std::vector<int16_t>;

// Frames of a sine tone with peak Amplitude (every channel alike).
TPcm ToneSamples(int64_t Frames, int Rate, int Channels, int Amplitude, double Hz = 440.0);
// Frames of silence.
TPcm SilenceSamples(int64_t Frames, int Channels);
// A + B.
TPcm Concat(TPcm A, const TPcm& B);

// A 16-bit PCM WAV named Name (".wav" added) holding Samples; rewritten only when missing.
QString CachedWav(const QString& Name, int Rate, int Channels, const TPcm& Samples);
// A tone of Seconds as WAV.
QString ToneWav(double Seconds, int Rate = 44100, int Channels = 2, int Amplitude = 16000);
// Encodes a WAV to AAC in MP4 (Name + ".m4a"), or another container by extension of Name.
QString EncodeAac(const QString& WavPath, const QString& Name,
                  const QString& Bitrate = QStringLiteral("96k"));
// A file Minutes long made of encoded minutes joined by stream copy, loud (a tone) except for
// its last QuietSecs, which are silent (QuietSecs >= Minutes * 60: all silent). Mono AAC, 44.1 kHz.
QString LongAacWithQuietTail(int Minutes, double QuietSecs);
// A file that is not audio.
QString TextFile(const QString& Name);

// Runs ffmpeg (quiet, overwrite) with Args; false and the tool's output in Error on failure.
bool RunFfmpeg(const QStringList& Args, QString* Error = nullptr);
