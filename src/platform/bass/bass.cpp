/*
 * Implements the audio library's device, stream and channel calls over a decoder object and SDL
 * audio output, keeping all state in one process-wide Library guarded by a library mutex plus one
 * mutex per channel. Non-decode channels advance in one of two ways: on the no-sound device a
 * clock thread pulls their PCM every 5 ms in step with real time, and on the output device SDL's
 * callback pulls PCM, converts it with libswresample to the device format and mixes all playing
 * channels with their volumes. Pull is the one place that reads PCM for playback, updates peak
 * levels and queues position and end syncs. A detached thread then runs the queued callbacks
 * outside every lock, while decode channels are read only through BASS_ChannelGetData. Errors are
 * kept per thread, and the device a call works on is this thread's choice or else the last
 * initialised device; when both locks are held, the library mutex is taken before a channel mutex.
 */
#include "bass.h"

#include "BassDecoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace bassimpl;

namespace {

using Clock = std::chrono::steady_clock;

// Device numbers: 0 advances channels by a real-time clock with no output, 1 plays through SDL,
// and kDeviceCount bounds every device index.
constexpr int kNoSound = 0;
constexpr int kDefaultOutput = 1;
constexpr int kDeviceCount = 2;
// Frames pulled from a channel per step while filling its conversion FIFO in the SDL callback.
constexpr int64_t kChunkFrames = 1024;

// A registered sync: Type keeps the kind in its low 16 bits plus flags such as BASS_SYNC_ONETIME,
// and Param is the byte position of a position sync, rounded down to a whole frame when set.
struct Sync {
    HSYNC Handle;
    DWORD Type;
    QWORD Param;
    SYNCPROC* Proc;
    void* User;
};

// One stream's state, shared through shared_ptr by the map, the output threads and the sync
// thread, so a channel removed from the map stays usable while any of them still holds it.
struct Channel {
    std::mutex M; // guards everything below
    HSTREAM Handle = 0;
    // Index into Library::Devices taken at creation; decode channels keep it too but report
    // BASS_NODEVICE.
    int Device = 0;
    // Only the MONO, LOOP, PRESCAN and DECODE bits are kept at creation, and LOOP alone can change
    // later.
    DWORD Flags = 0;
    TBassDecoder Dec;
    // Bytes per frame of the decoded 16-bit PCM, 2 times the channel count; e.g. stereo gives 4,
    // so byte position 4000 is frame 1000.
    int BlockAlign = 2;
    DWORD State = BASS_ACTIVE_STOPPED;
    // Linear gain applied when mixing on the output device, clamped to zero from below by
    // BASS_ChannelSetAttribute.
    float Volume = 1.0f;
    std::vector<Sync> Syncs;
    // Peaks of the audio played last (left, right).
    int LevelL = 0, LevelR = 0;
    // No-sound device: real-time clock since play started.
    Clock::time_point PlayStart;
    // Frames the clock thread has pulled since PlayStart; elapsed time times the rate, minus this,
    // gives the frames due next.
    int64_t PlayedSinceStart = 0;
    // Output device: conversion to the device format and what is converted but not yet mixed.
    SwrPtr OutSwr;
    // Converted samples at the device rate and channel count, interleaved; entries before FifoPos
    // are already mixed and are erased only before the next append.
    std::vector<int16_t> Fifo;
    size_t FifoPos = 0;
    // Reused buffer for PCM pulled from the decoder before conversion or, on the no-sound device,
    // before being discarded.
    std::vector<int16_t> Scratch;

