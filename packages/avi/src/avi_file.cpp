/*
 * avi_file.cpp --
 *
 *	Files, streams and frames: the C functions of the package over the
 *	RIFF layer (avi_riff.h) and the codecs (avi_codec.h).
 *
 *	Lifetimes. A file record owns a reference on its container; each
 *	stream opened or created on it holds another, so a stream used after
 *	its file was closed still reads valid memory (reads go on; writes to a
 *	created file that has been closed give AVIERR_READONLY). A frame
 *	decoder still open when its stream is closed is closed with it.
 */
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "avi_codec.h"
#include "avi_riff.h"
#include "kiv/avi.h"
#include "kiv/block.h"
#include "kiv/wave_format.h"

using namespace kiv::avi;

namespace {

// State shared by a file and its streams. AviFileOpen sets source and fills container,
// AviFileCreate sets writer; the pointer left null tells the other functions which kind of file
// they have.
struct Container_ {
    std::unique_ptr<Source> source;
    Container container;
    std::unique_ptr<Writer> writer;
};

// The public AviFile is a plain C record allocated with calloc, so the shared reference lives in
// this C++ object behind its file pointer.
struct FileObj {
    std::shared_ptr<Container_> c;
};

// Private half of an AviStream. index picks the stream in container.streams when opened and in the
// writer when created; created says which.
struct StreamObj {
    std::shared_ptr<Container_> c;
    int index = 0;
    bool created = false;
    VideoCodec codec = VideoCodec::None;
    bool topDown = false;
    /* Audio of opened streams. */
    int formatTag = 0, channels = 0, bits = 0, blockAlign = 0, rate = 0;
};

// Neither helper tests for null, so callers must pass a live record.
StreamObj *Obj(AviStream *s) { return static_cast<StreamObj *>(s->stream); }
Container_ *Cont(AviFile *f) { return static_cast<FileObj *>(f->file)->c.get(); }

/* Length of an opened stream: dwLength, or the index's count when dwLength is 0 or claims more
 * than the file holds (a file never closed, or cut short). */
int32_t StreamLength(uint64_t declared, uint64_t available) {
    // With 300 available, a declared length of 200 gives 200, while 500 or 0 gives 300.
    uint64_t n = declared == 0 || declared > available ? available : declared;
    return int32_t(std::min<uint64_t>(n, INT32_MAX));
}

/* Bytes of audio memory from firstSample to the end of the buffer's block. */
uint64_t AudioBytes(const AudioBuffer *a, int width) {
    if (!a->firstSample || a->length <= 0)
        return 0;
    // With a block, the real bounds decide and length is not consulted. A firstSample at the very
    // end gives 0 bytes, one outside the block too.
    if (a->block) {
        const uint8_t *begin = a->block->data, *end = begin + a->block->size;
        if (a->firstSample < begin || a->firstSample > end)
            return 0;
        return uint64_t(end - a->firstSample);
    }
    // Without a block there is no bound to check, so length is taken at its word as a count of
    // samples of width bytes.
    return uint64_t(a->length) * uint64_t(width);
}

const AviCodecInfoRec kCodecs[] = {
    {1, 0, 1, "PCM", "PCM audio: 8 or 16 bits, any channel count"},
    {FourCC("MJPG"), 1, 1, "MJPG", "Motion JPEG (baseline, 4:2:0)"},
    {FourCC("DIB "), 1, 1, "DIB", "Uncompressed 24-bit RGB (device-independent bitmap)"},
};
constexpr int kAudioCodecs = 1;

} // namespace

// Results are string literals, so callers must not free them. 0 has no entry and gives the text
// for an unknown code.
const char *AviTranslateError(int32_t code) {
    switch (code) {
    case 1: return "Buffers are not the same size as the video stream";
    case 2: return "Not a video stream";
    case 3: return "StartDecode not called";
    case 4: return "Stream not initialized";
    case 10: return "Requested non-existent stream";
    case 14: return "Video stream is not RGB";
    case REGDB_E_CLASSNOTREG:
        return "REGDB_E_CLASSNOTREG: file does not have a handler to process it in the registry";
    case AVIERR_UNSUPPORTED: return "AVIERR_UNSUPPORTED: unsupported format";
    case AVIERR_BADFORMAT: return "AVIERR_BADFORMAT: corrupt file or unrecognized format";
    case AVIERR_MEMORY: return "AVIERR_MEMORY: insufficient memory";
    case AVIERR_INTERNAL: return "AVIERR_INTERNAL: Internal error";
    case AVIERR_BADFLAGS: return "AVIERR_BADFLAGS: ";
    case AVIERR_BADPARAM: return "AVIERR_BADPARAM: ";
    case AVIERR_BADSIZE: return "AVIERR_BADSIZE: ";
    case AVIERR_BADHANDLE: return "AVIERR_BADHANDLE: ";
    case AVIERR_FILEREAD: return "AVIERR_FILEREAD: disk error while reading file";
    case AVIERR_FILEWRITE: return "AVIERR_FILEWRITE: disk error while writing file";
    case AVIERR_FILEOPEN: return "AVIERR_FILEOPEN: disk error while opening the file";
    case AVIERR_COMPRESSOR: return "AVIERR_COMPRESSOR: ";
    case AVIERR_NOCOMPRESSOR: return "AVIERR_NOCOMPRESSOR: suitable compressor cannot be found";
    case AVIERR_READONLY: return "AVIERR_READONLY: ";
    case AVIERR_BUFFERTOOSMALL:
        return "AVIERR_BUFFERTOOSMALL: Buffer size smaller than generated filter specification";
    case AVIERR_CANTCOMPRESS: return "AVIERR_CANTCOMPRESS: ";
    case AVIERR_USERABORT: return "AVIERR_USERABORT: ";
    case AVIERR_ERROR: return "AVIERR_ERROR: ";
    default: return "Unknown error code (passed to AviTranslateError)";
    }
}

