/*
 * avi_riff.cpp --
 *
 *	Fuzz target of the AVI reader: the input is written to a file of
 *	exactly its size, which is opened as an AVI file; every stream is
 *	opened, up to four video frames are decoded (raw DIB or Motion JPEG)
 *	and the audio is read. Any result code is fine; ASan and UBSan see any
 *	read outside the file's bytes or the images. Inputs are limited to
 *	64 KiB and decoded pictures to 1024 blocks, so that one input stays
 *	cheap.
 */
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "kiv/audio.h"
#include "kiv/avi.h"
#include "kiv/image.h"

namespace {

/*
 * What one input may ask for: its size, and the pixels of a video stream
 * that is decoded (1024 blocks of 8x8); a larger stream is only opened.
 */
constexpr size_t kMostBytes = 1 << 16;
constexpr int64_t kMostPixels = 1024 * 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMostBytes)
        return 0;
    /* In memory when the machine has /dev/shm: a file system on disk truncates
       and writes back the file on every input, most of the target's time. */
    static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/kiv_fuzz_avi_" + std::to_string(getpid()) + ".avi";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        fwrite(data, 1, size, f);
    fclose(f);
    AviFile *file;
    if (AviFileOpen(path.c_str(), &file) != 0)
        return 0;
    for (int i = 0; i < file->numStreams && i < 4; i++) {
        AviStream *s;
        if (AviStreamOpen(file, i, &s) != 0)
            continue;
        if (s->type == AVI_TYPE_VIDEO) {
            AviVideoSub *v = static_cast<AviVideoSub *>(s->sub);
            if (int64_t(v->width) * v->height <= kMostPixels && AviStreamStartDecode(s) == 0) {
                ByteImage *r = ByteNew(v->width, v->height), *g = ByteNew(v->width, v->height),
                          *b = ByteNew(v->width, v->height);
                for (int k = 0; k < 4; k++) {
                    AviVideoFrameRead(s, r, g, b);
                    AviVideoFrameSkip(s);
                }
                ByteFree(r);
                ByteFree(g);
                ByteFree(b);
            }
        } else {
            AudioBuffer *a = Audio16New(4096);
            int32_t got = 0;
            for (int k = 0; k < 4 && AviAudioFrameRead(s, a, &got) == 0 && got > 0; k++) {
            }
            AudioFree(a);
        }
        AviStreamClose(s);
    }
    AviFileClose(file);
    return 0;
}