    bool IsDecode() const { return (Flags & BASS_STREAM_DECODE) != 0; }
    // Length and position in bytes of the channel's PCM, derived from the decoder's frame counts.
    QWORD Length() const { return QWORD(Dec.LengthFrames()) * BlockAlign; }
    QWORD Position() const { return QWORD(Dec.PositionFrames()) * BlockAlign; }
    // Drops the converter and every converted but unmixed sample, so after a seek, stop or restart
    // the next callback builds a fresh converter and mixes no stale audio.
    void ResetOutput() {
        OutSwr.reset();
        Fifo.clear();
        FifoPos = 0;
    }
};
using ChannelPtr = std::shared_ptr<Channel>;

// Per-device settings; Started gates BASS_ChannelPlay, Sdl is set only for the output device and
// ClockThread only for the no-sound device.
struct Device {
    bool Inited = false;
    bool Started = true;
    // Mixing format of the output device: the frequency given to BASS_Init (44100 for 0) and 1 or
    // 2 channels.
    DWORD Freq = 44100;
    int OutChannels = 2;
    SDL_AudioDeviceID Sdl = 0;
    std::thread ClockThread;
    // Set by BASS_Free to end the clock thread's loop, which checks it once every 5 ms pass.
    std::atomic<bool> StopClock{false};
};

// One sync firing waiting for the sync thread; it carries copies of the callback and user data,
// and the thread rechecks that the sync still exists before calling.
struct PendingSync {
    HSTREAM Channel;
    HSYNC Sync;
    SYNCPROC* Proc;
    void* User;
};

struct Library {
    std::mutex M; // guards devices, channels, handles, plug-ins
    Device Devices[kDeviceCount];
    // Device used by threads that never called BASS_Init or BASS_SetDevice; -1 when none is
    // initialised.
    int LastInitDevice = -1;
    std::map<DWORD, ChannelPtr> Channels;
    // Shared counter for channel, sync and plug-in handles; each is pre-incremented, so the first
    // handle given out is 0x10001.
    DWORD NextHandle = 0x10000;
    std::set<HPLUGIN> Plugins;

