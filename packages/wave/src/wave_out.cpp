/*
 * wave_out.cpp --
 *
 *	The process's one wave output device and its one playback buffer, the
 *	built-in null sink, the choice of device at open, and the playback
 *	commands.
 *
 *	States: closed -> open -> (prepared -> queued -> done)* -> closed.
 *	Opening while open answers 2, every other call while closed 3. The
 *	buffer keeps a reference on the samples it was prepared over, so the
 *	script may free the AudioBuffer before playback ends without the device
 *	reading freed memory; the reference goes at the next prepare or at the
 *	close.
 */
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kiv/cmd.h"
#include "kiv/wave.h"
#include "wave_internal.h"

using namespace kiv;

bool kiv::wave::FormatPlayable(const KivWaveFormat *f) {
    bool pcm = f->formatTag == 1 && (f->bitsPerSample == 8 || f->bitsPerSample == 16);
    bool g711 = (f->formatTag == 6 || f->formatTag == 7) && f->bitsPerSample == 8;
    if (!pcm && !g711)
        return false;
    if (f->channels < 1 || f->channels > 8 || f->samplesPerSec < 1 || f->samplesPerSec > 384000)
        return false;
    int64_t align = static_cast<int64_t>(f->channels) * f->bitsPerSample / 8;
    return f->blockAlign == align && f->avgBytesPerSec == align * f->samplesPerSec;
}

namespace {

/* ---- The null sink ------------------------------------------------------------------ */

/* The null sink takes every format a real device could play. */
int NullOpen(void *, const KivWaveFormat *f) { return kiv::wave::FormatPlayable(f) ? 0 : 1; }

/* The sink reads every byte once (a checksum nobody looks at) and is done at once. */
volatile uint32_t nullSinkChecksum;

int NullWrite(void *, KivWaveBuffer *b) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < b->length; i++)
        sum = sum * 31 + b->data[i];
    nullSinkChecksum = sum;
    b->flags = (b->flags & ~KIV_WHDR_INQUEUE) | KIV_WHDR_DONE;
    return 0;
}

void NullPoll(void *, KivWaveBuffer *) {}
int NullClose(void *) { return 0; }

const KivWaveDevice nullSink = {NullOpen, NullWrite, NullPoll, NullClose, nullptr};

/* ---- Module state ------------------------------------------------------------------- */

struct WaveOut {
    const KivWaveDevice *installed = nullptr; /* used by the next open; NULL: chosen then */
    const KivWaveDevice *device = nullptr;    /* the open device, NULL while closed */
    KivWaveBuffer buffer = {};                /* zero at load */
    KivBlock *samples = nullptr;              /* reference on the prepared samples' memory */
    int64_t preparedBytes = 0;                /* bytes the prepared samples span */
};

WaveOut state;

bool Playing() {
    if (state.device && (state.buffer.flags & KIV_WHDR_INQUEUE))
        state.device->poll(state.device->context, &state.buffer);
    return (state.buffer.flags & KIV_WHDR_INQUEUE) && !(state.buffer.flags & KIV_WHDR_DONE);
}

/* Lets go of the prepared buffer (harmless when none is prepared). */
void Unprepare() {
    state.buffer.flags &= ~KIV_WHDR_PREPARED;
    KivBlockDrop(state.samples);
    state.samples = nullptr;
    state.preparedBytes = 0;
}

/*
 * Opens the device the environment asks for (KIV_WAVE_DEVICE): "null" the
 * null sink; "alsa" or "alsa:PCM" ALSA's default or named PCM, refused when
 * it does not open; unset or empty, ALSA's default PCM when it opens and
 * the null sink otherwise. Any other value is a request that cannot be
 * met. Answers the open device, or NULL.
 */
const KivWaveDevice *OpenChosenDevice(const KivWaveFormat *f) {
    const char *env = std::getenv("KIV_WAVE_DEVICE");
    std::string request = env ? env : "";
    auto tryOpen = [f](const KivWaveDevice *d) -> const KivWaveDevice * {
        return d && d->open(d->context, f) == 0 ? d : nullptr;
    };
    if (request == "null")
        return tryOpen(&nullSink);
    if (request == "alsa")
        return tryOpen(kiv::wave::AlsaDevice("default"));
    if (request.rfind("alsa:", 0) == 0 && request.size() > 5)
        return tryOpen(kiv::wave::AlsaDevice(request.substr(5)));
    if (!request.empty())
        return nullptr;
    if (const KivWaveDevice *d = tryOpen(kiv::wave::AlsaDevice("default")))
        return d;
    return tryOpen(&nullSink);
}

} // namespace

int KivWaveSetDevice(const KivWaveDevice *device) {
    if (state.device)
        return -1;
    state.installed = device;
    return 0;
}

int WaveOutOpen(WaveHdr *hdr) {
    if (state.device)
        return KIV_WAVE_ALREADY_OPEN;
    KivWaveFormat f = {hdr->format,      hdr->numOfChan,  hdr->samplesPerSec,
                       hdr->bytesPerSec, hdr->blockAlign, hdr->bitsPerSample};
    const KivWaveDevice *d = state.installed;
    if (d) {
        if (d->open(d->context, &f) != 0)
            return KIV_WAVE_REFUSED;
    } else if (!(d = OpenChosenDevice(&f))) {
        return KIV_WAVE_REFUSED;
    }
    state.device = d;
    return KIV_WAVE_OK;
}