/* ---- Files ------------------------------------------------------------------------------ */

int32_t AviFileOpen(const char *filename, AviFile **out) {
    *out = nullptr;
    // The container is shared from the start. If a step below fails, the last reference goes with
    // this function and closes what was opened.
    auto c = std::make_shared<Container_>();
    c->source = OpenFileSource(filename);
    if (!c->source)
        return AVIERR_FILEOPEN;
    // Parsing fills the stream headers and indexes once. The source stays open because frames are
    // read from it later.
    if (ParseContainer(*c->source, c->container) != ParseResult::Ok)
        return AVIERR_BADFORMAT;
    AviFile *f = static_cast<AviFile *>(std::calloc(1, sizeof(AviFile)));
    FileObj *obj = new (std::nothrow) FileObj{c};
    // The two allocations are tested together. Releasing a null pointer does nothing, so the same
    // cleanup serves whichever of them failed.
    if (!f || !obj) {
        std::free(f);
        delete obj;
        return AVIERR_MEMORY;
    }
    const Container &k = c->container;
    f->file = obj;
    f->numStreams = int32_t(k.streams.size());
    // In large files the main header may count just the first part, so the larger of the two
    // totals is used. If both are 0, the first video stream's index supplies the count; a file
    // without video keeps length 0.
    uint64_t frames = std::max(k.totalFrames, k.odmlTotalFrames);
    if (frames == 0)
        for (auto &s : k.streams)
            if (s.fccType == FourCC("vids")) {
                frames = s.index.size();
                break;
            }
    f->length = int32_t(std::min<uint64_t>(frames, INT32_MAX));
    *out = f;
    return 0;
}

int32_t AviFileCreate(const char *filename, AviFile **out) {
    *out = nullptr;
    // Without a source, AviStreamOpen refuses this file. The counters start at 0 through calloc,
    // and numStreams grows as streams are created.
    auto c = std::make_shared<Container_>();
    c->writer = Writer::Create(filename);
    if (!c->writer)
        return AVIERR_FILEOPEN;
    AviFile *f = static_cast<AviFile *>(std::calloc(1, sizeof(AviFile)));
    FileObj *obj = new (std::nothrow) FileObj{c};
    if (!f || !obj) {
        std::free(f);
        delete obj;
        return AVIERR_MEMORY;
    }
    f->file = obj;
    *out = f;
    return 0;
}

int32_t AviFileClose(AviFile *file) {
    if (!file)
        return 0;
    FileObj *obj = static_cast<FileObj *>(file->file);
    int32_t rc = 0;
    // Closing the writer can fail, and this is where the caller learns of it. The record is freed
    // even then, so the call must not be repeated.
    if (obj && obj->c->writer && !obj->c->writer->close())
        rc = AVIERR_FILEWRITE;
    // Drops this record's reference. The container lives on while any stream still holds one.
    delete obj;
    std::free(file);
    return rc;
}

/* ---- Streams ---------------------------------------------------------------------------- */