    // Syncs are called on one thread of their own, never under a lock, so a callback may call
    // back into the library or wait for another thread.
    std::mutex QM;
    std::condition_variable QCv;
    std::deque<PendingSync> Queue;
    // Guarded by QM; the sync thread is started by the first firing and detached.
    bool SyncThreadStarted = false;
};

// Lives for the whole process: the sync thread may be blocked in a callback at exit.
Library& Lib() {
    // Allocated and never deleted, so no destructor runs at exit while the sync or clock threads
    // may still use it.
    static Library* L = new Library;
    return *L;
}

// Error code of the last call on each thread, read back by BASS_ErrorGetCode.
thread_local int tError = BASS_OK;
// Device chosen by this thread through BASS_Init or BASS_SetDevice; -1 falls back to
// LastInitDevice.
thread_local int tDevice = -1;

// Records Code for this thread and returns Value, so a failing path reads as one return statement.
template <typename T> T Fail(int Code, T Value) {
    tError = Code;
    return Value;
}
BOOL Ok() {
    tError = BASS_OK;
    return TRUE;
}

// Runs for the life of the process: waits for a queued firing, takes it off the queue, and calls
// it only if its channel is still in the map and still holds that sync.
void SyncThreadMain() {
    Library& L = Lib();
    for (;;) {
        PendingSync P;
        {
            std::unique_lock Lock(L.QM);
            L.QCv.wait(Lock, [&] { return !L.Queue.empty(); });
            P = L.Queue.front();
            L.Queue.pop_front();
        }
        // Skip syncs removed (or channels freed) since they were queued.
        bool Live = false;
        {
            // The channel is looked up under the library lock, which is released before the
            // channel lock is taken.
            ChannelPtr C;
            {
                std::lock_guard Lock(L.M);
                auto It = L.Channels.find(P.Channel);
                if (It != L.Channels.end()) C = It->second;
            }
            if (C) {
                std::lock_guard Lock(C->M);
                Live = std::any_of(C->Syncs.begin(), C->Syncs.end(),
                                   [&](const Sync& S) { return S.Handle == P.Sync; });
            }
        }
        // Called with no lock held, so the callback may call any BASS function, even one freeing
        // this channel; the data argument is always 0.
        if (Live) P.Proc(P.Sync, P.Channel, 0, P.User);
    }
}

// Called with the channel locked.
void QueueSyncs(Channel& C, DWORD Type, QWORD From, QWORD To, bool Inclusive) {
    // Queues every sync of the matching kind: END syncs fire on any end event, POS syncs when
    // their byte lies in [From, To), or also equals To when Inclusive; e.g. a sync at byte 4000
    // fires for a read moving from 3996 to 8092 but not from 0 to 4000.
    Library& L = Lib();
    std::vector<HSYNC> OneTime;
    for (const Sync& S : C.Syncs) {
        // The low 16 bits hold the sync kind; higher bits such as BASS_SYNC_ONETIME are flags.
        const DWORD Kind = S.Type & 0xFFFF;
        bool Fire = false;
        if (Kind == BASS_SYNC_END && Type == BASS_SYNC_END) Fire = true;
        if (Kind == BASS_SYNC_POS && Type == BASS_SYNC_POS)
            Fire = S.Param >= From && (S.Param < To || (Inclusive && S.Param == To));
        if (!Fire) continue;
        {
            std::lock_guard Lock(L.QM);
            // The sync thread is started lazily by the first firing, under QM so only one is
            // created.
            if (!L.SyncThreadStarted) {
                std::thread(SyncThreadMain).detach();
                L.SyncThreadStarted = true;
            }
            // Copies proc and user now, since the Sync entry may be erased before the thread runs.
            L.Queue.push_back({C.Handle, S.Handle, S.Proc, S.User});
        }
        L.QCv.notify_one();
        if (S.Type & BASS_SYNC_ONETIME) OneTime.push_back(S.Handle);
    }
    // One-time syncs are removed after the loop, not inside it, since erasing would invalidate the
    // range being iterated.
    for (HSYNC H : OneTime)
        C.Syncs.erase(
            std::remove_if(C.Syncs.begin(), C.Syncs.end(), [&](const Sync& S) { return S.Handle == H; }),
            C.Syncs.end());
}

// Advances a playing channel by up to Frames frames of its own PCM, written to Out (which
// holds Frames frames). Fires position and end syncs, loops, and keeps the peak levels.
// Returns the frames delivered; fewer than asked only when the channel ended. Channel locked.
int64_t Pull(Channel& C, int16_t* Out, int64_t Frames) {
    const int Ch = C.Dec.Channels();
    int64_t Done = 0;
    int PeakL = 0, PeakR = 0;
    // Reads until Frames are filled or the channel stops; a loop seek at the end keeps it going
    // within one call.
    while (Done < Frames && C.State == BASS_ACTIVE_PLAYING) {
        const QWORD P0 = C.Position();
        // Decoded frames are written after the Done frames already delivered, Ch interleaved
        // samples each.
        const int64_t N = C.Dec.Read(Out + Done * Ch, Frames - Done);
        if (N > 0) {
            for (int64_t i = 0; i < N * Ch; ++i) {
                const int V = std::abs(int(Out[Done * Ch + i]));
                // Even-indexed samples within a frame count toward the left peak and odd ones
                // toward the right; e.g. with 6 channels samples 0, 2 and 4 go left, and mono
                // feeds only the left peak, copied to the right afterwards.
                if (Ch == 1 || (i % Ch) % 2 == 0)
                    PeakL = std::max(PeakL, V);
                else
                    PeakR = std::max(PeakR, V);
            }
            Done += N;
            // Position syncs whose byte lies from the old position up to but not including the new
            // one fire for this read.
            QueueSyncs(C, BASS_SYNC_POS, P0, C.Position(), false);
            continue;
        }
        // The end: position syncs at the very end, the end syncs, then loop or stop.
        QueueSyncs(C, BASS_SYNC_POS, P0, P0, true);
        QueueSyncs(C, BASS_SYNC_END, 0, 0, false);
        // Loops only for a stream with a nonzero length whose seek to frame 0 succeeds; otherwise
        // the channel stops, the while loop ends and fewer frames are returned.
        if ((C.Flags & BASS_SAMPLE_LOOP) && C.Dec.LengthFrames() > 0 && C.Dec.Seek(0)) continue;
        C.State = BASS_ACTIVE_STOPPED;
    }
    if (Ch == 1) PeakR = PeakL;
    // Levels reflect only this call's audio, so a call that delivered nothing sets them to zero.
    C.LevelL = PeakL;
    C.LevelR = PeakR;
    return Done;
}

// Advances non-decode channels on the no-sound device in real time every 5 ms, discarding their
// PCM so positions, levels and syncs move as if it were played.
void ClockThreadMain(Device* D) {
    Library& L = Lib();
    std::vector<ChannelPtr> Playing;
    while (!D->StopClock.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Playing.clear();
        {
            std::lock_guard Lock(L.M);
            // Candidates are copied under the library lock and each channel is locked afterwards,
            // so here no channel lock is taken while the library lock is held.
            for (auto& [H, C] : L.Channels)
                if (C->Device == kNoSound && !C->IsDecode()) Playing.push_back(C);
        }
        const auto Now = Clock::now();
        for (const ChannelPtr& C : Playing) {
            std::lock_guard Lock(C->M);
            if (C->State != BASS_ACTIVE_PLAYING) continue;
            const double Secs = std::chrono::duration<double>(Now - C->PlayStart).count();
            // Frames due are those the elapsed time calls for minus those already pulled; e.g. 0.5
            // s at 44100 Hz with 22000 pulled gives 50 due.
            const int64_t Due = int64_t(Secs * C->Dec.Rate()) - C->PlayedSinceStart;
            if (Due <= 0) continue;
            C->Scratch.resize(size_t(Due) * C->Dec.Channels());
            Pull(*C, C->Scratch.data(), Due);
            // Counts the full Due; if Pull stopped early the channel is no longer playing, and the
            // next BASS_ChannelPlay resets PlayStart and this count.
            C->PlayedSinceStart += Due;
        }
    }
}

// SDL's audio callback for the output device: mixes every playing non-decode channel of that
// device into Stream as 16-bit samples at the device rate and channel count.
void SdlCallback(void* UserData, Uint8* Stream, int Len) {
    Library& L = Lib();
    // The device index arrives as the userdata set in BASS_Init.
    const int Dev = int(reinterpret_cast<intptr_t>(UserData));
    int OutCh = 2;
    DWORD Freq = 44100;
    std::vector<ChannelPtr> Playing;
    {
        std::lock_guard Lock(L.M);
        OutCh = L.Devices[Dev].OutChannels;
        Freq = L.Devices[Dev].Freq;
        for (auto& [H, C] : L.Channels)
            if (C->Device == Dev && !C->IsDecode()) Playing.push_back(C);
    }
    // Len bytes hold Frames interleaved frames; e.g. 8192 bytes of stereo 16-bit give 2048 frames.
    const int Frames = Len / int(sizeof(int16_t)) / OutCh;
    // Sums in 32 bits so several loud channels can add past the 16-bit range before the final
    // clamp.
    std::vector<int32_t> Acc(size_t(Frames) * OutCh, 0);
    for (const ChannelPtr& CP : Playing) {
        Channel& C = *CP;
        std::lock_guard Lock(C.M);
        if (C.State != BASS_ACTIVE_PLAYING) continue;
        const int Ch = C.Dec.Channels();
        // The converter is built on first use after creation or ResetOutput; if it cannot be built
        // the channel is skipped for this callback and tried again next time.
        if (!C.OutSwr) {
            AVChannelLayout In{}, Out{};
            av_channel_layout_default(&In, Ch);
            av_channel_layout_default(&Out, OutCh);
            SwrContext* S = nullptr;
            if (swr_alloc_set_opts2(&S, &Out, AV_SAMPLE_FMT_S16, int(Freq), &In, AV_SAMPLE_FMT_S16,
                                    C.Dec.Rate(), 0, nullptr) < 0)
                continue;
            C.OutSwr.reset(S);
            if (swr_init(S) < 0) {
                C.OutSwr.reset();
                continue;
            }
        }
        const size_t Want = size_t(Frames) * OutCh;
        // Fills the FIFO until it holds one callback's worth of samples, or until the channel
        // stops, pulling kChunkFrames at a time.
        while (C.Fifo.size() - C.FifoPos < Want && C.State == BASS_ACTIVE_PLAYING) {
            C.Scratch.resize(size_t(kChunkFrames) * Ch);
            const int64_t N = Pull(C, C.Scratch.data(), kChunkFrames);
            // Asks the converter for an upper bound on the output frames N input frames can yield,
            // counting what it still buffers.
            const int Max = swr_get_out_samples(C.OutSwr.get(), int(N));
            if (Max <= 0) continue;
            // Already mixed samples are dropped only here, just before appending, so the buffer
            // does not grow without bound.
            if (C.FifoPos > 0) {
                C.Fifo.erase(C.Fifo.begin(), C.Fifo.begin() + C.FifoPos);
                C.FifoPos = 0;
            }
            const size_t Old = C.Fifo.size();
            C.Fifo.resize(Old + size_t(Max) * OutCh);
            uint8_t* Dst = reinterpret_cast<uint8_t*>(C.Fifo.data() + Old);
            const uint8_t* Src = reinterpret_cast<const uint8_t*>(C.Scratch.data());
            // A null input when N is 0 asks the converter to flush the samples it still buffers at
            // the channel's end.
            const int Got = swr_convert(C.OutSwr.get(), &Dst, Max, N > 0 ? &Src : nullptr, int(N));
            // Shrinks to what was actually produced; a negative result counts as zero.
            C.Fifo.resize(Old + size_t(std::max(Got, 0)) * OutCh);
        }
        // A channel that ran out mixes fewer samples, and the rest of its share stays silent.
        const size_t Have = std::min(Want, C.Fifo.size() - C.FifoPos);
        for (size_t i = 0; i < Have; ++i)
            Acc[i] += int32_t(std::lround(C.Fifo[C.FifoPos + i] * C.Volume));
        C.FifoPos += Have;
    }
    int16_t* Out = reinterpret_cast<int16_t*>(Stream);
    for (size_t i = 0; i < Acc.size(); ++i)
        Out[i] = int16_t(std::clamp<int32_t>(Acc[i], -32768, 32767));
}

// The device a call of this thread works on (-1 when none).
int CurrentDevice(Library& L) {
    int D = tDevice >= 0 ? tDevice : L.LastInitDevice;
    // An out-of-range or uninitialised choice yields -1, which callers report as BASS_ERROR_INIT.
    if (D < 0 || D >= kDeviceCount || !L.Devices[D].Inited) return -1;
    return D;
}

// Returns a shared reference, so the channel stays usable after the library lock is released even
// if it is freed meanwhile.
ChannelPtr Find(DWORD Handle) {
    Library& L = Lib();
    std::lock_guard Lock(L.M);
    auto It = L.Channels.find(Handle);
    return It == L.Channels.end() ? nullptr : It->second;
}

} // namespace