int WaveOutClose(void) {
    if (!state.device)
        return KIV_WAVE_NOT_OPEN;
    if (Playing())
        return KIV_WAVE_REFUSED;
    if (state.device->close(state.device->context) != 0)
        return KIV_WAVE_REFUSED;
    Unprepare();
    state.device = nullptr;
    return KIV_WAVE_OK;
}

int WaveAudioPrepPlay(AudioBuffer *audio) {
    if (!state.device)
        return KIV_WAVE_NOT_OPEN;
    /* Re-pointing a buffer the device is still reading would be a use of freed memory. */
    if (Playing())
        return KIV_WAVE_REFUSED;
    Unprepare();
    /* The bytes reachable from the first sample: to the end of its memory block. */
    int64_t bytes = audio->length > 0 ? audio->length : 0;
    if (audio->block && audio->firstSample) {
        uintptr_t end = reinterpret_cast<uintptr_t>(audio->block->data) + audio->block->size;
        uintptr_t at = reinterpret_cast<uintptr_t>(audio->firstSample);
        bytes = at <= end ? static_cast<int64_t>(end - at) : 0;
    }
    if (!audio->firstSample)
        bytes = 0;
    state.samples = KivBlockRetain(audio->block);
    state.preparedBytes = bytes < INT32_MAX ? bytes : INT32_MAX;
    state.buffer.data = audio->firstSample;
    state.buffer.length = static_cast<int32_t>(audio->length < state.preparedBytes
                                                   ? (audio->length > 0 ? audio->length : 0)
                                                   : state.preparedBytes);
    state.buffer.flags = KIV_WHDR_PREPARED;
    state.buffer.loops = 0;
    return KIV_WAVE_OK;
}

int WaveAudioPlay(int length) {
    if (!state.device)
        return KIV_WAVE_NOT_OPEN;
    if (!(state.buffer.flags & KIV_WHDR_PREPARED) || Playing())
        return KIV_WAVE_REFUSED;
    if (length < 0 || length > state.preparedBytes)
        return KIV_WAVE_BAD_LENGTH;
    state.buffer.length = length;
    state.buffer.flags = (state.buffer.flags & ~KIV_WHDR_DONE) | KIV_WHDR_INQUEUE;
    if (state.device->write(state.device->context, &state.buffer) != 0) {
        state.buffer.flags &= ~KIV_WHDR_INQUEUE;
        return KIV_WAVE_REFUSED;
    }
    return KIV_WAVE_OK;
}

int WaveOutDone(void) {
    if (!state.device)
        return 1;
    Playing();
    return (state.buffer.flags & KIV_WHDR_DONE) ? 1 : 0;
}

/* ---- Commands ------------------------------------------------------------------------ */

/* wave_out_open wavehdr */
int WaveOutOpenCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    WaveHdr *hdr;
    if (!c.usage("wavehdr") || !c.handle(hdr, "%s: no such wave header %s"))
        return TCL_ERROR;
    switch (WaveOutOpen(hdr)) {
    case KIV_WAVE_REFUSED:
        return c.errorCode("DEVICE", "%s: error initializing wave output device", c.name());
    case KIV_WAVE_ALREADY_OPEN:
        return c.errorCode("DEVICE", "%s: wave output device already open", c.name());
    }
    return c.ok();
}

/* wave_out_close */
int WaveOutCloseCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    switch (WaveOutClose()) {
    case KIV_WAVE_REFUSED:
        return c.errorCode("DEVICE", "%s: unable to close wave audio device", c.name());
    case KIV_WAVE_NOT_OPEN:
        return c.errorCode("DEVICE", "%s: wave audio device not open", c.name());
    }
    return c.ok();
}

/* wave_audio_prep_play audio_buf */
int WaveAudioPrepPlayCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    AudioBuffer *audio;
    if (!c.usage("<audio_buf>") || !c.handle(audio, "%.0sno such audio %s\n"))
        return TCL_ERROR;
    switch (WaveAudioPrepPlay(audio)) {
    case KIV_WAVE_NOT_OPEN:
        return c.errorCode("DEVICE", "%s: wave audio device not open", c.name());
    case KIV_WAVE_REFUSED:
        return c.errorCode("DEVICE", "%s: audio preparation unsuccessful\n", c.name());
    }
    return c.ok();
}

/* wave_audio_play length: queues length bytes of the prepared buffer. */
int WaveAudioPlayCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int length;
    if (!c.usage("<length>") || !c.integer(length))
        return TCL_ERROR;
    switch (WaveAudioPlay(length)) {
    case KIV_WAVE_NOT_OPEN:
        return c.errorCode("DEVICE", "%s: wave audio device not open", c.name());
    case KIV_WAVE_REFUSED:
        return c.errorCode("DEVICE", "%s: unable to write to wave audio device", c.name());
    case KIV_WAVE_BAD_LENGTH:
        return c.error("%s: length %d is outside the prepared buffer (%lld bytes)", c.name(),
                       length, static_cast<long long>(state.preparedBytes));
    }
    return c.ok();
}

/* wave_out_done: 1 when nothing is playing. */
int WaveOutDoneCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    return c.resultf("%d", WaveOutDone());
}