int32_t AviStreamOpen(AviFile *file, int n, AviStream **out) {
    *out = nullptr;
    Container_ *c = Cont(file);
    if (c->writer)
        return AVIERR_READONLY; /* a created file has nothing to read */
    // A negative n is ruled out before the cast to size_t would turn it into a huge index.
    if (n < 0 || n >= file->numStreams || size_t(n) >= c->container.streams.size())
        return AVI_ERR_NO_STREAM;
    const StreamHeader &h = c->container.streams[size_t(n)];
    // Held by smart pointers until the end, so the many early returns release what was built so
    // far.
    std::unique_ptr<StreamObj> obj(new (std::nothrow) StreamObj());
    if (!obj)
        return AVIERR_MEMORY;
    obj->c = static_cast<FileObj *>(file->file)->c;
    obj->index = n;
    int32_t type;
    uint64_t available;
    std::unique_ptr<AviVideoSub> video;
    if (h.fccType == FourCC("vids")) {
        type = AVI_TYPE_VIDEO;
        // 16 bytes reach just past the bit count at offset 14. Depth is judged first and the full
        // 40 bytes are asked for afterwards, so an 8-bit stream reports that it is not RGB even if
        // its header is short.
        if (h.format.size() < 16)
            return AVIERR_BADFORMAT;
        const uint8_t *bi = h.format.data();
        // Read as signed 32-bit, then widened: negating a height of INT32_MIN would overflow an
        // int but fits in 64 bits.
        int64_t width = int32_t(Le32(bi + 4)), height = int32_t(Le32(bi + 8));
        if (Le16(bi + 14) != 24)
            return AVI_ERR_NOT_RGB;
        if (h.format.size() < 40)
            return AVIERR_BADFORMAT;
        int64_t rows = height < 0 ? -height : height;
        /* The record keeps 16-bit sizes; anything else is not a picture this file can hold. */
        if (width <= 0 || width > INT16_MAX || rows <= 0 || rows > INT16_MAX)
            return AVIERR_BADFORMAT;
        video.reset(new (std::nothrow) AviVideoSub());
        if (!video)
            return AVIERR_MEMORY;
        video->width = int16_t(width);
        video->height = int16_t(rows);
        // Whole frames per second, rounded down: 30000 / 1001 gives 29. AviStreamGetRate returns
        // the exact pair. A scale of 0 gives 0 instead of a division by zero.
        video->fps = int16_t(h.scale ? h.rate / h.scale : 0);
        // An unknown format is no error yet. The stream opens with its size, length and rate, and
        // AviStreamStartDecode is what refuses it.
        obj->codec = CodecOfFormat(Le32(bi + 16), h.fccHandler);
        obj->topDown = height < 0;
        // One index entry is one frame.
        available = h.index.size();
    } else if (h.fccType == FourCC("auds")) {
        type = AVI_TYPE_AUDIO;
        // With a shorter format block the fields stay 0. The stream still opens, but
        // AviAudioFrameRead rejects it because formatTag is not 1.
        if (h.format.size() >= 16) {
            const uint8_t *wf = h.format.data();
            obj->formatTag = Le16(wf);
            obj->channels = Le16(wf + 2);
            obj->rate = int(std::min<uint32_t>(Le32(wf + 4), INT32_MAX));
            obj->blockAlign = Le16(wf + 12);
            obj->bits = Le16(wf + 14);
        }
        // Audio length is in sample frames, not bytes. byteStart ends with the total size, so
        // 44100 bytes at a blockAlign of 4 are 11025 frames. An alignment of 0 counts as 1 to keep
        // the division valid.
        uint64_t align = obj->blockAlign > 0 ? uint64_t(obj->blockAlign) : 1;
        available = h.byteStart.back() / align;
    } else {
        return AVIERR_UNSUPPORTED;
    }
    AviStream *s = static_cast<AviStream *>(std::calloc(1, sizeof(AviStream)));
    if (!s)
        return AVIERR_MEMORY;
    s->type = type;
    s->codec = h.fccHandler;
    s->length = StreamLength(h.length, available);
    // The start is limited first, because the length is then trimmed against it.
    s->start = int32_t(std::min<uint32_t>(h.start, INT32_MAX));
    /* start + length stays a 32-bit position. */
    s->length = std::min(s->length, INT32_MAX - s->start);
    s->position = s->start;
    // Nothing can fail from here on, so ownership moves to the C record and AviStreamClose frees
    // it. For audio, video is null and sub stays null, which marks the stream as not writable.
    s->sub = video.release();
    s->stream = obj.release();
    *out = s;
    return 0;
}

int32_t AviStreamClose(AviStream *stream) {
    if (!stream)
        return 0;
    // sub is an untyped pointer, so type decides which class it is deleted as.
    if (stream->type == AVI_TYPE_VIDEO && stream->sub) {
        AviVideoSub *v = static_cast<AviVideoSub *>(stream->sub);
        // Decoder and encoder go through their base classes' virtual destructors. The unused one
        // is null, which delete accepts. frameBuffer came from malloc and needs free.
        delete static_cast<FrameDecoder *>(v->decoder);
        delete static_cast<FrameEncoder *>(v->compressed);
        std::free(v->frameBuffer);
        delete v;
    } else if (stream->type == AVI_TYPE_AUDIO) {
        delete static_cast<AviAudioSub *>(stream->sub);
    }
    // Gives up the stream's reference on the container. If the file was closed earlier, the last
    // stream to go releases the container itself.
    delete Obj(stream);
    std::free(stream);
    return 0;
}