// ---- Devices ----

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void*, const void*) {
    // -1 selects the default output device.
    if (device == -1) device = kDefaultOutput;
    if (device < 0 || device >= kDeviceCount) return Fail(BASS_ERROR_DEVICE, FALSE);
    Library& L = Lib();
    std::unique_lock Lock(L.M);
    Device& D = L.Devices[device];
    if (D.Inited) return Fail(BASS_ERROR_ALREADY, FALSE);
    // A frequency of 0 means 44100, and BASS_DEVICE_MONO mixes to one channel.
    D.Freq = freq ? freq : 44100;
    D.OutChannels = (flags & BASS_DEVICE_MONO) ? 1 : 2;
    D.Started = true;
    // The no-sound device needs no SDL; its clock thread starts now and runs until BASS_Free.
    if (device == kNoSound) {
        D.StopClock = false;
        D.ClockThread = std::thread(ClockThreadMain, &D);
    } else {
        // Keeps SDL from installing its own signal handlers, leaving them to the host program.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Fail(BASS_ERROR_DEVICE, FALSE);
        SDL_AudioSpec Want{}, Have{};
        Want.freq = int(D.Freq);
        Want.format = AUDIO_S16SYS;
        Want.channels = Uint8(D.OutChannels);
        Want.samples = 2048; // about 46 ms a period
        Want.callback = SdlCallback;
        Want.userdata = reinterpret_cast<void*>(intptr_t(device));
        // With no allowed changes SDL converts to the requested format, so SdlCallback can mix in
        // that format; Have is not read.
        D.Sdl = SDL_OpenAudioDevice(nullptr, 0, &Want, &Have, 0);
        if (D.Sdl == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return Fail(BASS_ERROR_DEVICE, FALSE);
        }
        // Unpauses the device so SDL starts calling SdlCallback.
        SDL_PauseAudioDevice(D.Sdl, 0);
    }
    D.Inited = true;
    // The newly initialised device becomes both the fallback and this thread's current device.
    L.LastInitDevice = device;
    tDevice = device;
    return Ok();
}

