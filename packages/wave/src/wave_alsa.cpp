/*
 * wave_alsa.cpp --
 *
 *	The wave output device on ALSA. libasound is opened with dlopen at the
 *	first use, so the package loads and works (with the null sink) on a
 *	machine without it.
 *
 *	Playback is asynchronous, as the device layer promises: a feeder thread
 *	owns the PCM while a buffer is queued and writes its frames as the
 *	device takes them, so the sound plays to its end whether or not the
 *	script polls. The buffer is reported done once its last frame is in
 *	the device's ring buffer: the samples are no longer needed and the
 *	next buffer follows without a gap. The ring buffer holds about
 *	kLatencyMicros of sound, which is how much may still be heard after
 *	done; closing plays that tail out (drain) before it closes.
 *
 *	The interpreter thread and the feeder share only the job below, under
 *	one mutex; the KivWaveBuffer is touched by the interpreter thread
 *	alone (in poll).
 */
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "kiv/wave.h"
#include "wave_internal.h"

#if __has_include(<alsa/asoundlib.h>)
#include <alsa/asoundlib.h>
#define KIV_HAVE_ALSA_HEADERS 1
#endif

namespace kiv::wave {

#ifndef KIV_HAVE_ALSA_HEADERS

bool AlsaLibraryPresent() { return false; }
const KivWaveDevice *AlsaDevice(const std::string &) { return nullptr; }

#else

namespace {

/* Sound queued in the device beyond the frame being written, in microseconds. */
constexpr unsigned kLatencyMicros = 100000;
/* How long the feeder waits for room before it looks at its stop flag again. */
constexpr int kWaitMillis = 50;

/* The entry points of libasound that playback uses. */
struct AlsaApi {
    decltype(&snd_pcm_open) open;
    decltype(&snd_pcm_set_params) setParams;
    decltype(&snd_pcm_writei) writei;
    decltype(&snd_pcm_wait) wait;
    decltype(&snd_pcm_recover) recover;
    decltype(&snd_pcm_drain) drain;
    decltype(&snd_pcm_close) close;
    decltype(&snd_pcm_nonblock) nonblock;
    decltype(&snd_lib_error_set_handler) setErrorHandler;
    bool loaded = false;
};

/* ALSA's own diagnostics are not the toolkit's: a refusal is reported by the command. */
void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

/* libasound, loaded once; NULL when the library or one of its functions is missing. */
const AlsaApi *Api() {
    static AlsaApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        bool ok = true;
        auto bind = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            ok = ok && fn != nullptr;
        };
        bind(api.open, "snd_pcm_open");
        bind(api.setParams, "snd_pcm_set_params");
        bind(api.writei, "snd_pcm_writei");
        bind(api.wait, "snd_pcm_wait");
        bind(api.recover, "snd_pcm_recover");
        bind(api.drain, "snd_pcm_drain");
        bind(api.close, "snd_pcm_close");
        bind(api.nonblock, "snd_pcm_nonblock");
        bind(api.setErrorHandler, "snd_lib_error_set_handler");
        if (!ok) {
            dlclose(lib);
            return;
        }
        api.setErrorHandler(QuietAlsa);
        api.loaded = true;
    });
    return api.loaded ? &api : nullptr;
}

/* The open PCM, its feeder thread and the one job it plays. */
struct AlsaOut {
    std::string pcmName;
    snd_pcm_t *pcm = nullptr;
    int frameBytes = 1;
    std::thread feeder;
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;             /* under lock: the feeder ends */
    const uint8_t *data = nullptr; /* under lock: the queued job, NULL when none */
    int64_t frames = 0;
    bool failed = false; /* under lock: the device gave up on the job */
    std::atomic<bool> jobDone{true};
};

AlsaOut out;