int32_t AviVideoStreamCreate(AviFile *file, uint32_t codec, int w, int h, int fps, int keyInterval,
                             int quality, int bitRate, AviStream **out) {
    (void)bitRate; /* the built-in codecs code at a fixed quality */
    *out = nullptr;
    Container_ *c = Cont(file);
    if (!c->writer)
        return AVIERR_READONLY;
    VideoCodec kind = CodecOfRequest(codec);
    if (kind == VideoCodec::None)
        return AVIERR_NOCOMPRESSOR;
    if (w <= 0 || w > INT16_MAX || h <= 0 || h > INT16_MAX || fps <= 0 || fps > INT16_MAX ||
        keyInterval <= 0 || keyInterval > INT16_MAX)
        return AVIERR_BADPARAM;
    // The stream list is part of the headers, so all streams must be created before the writer has
    // put those out.
    if (c->writer->headersWritten())
        return AVIERR_UNSUPPORTED;
    size_t stride = DibStride(w);
    // Requested quality runs to 10000 and the encoder takes 1 to 100: 7500 becomes 75. Negative
    // values mean the default of 75, and 0 is raised to 1.
    int jpegQuality = quality < 0 ? 75 : std::clamp(quality / 100, 1, 100);
    std::unique_ptr<FrameEncoder> encoder = NewEncoder(kind, w, h, jpegQuality);
    std::unique_ptr<StreamObj> obj(new (std::nothrow) StreamObj());
    std::unique_ptr<AviVideoSub> sub(new (std::nothrow) AviVideoSub());
    uint8_t *frameBuffer = static_cast<uint8_t *>(std::malloc(stride * size_t(h)));
    AviStream *s = static_cast<AviStream *>(std::calloc(1, sizeof(AviStream)));
    // Checked in one place. The smart pointers clean up after themselves; the malloc and calloc
    // results have to be freed by hand here and after a failed addStream.
    if (!encoder || !obj || !sub || !frameBuffer || !s) {
        std::free(frameBuffer);
        std::free(s);
        return AVIERR_MEMORY;
    }
    WriterStream ws;
    // Taken before addStream, while the count still equals the index the new stream will get. The
    // chunk id below is built from it.
    int n = c->writer->streamCount();
    ws.fccType = FourCC("vids");
    ws.fccHandler = kind == VideoCodec::Mjpeg ? FourCC("MJPG") : FourCC("DIB ");
    ws.scale = 1;
    ws.rate = uint32_t(fps);
    // All bits set is the AVI header's way to say default quality.
    ws.quality = quality < 0 ? 0xFFFFFFFFu : uint32_t(quality);
    ws.frame[2] = int16_t(w);
    ws.frame[3] = int16_t(h);
    // Two decimal digits of the stream number and a kind: stream 3 is 03dc with Motion JPEG and
    // 03db with DIB frames.
    ws.chunkId =
        FourCC(char('0' + n / 10), char('0' + n % 10), 'd', kind == VideoCodec::Mjpeg ? 'c' : 'b');
    /* BITMAPINFOHEADER: size, width, height (bottom-up), planes, bits, compression, image size. */
    uint32_t compression = kind == VideoCodec::Mjpeg ? FourCC("MJPG") : 0;
    // Planes and bits are two 16-bit fields packed into one word: 1 in the low half, 24 in the
    // high half. The positive height declares bottom-up rows, which is the order PackDib writes.
    uint32_t fields[10] = {
        40,          uint32_t(w),
        uint32_t(h), 1 | 24u << 16,
        compression, uint32_t(kind == VideoCodec::Mjpeg ? size_t(w) * h * 3 : stride * h),
        0,           0,
        0,           0};
    // Splitting each word from its low byte upwards gives little-endian output on any host.
    for (uint32_t v : fields)
        for (int k = 0; k < 4; k++)
            ws.format.push_back(uint8_t(v >> (8 * k)));
    if (!c->writer->addStream(ws)) {
        std::free(frameBuffer);
        std::free(s);
        return AVIERR_UNSUPPORTED;
    }
    obj->c = static_cast<FileObj *>(file->file)->c;
    obj->index = n;
    obj->created = true;
    obj->codec = kind;
    // From here the stream record owns encoder and buffer. A non-null frameBuffer is also what
    // AviVideoFrameWrite takes as the sign of a created stream.
    sub->compressed = encoder.release();
    sub->frameBuffer = frameBuffer;
    sub->width = int16_t(w);
    sub->height = int16_t(h);
    sub->fps = int16_t(fps);
    sub->keyInterval = int16_t(keyInterval);
    s->type = AVI_TYPE_VIDEO;
    // Keeps the code as the caller wrote it, while the file gets the normalised handler set above.
    s->codec = codec;
    s->sub = sub.release();
    s->stream = obj.release();
    file->numStreams++;
    *out = s;
    return 0;
}