BOOL BASS_Free() {
    Library& L = Lib();
    std::unique_lock Lock(L.M);
    // Works on the calling thread's current device: its channels leave the map and its output
    // thread is stopped.
    const int Dev = CurrentDevice(L);
    if (Dev < 0) return Fail(BASS_ERROR_INIT, FALSE);
    Device& D = L.Devices[Dev];
    D.Inited = false;
    // Removed channels are held here until the output threads are stopped, so their last
    // references are released after that.
    std::vector<ChannelPtr> Freed;
    for (auto It = L.Channels.begin(); It != L.Channels.end();) {
        if (It->second->Device == Dev) {
            Freed.push_back(It->second);
            It = L.Channels.erase(It);
        } else {
            ++It;
        }
    }
    // If this was the fallback device, the highest-numbered device still initialised becomes the
    // fallback.
    if (L.LastInitDevice == Dev) {
        L.LastInitDevice = -1;
        for (int i = 0; i < kDeviceCount; ++i)
            if (L.Devices[i].Inited) L.LastInitDevice = i;
    }
    const SDL_AudioDeviceID Sdl = D.Sdl;
    D.Sdl = 0;
    std::thread Clock = std::move(D.ClockThread);
    D.StopClock = true;
    // The output threads take the lock, so they are stopped without it.
    Lock.unlock();
    // Joining waits for the clock loop to see StopClock after its current sleep and pass.
    if (Clock.joinable()) Clock.join();
    if (Sdl) {
        // Paired with the SDL_InitSubSystem call made when this output device was initialised.
        SDL_CloseAudioDevice(Sdl);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    Freed.clear();
    return Ok();
}

BOOL BASS_SetDevice(DWORD device) {
    Library& L = Lib();
    std::lock_guard Lock(L.M);
    // Casting to int turns huge DWORD values negative, so they are refused too.
    if (int(device) < 0 || int(device) >= kDeviceCount) return Fail(BASS_ERROR_DEVICE, FALSE);
    if (!L.Devices[device].Inited) return Fail(BASS_ERROR_INIT, FALSE);
    // Only this thread's choice changes; other threads keep theirs or the fallback.
    tDevice = int(device);
    return Ok();
}

DWORD BASS_GetDevice() {
    Library& L = Lib();
    std::lock_guard Lock(L.M);
    const int D = CurrentDevice(L);
    if (D < 0) return Fail(BASS_ERROR_INIT, DWORD(-1));
    tError = BASS_OK;
    return DWORD(D);
}

BOOL BASS_Stop() {
    Library& L = Lib();
    std::lock_guard Lock(L.M);
    const int D = CurrentDevice(L);
    if (D < 0) return Fail(BASS_ERROR_INIT, FALSE);
    // Marks the device stopped so BASS_ChannelPlay refuses until BASS_Start, then stops each
    // channel on it and drops its unmixed output.
    L.Devices[D].Started = false;
    for (auto& [H, C] : L.Channels) {
        if (C->Device != D || C->IsDecode()) continue;
        std::lock_guard CL(C->M);
        C->State = BASS_ACTIVE_STOPPED;
        C->ResetOutput();
    }
    return Ok();
}

BOOL BASS_Start() {
    Library& L = Lib();
    std::lock_guard Lock(L.M);
    const int D = CurrentDevice(L);
    if (D < 0) return Fail(BASS_ERROR_INIT, FALSE);
    // Only lifts the BASS_ChannelPlay refusal; channels stopped by BASS_Stop stay stopped.
    L.Devices[D].Started = true;
    return Ok();
}

int BASS_ErrorGetCode() {
    return tError;
}

// ---- Plug-ins ----

HPLUGIN BASS_PluginLoad(const char* file, DWORD) {
    // Any non-empty path is accepted without being opened; the handle only records that it was
    // loaded.
    if (!file || !*file) return Fail(BASS_ERROR_FILEOPEN, HPLUGIN(0));
    Library& L = Lib();
    std::lock_guard Lock(L.M);
    const HPLUGIN H = ++L.NextHandle;
    L.Plugins.insert(H);
    tError = BASS_OK;
    return H;
}

BOOL BASS_PluginFree(HPLUGIN handle) {
    Library& L = Lib();
    std::lock_guard Lock(L.M);
    // Handle 0 frees every recorded plug-in.
    if (handle == 0) {
        L.Plugins.clear();
        return Ok();
    }
    if (!L.Plugins.erase(handle)) return Fail(BASS_ERROR_HANDLE, FALSE);
    return Ok();
}

// ---- Streams ----

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    // Only plain file paths are supported: memory streams and offset or length ranges are refused.
    if (mem || offset || length) return Fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    Library& L = Lib();
    int Dev;
    {
        // The device is read once under the lock, and the file is then opened without it so other
        // calls are not held up meanwhile.
        std::lock_guard Lock(L.M);
        Dev = CurrentDevice(L);
    }
    if (Dev < 0) return Fail(BASS_ERROR_INIT, HSTREAM(0));
    auto C = std::make_shared<Channel>();
    const int Rc = C->Dec.Open(static_cast<const char*>(file), (flags & BASS_SAMPLE_MONO) != 0,
                               (flags & BASS_STREAM_PRESCAN) != 0);
    // A nonzero result from Open is a BASS error code and is passed on as is.
    if (Rc != 0) return Fail(Rc, HSTREAM(0));
    C->Device = Dev;
    C->Flags = flags & (BASS_SAMPLE_MONO | BASS_SAMPLE_LOOP | BASS_STREAM_PRESCAN | BASS_STREAM_DECODE);
    C->BlockAlign = 2 * C->Dec.Channels();
    // Decode channels count as playing from the start; they are read only through
    // BASS_ChannelGetData.
    if (C->IsDecode()) C->State = BASS_ACTIVE_PLAYING;
    std::lock_guard Lock(L.M);
    // Rechecked because the device may have been freed while the file was opening; the
    // unregistered channel is then discarded.
    if (!L.Devices[Dev].Inited) return Fail(BASS_ERROR_INIT, HSTREAM(0));
    // The handle is assigned and registered under the same lock.
    C->Handle = ++L.NextHandle;
    L.Channels[C->Handle] = C;
    tError = BASS_OK;
    return C->Handle;
}

