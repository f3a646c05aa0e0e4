/*
 * avi_codec.h --
 *
 *	The built-in video codecs behind AVI streams: uncompressed 24-bit DIB
 *	and Motion JPEG. A decoder turns one frame's bytes into three
 *	ByteImages (red, green, blue) of the stream's size; an encoder turns
 *	three ByteImages into one frame's bytes. Results are 0 or an AVIERR
 *	code (AVIERR_BADFORMAT for data that does not make a whole frame).
 */
#ifndef KIV_AVI_CODEC_H
#define KIV_AVI_CODEC_H

#include <cstdint>
#include <memory>
#include <vector>

#include "kiv/image.h"

namespace kiv::avi {

enum class VideoCodec { None, Dib, Mjpeg };

/* The codec of a video stream from its strf compression (and strh handler). */
VideoCodec CodecOfFormat(uint32_t compression, uint32_t handler);
/* The codec asked for by a four-character code at stream creation. */
VideoCodec CodecOfRequest(uint32_t fcc);

class FrameDecoder {
  public:
    virtual ~FrameDecoder() = default;
    /* A buffer of at least size bytes that the frame's bytes are read into. */
    virtual uint8_t *frameBuffer(size_t size) = 0;
    /* Decodes the size bytes last read into frameBuffer into r, g, b (each width x height). */
    virtual int32_t decode(size_t size, ByteImage *r, ByteImage *g, ByteImage *b) = 0;
};

class FrameEncoder {
  public:
    virtual ~FrameEncoder() = default;
    /* Encodes r, g, b (each width x height); the frame's bytes are then in data()/size(). */
    virtual int32_t encode(ByteImage *r, ByteImage *g, ByteImage *b) = 0;
    virtual const uint8_t *data() const = 0;
    virtual size_t size() const = 0;
};

/* topDown: rows stored first row first (a negative biHeight). */
std::unique_ptr<FrameDecoder> NewDecoder(VideoCodec codec, int width, int height, bool topDown);
/* quality: 1..100 for Motion JPEG (ignored by DIB). */
std::unique_ptr<FrameEncoder> NewEncoder(VideoCodec codec, int width, int height, int quality);

/* Bytes of one DIB row of 24-bit pixels: 3 * width rounded up to a multiple of 4. */
inline size_t DibStride(int width) { return (size_t(width) * 3 + 3) / 4 * 4; }

/* Fills a bottom-up DIB (rows of DibStride bytes, blue-green-red) from r, g, b. */
void PackDib(ByteImage *r, ByteImage *g, ByteImage *b, int width, int height, uint8_t *dib);

} // namespace kiv::avi

#endif /* KIV_AVI_CODEC_H */