int32_t AviAudioStreamCreate(AviFile *file, int nChannels, int bits, int rate, AviStream **out) {
    *out = nullptr;
    Container_ *c = Cont(file);
    if (!c->writer)
        return AVIERR_READONLY;
    // The product is formed in 64 bits so that it cannot wrap before the comparison. The bytes per
    // second then fit in the 32-bit field.
    if (nChannels < 1 || nChannels > 16 || (bits != 8 && bits != 16) || rate < 1 ||
        int64_t(rate) * nChannels * bits / 8 > INT32_MAX)
        return AVIERR_BADFORMAT;
    if (c->writer->headersWritten())
        return AVIERR_UNSUPPORTED;
    std::unique_ptr<StreamObj> obj(new (std::nothrow) StreamObj());
    std::unique_ptr<AviAudioSub> sub(new (std::nothrow) AviAudioSub());
    AviStream *s = static_cast<AviStream *>(std::calloc(1, sizeof(AviStream)));
    if (!obj || !sub || !s) {
        std::free(s);
        return AVIERR_MEMORY;
    }
    // The public fields, the format block and the stream header all draw on this one record, so
    // alignment and byte rate agree among them.
    WaveHdr pcm{};
    kiv::wave::SetPcmFormat(&pcm, nChannels, rate, bits);
    uint16_t blockAlign = uint16_t(pcm.blockAlign);
    uint32_t bytesPerSec = uint32_t(pcm.bytesPerSec);
    sub->numChannels = int16_t(nChannels);
    sub->samplesPerSec = rate;
    sub->bitsPerSample = int16_t(bits);
    uint8_t *wf = sub->waveFormat;
    kiv::wave::PutFormatBlock(&pcm, wf);
    wf[16] = wf[17] = 0; /* no extra format bytes */
    WriterStream ws;
    int n = c->writer->streamCount();
    ws.fccType = FourCC("auds");
    ws.fccHandler = 0;
    // Rate over scale has to come out as sample frames per second. For 16-bit stereo at 44100 that
    // is 176400 / 4 = 44100.
    ws.scale = blockAlign;
    ws.rate = bytesPerSec;
    ws.quality = 0xFFFFFFFFu;
    ws.sampleSize = blockAlign;
    ws.chunkId = FourCC(char('0' + n / 10), char('0' + n % 10), 'w', 'b');
    // 16 bytes of format and the 2-byte count of extra bytes, zeroed above.
    ws.format.assign(wf, wf + 18);
    if (!c->writer->addStream(ws)) {
        std::free(s);
        return AVIERR_UNSUPPORTED;
    }
    obj->c = static_cast<FileObj *>(file->file)->c;
    obj->index = n;
    obj->created = true;
    // Tag 1 is PCM. AviStreamAudioFormat reports these values for created streams just as for
    // opened ones.
    obj->formatTag = 1;
    obj->channels = nChannels;
    obj->bits = bits;
    obj->blockAlign = blockAlign;
    obj->rate = rate;
    s->type = AVI_TYPE_AUDIO;
    s->codec = 0;
    s->sub = sub.release();
    s->stream = obj.release();
    file->numStreams++;
    *out = s;
    return 0;
}

int32_t AviStreamGetRate(AviStream *stream, uint32_t *rate, uint32_t *scale) {
    StreamObj *obj = Obj(stream);
    // A created stream reads the writer's own record, so a change made by AviVideoStreamSetRate
    // shows up at once. The shared container keeps either record valid after the file is closed.
    if (obj->created) {
        const WriterStream &ws = obj->c->writer->stream(obj->index);
        *rate = ws.rate;
        *scale = ws.scale;
    } else {
        const StreamHeader &h = obj->c->container.streams[size_t(obj->index)];
        *rate = h.rate;
        *scale = h.scale;
    }
    return 0;
}

int32_t AviVideoStreamSetRate(AviStream *stream, uint32_t rate, uint32_t scale) {
    if (stream->type != AVI_TYPE_VIDEO)
        return AVI_ERR_NOT_VIDEO;
    StreamObj *obj = Obj(stream);
    // An opened stream has no writer, so this test must come before the writer is used.
    if (!obj->created)
        return AVI_ERR_NOT_INITIALIZED;
    /* Frames of more than a second and rates of more than 32767 frames a second stay out, as
     * at creation. */
    if (rate == 0 || scale == 0 || rate > INT32_MAX || scale > INT32_MAX ||
        rate / scale > INT16_MAX)
        return AVIERR_BADPARAM;
    Writer &w = *obj->c->writer;
    // Once the headers are out, a new rate would no longer reach them.
    if (w.headersWritten())
        return AVIERR_UNSUPPORTED;
    WriterStream &ws = w.stream(obj->index);
    // The fraction is stored as given: 30000 and 1001 stay exact in the file, while fps becomes
    // 29.
    ws.rate = rate;
    ws.scale = scale;
    /* The whole frames per second, as an opened stream of this rate reports them. */
    static_cast<AviVideoSub *>(stream->sub)->fps = int16_t(rate / scale);
    return 0;
}