BOOL BASS_StreamFree(HSTREAM handle) {
    ChannelPtr Freed;
    {
        Library& L = Lib();
        std::lock_guard Lock(L.M);
        auto It = L.Channels.find(handle);
        if (It == L.Channels.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
        Freed = It->second;
        // Removed from the map first, so output threads and the sync thread stop finding it; a
        // thread already holding it sees it stopped.
        L.Channels.erase(It);
    }
    {
        std::lock_guard Lock(Freed->M);
        Freed->State = BASS_ACTIVE_STOPPED;
        // Clearing the syncs makes the sync thread skip firings for this channel that were already
        // queued.
        Freed->Syncs.clear();
    }
    return Ok();
}

// ---- Channels ----

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, HSYNC(0));
    const DWORD Kind = type & 0xFFFF;
    // Only position and end syncs are supported, and a callback is required.
    if ((Kind != BASS_SYNC_POS && Kind != BASS_SYNC_END) || !proc) return Fail(BASS_ERROR_ILLTYPE, HSYNC(0));
    HSYNC H;
    {
        Library& L = Lib();
        std::lock_guard Lock(L.M);
        // The handle comes from the shared counter under the library lock, released before the
        // channel lock is taken.
        H = ++L.NextHandle;
    }
    std::lock_guard Lock(C->M);
    // Position syncs are rounded down to a frame boundary; e.g. with BlockAlign 4, byte 4003
    // becomes 4000, which the frame-aligned positions Pull compares against can reach.
    if (Kind == BASS_SYNC_POS) param -= param % C->BlockAlign;
    C->Syncs.push_back({H, type, param, proc, user});
    tError = BASS_OK;
    return H;
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, FALSE);
    std::lock_guard Lock(C->M);
    auto It = std::find_if(C->Syncs.begin(), C->Syncs.end(), [&](const Sync& S) { return S.Handle == sync; });
    if (It == C->Syncs.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
    // A firing already queued is then skipped, unless the sync thread has already checked it.
    C->Syncs.erase(It);
    return Ok();
}