/* Writes one job's frames, waiting for room; answers false when the device failed. */
bool PlayFrames(const AlsaApi *api, const uint8_t *data, int64_t frames) {
    int64_t at = 0;
    while (at < frames) {
        {
            std::lock_guard<std::mutex> g(out.lock);
            if (out.stop)
                return true;
        }
        snd_pcm_sframes_t n = api->writei(out.pcm, data + at * out.frameBytes,
                                          static_cast<snd_pcm_uframes_t>(frames - at));
        if (n == -EAGAIN) {
            api->wait(out.pcm, kWaitMillis);
            continue;
        }
        if (n < 0) {
            /* An underrun (the script queued the next buffer late) or a suspend. */
            if (api->recover(out.pcm, static_cast<int>(n), 1) < 0)
                return false;
            continue;
        }
        at += n;
    }
    return true;
}

void Feed() {
    const AlsaApi *api = Api();
    for (;;) {
        const uint8_t *data;
        int64_t frames;
        {
            std::unique_lock<std::mutex> g(out.lock);
            out.wake.wait(g, [] { return out.stop || out.data != nullptr; });
            if (out.stop)
                return;
            data = out.data;
            frames = out.frames;
        }
        bool ok = PlayFrames(api, data, frames);
        {
            std::lock_guard<std::mutex> g(out.lock);
            out.data = nullptr;
            out.failed = !ok;
        }
        out.jobDone.store(true, std::memory_order_release);
    }
}

int AlsaOpen(void *, const KivWaveFormat *f) {
    const AlsaApi *api = Api();
    if (!api || !FormatPlayable(f))
        return 1;
    snd_pcm_format_t format;
    switch (f->formatTag) {
    case 6: format = SND_PCM_FORMAT_A_LAW; break;
    case 7: format = SND_PCM_FORMAT_MU_LAW; break;
    default: format = f->bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE; break;
    }
    snd_pcm_t *pcm = nullptr;
    if (api->open(&pcm, out.pcmName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return 1;
    if (api->setParams(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED,
                       static_cast<unsigned>(f->channels), static_cast<unsigned>(f->samplesPerSec),
                       1, kLatencyMicros) < 0) {
        api->close(pcm);
        return 1;
    }
    out.pcm = pcm;
    out.frameBytes = f->blockAlign;
    out.stop = false;
    out.data = nullptr;
    out.failed = false;
    out.jobDone.store(true);
    out.feeder = std::thread(Feed);
    return 0;
}

int AlsaWrite(void *, KivWaveBuffer *b) {
    std::lock_guard<std::mutex> g(out.lock);
    if (out.data || out.failed)
        return 1;
    /* A partial frame at the end is not played. */
    int64_t frames = b->length / out.frameBytes;
    if (frames == 0) {
        b->flags = (b->flags & ~KIV_WHDR_INQUEUE) | KIV_WHDR_DONE;
        return 0;
    }
    out.jobDone.store(false);
    out.data = b->data;
    out.frames = frames;
    out.wake.notify_one();
    return 0;
}

void AlsaPoll(void *, KivWaveBuffer *b) {
    if (out.jobDone.load(std::memory_order_acquire))
        b->flags = (b->flags & ~KIV_WHDR_INQUEUE) | KIV_WHDR_DONE;
}

int AlsaClose(void *) {
    const AlsaApi *api = Api();
    {
        std::lock_guard<std::mutex> g(out.lock);
        out.stop = true;
    }
    out.wake.notify_one();
    out.feeder.join();
    /* Plays out what the ring buffer still holds (at most about the latency). */
    api->nonblock(out.pcm, 0);
    api->drain(out.pcm);
    api->close(out.pcm);
    out.pcm = nullptr;
    return 0;
}

const KivWaveDevice alsaDevice = {AlsaOpen, AlsaWrite, AlsaPoll, AlsaClose, nullptr};

} // namespace

bool AlsaLibraryPresent() { return Api() != nullptr; }

const KivWaveDevice *AlsaDevice(const std::string &pcmName) {
    if (!Api())
        return nullptr;
    out.pcmName = pcmName;
    return &alsaDevice;
}

#endif

} // namespace kiv::wave