int32_t AviStreamStartDecode(AviStream *stream) {
    if (stream->type != AVI_TYPE_VIDEO)
        return 0;
    AviVideoSub *v = static_cast<AviVideoSub *>(stream->sub);
    // Starting twice is harmless: the running decoder is kept. Audio streams need no decoder and
    // succeed at once.
    if (v->decoder)
        return 0;
    StreamObj *obj = Obj(stream);
    if (obj->created)
        return AVIERR_NOCOMPRESSOR;
    /* The decoder's output is 24-bit RGB of the stream's size, or there is no decoder. */
    std::unique_ptr<FrameDecoder> d = NewDecoder(obj->codec, v->width, v->height, obj->topDown);
    // Happens for a stream whose format gave VideoCodec::None on opening.
    if (!d)
        return AVIERR_NOCOMPRESSOR;
    v->decoder = d.release();
    return 0;
}

int32_t AviStreamStopDecode(AviStream *stream) {
    if (stream->type != AVI_TYPE_VIDEO)
        return 0;
    AviVideoSub *v = static_cast<AviVideoSub *>(stream->sub);
    // Works without a running decoder too. Setting the pointer to null prevents a second delete at
    // close and lets AviStreamStartDecode build a new one. The position is not touched.
    delete static_cast<FrameDecoder *>(v->decoder);
    v->decoder = nullptr;
    return 0;
}

/* ---- Frames ----------------------------------------------------------------------------- */

/*
 * 0 when the created stream's writer takes data at the stream's position:
 * AVIERR_READONLY once the file is closed, AVIERR_BADPARAM when the
 * position was moved off the end (frames and samples are appended in order).
 */
static int32_t CanAppend(const AviStream *stream, const Writer *w) {
    // Closed is tested first, so a write after AviFileClose reports READONLY whatever the
    // position.
    if (w->closed())
        return AVIERR_READONLY;
    // After 10 frames both values are 10. A seek to 4 makes writes fail until the position is 10
    // again.
    return stream->position == stream->length ? 0 : AVIERR_BADPARAM;
}

static bool SameSize(const AviVideoSub *v, ByteImage *r, ByteImage *g, ByteImage *b) {
    // The codecs trust the stream's size when they walk the rows, so all three planes must match
    // it exactly.
    for (ByteImage *img : {r, g, b})
        if (img->width != v->width || img->height != v->height)
            return false;
    return true;
}

int32_t AviVideoFrameRead(AviStream *stream, ByteImage *r, ByteImage *g, ByteImage *b) {
    if (stream->type != AVI_TYPE_VIDEO)
        return AVI_ERR_NOT_VIDEO;
    AviVideoSub *v = static_cast<AviVideoSub *>(stream->sub);
    if (!SameSize(v, r, g, b))
        return AVI_ERR_SIZE_MISMATCH;
    FrameDecoder *d = static_cast<FrameDecoder *>(v->decoder);
    StreamObj *obj = Obj(stream);
    // Covers a decoder that was not started and a created file, which has no source.
    if (!d || !obj->c->source)
        return AVI_ERR_NO_DECODE;
    const StreamHeader &h = obj->c->container.streams[size_t(obj->index)];
    // Positions count from the stream's start: with start 5, position 7 is index entry 2.
    int64_t frame = int64_t(stream->position) - stream->start;
    if (frame < 0 || frame >= stream->length || uint64_t(frame) >= h.index.size())
        return AVI_ERR_NO_DECODE;
    /* An empty chunk repeats the picture before it. */
    while (frame > 0 && h.index[size_t(frame)].size == 0)
        frame--;
    const IndexEntry &e = h.index[size_t(frame)];
    // Reached when every chunk back to the first is empty, so there is no earlier picture to
    // repeat.
    if (e.size == 0)
        return AVIERR_BADFORMAT;
    // Must precede the read, as the decoder owns the memory and may have to enlarge it for this
    // frame.
    uint8_t *buffer = d->frameBuffer(e.size);
    if (!buffer)
        return AVIERR_MEMORY;
    if (!obj->c->source->read(e.offset, buffer, e.size))
        return AVIERR_FILEREAD;
    int32_t rc = d->decode(e.size, r, g, b);
    // The position moves on success alone, so after a failure the caller can try again or step
    // over the frame with AviVideoFrameSkip.
    if (rc)
        return rc;
    stream->position++;
    return 0;
}