BOOL BASS_ChannelUpdate(DWORD handle, DWORD) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (C->IsDecode()) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
    return Ok(); // decoding happens as the output asks for data
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    Library& L = Lib();
    ChannelPtr C;
    {
        std::lock_guard Lock(L.M);
        auto It = L.Channels.find(handle);
        if (It == L.Channels.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
        C = It->second;
        if (C->IsDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
        // Refused while the channel's device is stopped through BASS_Stop.
        if (!L.Devices[C->Device].Started) return Fail(BASS_ERROR_START, FALSE);
    }
    std::lock_guard Lock(C->M);
    // Restart rewinds to frame 0 and drops converted output; without it a paused or stopped
    // channel resumes where it was.
    if (restart) {
        C->Dec.Seek(0);
        C->ResetOutput();
    }
    // PlayStart and the frame count reset only when play begins, so calling play on a playing
    // channel does not make the no-sound clock skip or repeat.
    if (C->State != BASS_ACTIVE_PLAYING) {
        C->State = BASS_ACTIVE_PLAYING;
        C->PlayStart = Clock::now();
        C->PlayedSinceStart = 0;
    }
    return Ok();
}

BOOL BASS_ChannelPause(DWORD handle) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (C->IsDecode()) return Fail(BASS_ERROR_DECODE, FALSE);
    std::lock_guard Lock(C->M);
    if (C->State != BASS_ACTIVE_PLAYING) return Fail(BASS_ERROR_NOPLAY, FALSE);
    // Paused channels keep their position and FIFO; both output threads skip them until played
    // again.
    C->State = BASS_ACTIVE_PAUSED;
    return Ok();
}

BOOL BASS_ChannelStop(DWORD handle) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, FALSE);
    std::lock_guard Lock(C->M);
    // Decode channels are left untouched, and the call still succeeds.
    if (!C->IsDecode()) {
        C->State = BASS_ACTIVE_STOPPED;
        C->ResetOutput();
        // Stopped channels report zero level.
        C->LevelL = C->LevelR = 0;
    }
    return Ok();
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, BASS_ACTIVE_STOPPED);
    std::lock_guard Lock(C->M);
    tError = BASS_OK;
    // A decode channel is active while its decoder position is short of its length.
    if (C->IsDecode())
        return C->Dec.PositionFrames() < C->Dec.LengthFrames() ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
    return C->State;
}