int32_t AviVideoFrameWrite(AviStream *stream, ByteImage *r, ByteImage *g, ByteImage *b) {
    if (stream->type != AVI_TYPE_VIDEO)
        return AVI_ERR_NOT_VIDEO;
    AviVideoSub *v = static_cast<AviVideoSub *>(stream->sub);
    // Opened streams have no frameBuffer. Turning them away here keeps the code below from using a
    // writer that does not exist.
    if (!v->frameBuffer)
        return AVI_ERR_NOT_INITIALIZED;
    if (!SameSize(v, r, g, b))
        return AVI_ERR_SIZE_MISMATCH;
    StreamObj *obj = Obj(stream);
    Writer *w = obj->c->writer.get();
    // Done before encoding, so a refused write costs no compression.
    if (int32_t rc = CanAppend(stream, w))
        return rc;
    if (stream->length == INT32_MAX)
        return AVIERR_BADSIZE;
    /* The stream's encoder packs (DIB) or compresses (MJPEG) the planes into its own buffer. */
    FrameEncoder *enc = static_cast<FrameEncoder *>(v->compressed);
    if (int32_t rc = enc->encode(r, g, b))
        return rc;
    const uint8_t *data = enc->data();
    size_t size = enc->size();
    if (size > UINT32_MAX / 2)
        return AVIERR_BADSIZE;
    // With an interval of 15, frames 0, 15 and 30 are marked as key frames. This is just a flag in
    // the file; the built-in codecs code each frame on its own. Creation guarantees an interval
    // above 0.
    bool key = stream->position % v->keyInterval == 0;
    if (!w->writeChunk(obj->index, data, uint32_t(size), key, 1))
        return AVIERR_FILEWRITE;
    // Both counters advance together, which keeps the append condition true for the next write. A
    // failed write leaves both alone.
    stream->position++;
    stream->length++;
    return 0;
}

/* Positions stop at the largest 32-bit value rather than wrap. */
int32_t AviVideoFrameSkip(AviStream *stream) {
    if (stream->position < INT32_MAX)
        stream->position++;
    return stream->position;
}
int32_t AviVideoFrameTell(AviStream *stream) { return stream->position; }
// Goes back to the stream's start, which need not be 0 in an opened file.
int32_t AviVideoFrameRewind(AviStream *stream) { return stream->position = stream->start; }
// Accepts any value without a range check. AviVideoFrameRead and CanAppend are the ones that
// reject positions they cannot use.
int32_t AviVideoFrameSeek(AviStream *stream, int frame) { return stream->position = frame; }

int32_t AviAudioFrameWrite(AviStream *stream, AudioBuffer *audio, int32_t *written) {
    *written = 0;
    if (stream->type != AVI_TYPE_AUDIO)
        return AVI_ERR_NOT_AUDIO;
    AviAudioSub *a = static_cast<AviAudioSub *>(stream->sub);
    // An opened audio stream has a null sub, so writing to it stops here, before the writer is
    // used.
    if (!a)
        return AVI_ERR_NOT_INITIALIZED;
    StreamObj *obj = Obj(stream);
    Writer *w = obj->c->writer.get();
    if (int32_t rc = CanAppend(stream, w))
        return rc;
    int width = a->bitsPerSample / 8;
    int64_t frames = audio->length > 0 ? audio->length : 0;
    // 1000 frames of 16-bit stereo are 1000 * 2 * 2 = 4000 bytes. A negative length counts as 0.
    uint64_t bytes = uint64_t(frames) * a->numChannels * width;
    /* length counts sample frames: the buffer must hold that many of the stream's channels. */
    if (bytes > AudioBytes(audio, width))
        return AVIERR_BADSIZE;
    if (bytes > UINT32_MAX / 2 || stream->length + frames > INT32_MAX)
        return AVIERR_BADSIZE;
    // An empty buffer is a success that writes no chunk. It still goes through the checks above,
    // so a closed file is reported.
    if (frames == 0)
        return 0;
    // Sound needs no earlier chunk to be understood, so each is a key chunk. The frame count goes
    // along because length is kept in frames, not chunks.
    if (!w->writeChunk(obj->index, audio->firstSample, uint32_t(bytes), true, uint32_t(frames)))
        return AVIERR_FILEWRITE;
    stream->position += int32_t(frames);
    stream->length += int32_t(frames);
    *written = int32_t(frames);
    return 0;
}

int32_t AviAudioFrameRead(AviStream *stream, AudioBuffer *audio, int32_t *read) {
    *read = 0;
    if (stream->type != AVI_TYPE_AUDIO)
        return AVI_ERR_NOT_AUDIO;
    StreamObj *obj = Obj(stream);
    if (obj->created || !obj->c->source)
        return AVIERR_READONLY;
    // Plain PCM of 8 or 16 bits is all that can be copied straight out. The test also ensures that
    // channels and blockAlign are not 0, and both are divisors below.
    if (obj->formatTag != 1 || (obj->bits != 8 && obj->bits != 16) || obj->channels < 1 ||
        obj->blockAlign != obj->channels * obj->bits / 8)
        return AVIERR_UNSUPPORTED;
    const StreamHeader &h = obj->c->container.streams[size_t(obj->index)];
    int width = obj->bits / 8;
    // Here length counts single samples across all channels, unlike in AviAudioFrameWrite: 4096
    // with two channels asks for 2048 frames. The next step cuts the request to what the buffer
    // can hold.
    int64_t want = (audio->length > 0 ? audio->length : 0) / obj->channels;
    want = std::min<int64_t>(want, int64_t(AudioBytes(audio, width) / obj->blockAlign));
    int64_t at = int64_t(stream->position) - stream->start;
    // The end of the stream is not an error: the result is 0 and *read stays 0.
    if (at < 0 || at >= stream->length)
        return 0;
    want = std::min<int64_t>(want, stream->length - at);
    uint64_t byte = uint64_t(at) * obj->blockAlign, left = uint64_t(want) * obj->blockAlign;
    /* The chunk holding the first byte, then on through the following chunks. */
    size_t k = size_t(std::upper_bound(h.byteStart.begin(), h.byteStart.end() - 1, byte) -
                      h.byteStart.begin());
    // upper_bound finds the first chunk that starts after byte, so the one wanted lies just before
    // it. With starts 0, 100, 250 and a total of 400, byte 120 gives 2 and then k = 1. The total
    // is left out of the search, since no chunk starts there.
    k = k ? k - 1 : 0;
    uint8_t *dest = audio->firstSample;
    uint64_t done = 0;
    while (left > 0 && k < h.index.size()) {
        // Nonzero in the first chunk at most: 120 - 100 = 20 in that example. Later passes begin
        // exactly at a chunk's start, and an empty chunk adds nothing.
        uint64_t inChunk = byte - h.byteStart[k];
        uint64_t n = std::min<uint64_t>(left, h.index[k].size - inChunk);
        // On failure the position and *read keep their values, though dest may already hold data
        // from earlier chunks.
        if (!obj->c->source->read(h.index[k].offset + inChunk, dest + done, size_t(n)))
            return AVIERR_FILEREAD;
        done += n;
        byte += n;
        left -= n;
        k++;
    }
    /* Samples are little-endian in the file; 16-bit buffers hold them in host order. */
    if (width == 2 && std::endian::native != std::endian::little)
        for (uint64_t i = 0; i + 1 < done; i += 2)
            std::swap(dest[i], dest[i + 1]);
    // Counts what was really copied, in whole frames, in case the index ends before the request is
    // met.
    int32_t frames = int32_t(done / uint64_t(obj->blockAlign));
    stream->position += frames;
    *read = frames;
    return 0;
}

int32_t AviStreamAudioFormat(AviStream *stream, int *formatTag, int *channels, int *rate,
                             int *bits) {
    if (stream->type != AVI_TYPE_AUDIO)
        return AVI_ERR_NOT_AUDIO;
    StreamObj *obj = Obj(stream);
    *formatTag = obj->formatTag;
    *channels = obj->channels;
    *bits = obj->bits;
    *rate = obj->rate;
    return 0;
}

/* ---- Codec list ------------------------------------------------------------------------- */

int AviGetNumOfCodecs(void) { return int(sizeof kCodecs / sizeof kCodecs[0]); }

int AviCodecInfo(int n, AviCodecInfoRec *info) {
    // The result is -1 or 0 here, not an AVIERR code. Valid n run from 0 to AviGetNumOfCodecs() -
    // 1.
    if (n < 0 || n >= AviGetNumOfCodecs())
        return -1;
    *info = kCodecs[n];
    (void)kAudioCodecs;
    return 0;
}

/* ---- Audio conversion ------------------------------------------------------------------- */

int32_t AudioConvNew(int formatTag, int freq, int bps, int nc, AudioConv **out) {
    (void)formatTag, (void)freq, (void)bps, (void)nc;
    /* No conversion driver is built in: no destination format can be found. */
    *out = nullptr;
    // Callers must expect this result for any arguments, with *out null. AudioConvFree accepts
    // that null.
    return AVIERR_NOCOMPRESSOR;
}

void AudioConvFree(AudioConv *conv) {
    if (!conv)
        return;
    // The two formats are owned by the converter and go first, while conv can still be read. All
    // three blocks must come from malloc or calloc.
    std::free(conv->destFormat);
    std::free(conv->pcmFormat);
    std::free(conv);
}

int32_t AudioConvEncode(AudioConv *conv, AudioBuffer *audio, BitParser *bp, int32_t *consumed) {
    (void)conv, (void)audio, (void)bp;
    *consumed = 0;
    // Reports nothing consumed and leaves both the audio and the bit stream as they were.
    return AVIERR_UNSUPPORTED;
}