DWORD BASS_ChannelFlags(DWORD handle, DWORD flags, DWORD mask) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, DWORD(-1));
    std::lock_guard Lock(C->M);
    mask &= BASS_SAMPLE_LOOP; // the only flag that can change on a live channel
    C->Flags = (C->Flags & ~mask) | (flags & mask);
    tError = BASS_OK;
    // Returns the whole flag set after the change.
    return C->Flags;
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (attrib != BASS_ATTRIB_VOL) return Fail(BASS_ERROR_ILLTYPE, FALSE);
    std::lock_guard Lock(C->M);
    // Negative volumes become 0; values above 1 amplify and rely on the mixer's clamp.
    C->Volume = std::max(0.0f, value);
    return Ok();
}

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attrib, float* value) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (attrib != BASS_ATTRIB_VOL || !value) return Fail(BASS_ERROR_ILLTYPE, FALSE);
    std::lock_guard Lock(C->M);
    *value = C->Volume;
    return Ok();
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, QWORD(-1));
    // Only byte positions are supported.
    if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
    std::lock_guard Lock(C->M);
    tError = BASS_OK;
    return C->Length();
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, QWORD(-1));
    if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, QWORD(-1));
    std::lock_guard Lock(C->M);
    tError = BASS_OK;
    return C->Position();
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos, DWORD mode) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (mode != BASS_POS_BYTE) return Fail(BASS_ERROR_NOTAVAIL, FALSE);
    std::lock_guard Lock(C->M);
    // Positions past the end are refused; the end itself is allowed.
    if (pos > C->Length()) return Fail(BASS_ERROR_POSITION, FALSE);
    // Bytes are cut down to whole frames; e.g. 4003 with BlockAlign 4 seeks to frame 1000.
    if (!C->Dec.Seek(int64_t(pos / QWORD(C->BlockAlign)))) return Fail(BASS_ERROR_POSITION, FALSE);
    // Drops the FIFO so the output does not keep playing audio converted from the old position.
    C->ResetOutput();
    return Ok();
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, -1.0);
    tError = BASS_OK;
    // Rounds down to whole frames before dividing; e.g. 176400 bytes of 44100 Hz stereo is 44100
    // frames, 1.0 s.
    return double(pos / QWORD(C->BlockAlign)) / C->Dec.Rate();
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double pos) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, QWORD(-1));
    tError = BASS_OK;
    // A negative time gives a negative (so refused) position, as a 64-bit two's complement.
    const int64_t Frames = int64_t(std::floor(pos * C->Dec.Rate() + 1e-6));
    return QWORD(Frames * C->BlockAlign);
}

DWORD BASS_ChannelGetLevel(DWORD handle) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, DWORD(-1));
    if (C->IsDecode()) return Fail(BASS_ERROR_NOTAVAIL, DWORD(-1));
    std::lock_guard Lock(C->M);
    if (C->State != BASS_ACTIVE_PLAYING) return Fail(BASS_ERROR_NOPLAY, DWORD(-1));
    tError = BASS_OK;
    // Left peak in the low word and right in the high word; e.g. 1000 and 2000 give 0x07D003E8.
    return DWORD(C->LevelL) | (DWORD(C->LevelR) << 16);
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, DWORD(-1));
    if (!C->IsDecode()) return Fail(BASS_ERROR_NOTAVAIL, DWORD(-1));
    if (!buffer || (length & 0xF0000000u)) return Fail(BASS_ERROR_ILLPARAM, DWORD(-1));
    std::lock_guard Lock(C->M);
    // The byte length is cut down to whole frames; e.g. 4099 bytes of stereo give 1024 frames,
    // 4096 bytes.
    const int64_t Frames = int64_t(length) / C->BlockAlign;
    if (Frames == 0) {
        tError = BASS_OK;
        return 0;
    }
    const int64_t Got = C->Dec.Read(static_cast<int16_t*>(buffer), Frames);
    // The end of the stream or a failed read is reported as BASS_ERROR_ENDED.
    if (Got <= 0) return Fail(BASS_ERROR_ENDED, DWORD(-1));
    tError = BASS_OK;
    // Returns the bytes actually read, which can be fewer than length.
    return DWORD(Got * C->BlockAlign);
}

DWORD BASS_ChannelGetDevice(DWORD handle) {
    ChannelPtr C = Find(handle);
    if (!C) return Fail(BASS_ERROR_HANDLE, DWORD(-1));
    tError = BASS_OK;
    return C->IsDecode() ? BASS_NODEVICE : DWORD(C->Device);
}
