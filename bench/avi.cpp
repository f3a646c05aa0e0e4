// AVI benchmark: every frame of a 640x480 Motion JPEG AVI (ffmpeg's mjpeg encoder, -q:v 3,
// 4:2:0, 250 frames) read to RGB planes, and read then written back as Motion JPEG, against
// ffmpeg -threads 1 doing the same (decode to rgb24 rawvideo; decode to rgb24 and encode
// mjpeg -q:v 3 from it) in the same run, alternating. Prints medians and ratios (ours /
// theirs: below 1 means faster). The peer's times include its process start.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "kiv/avi.h"
#include "kiv/image.h"

namespace {

const std::string kDir = "/tmp/kiv_bench_avi";
const std::string kInput = kDir + "/in640.avi";

double Seconds(const std::string &cmd) {
    auto start = std::chrono::steady_clock::now();
    if (system(cmd.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/* Reads every frame; with write, encodes each into a new file at quality 85 (about -q:v 3). */
int OursPass(bool write) {
    AviFile *in, *out = nullptr;
    if (AviFileOpen(kInput.c_str(), &in))
        return -1;
    AviStream *s, *o = nullptr;
    if (AviStreamOpen(in, 0, &s) || AviStreamStartDecode(s))
        return -1;
    AviVideoSub *v = static_cast<AviVideoSub *>(s->sub);
    if (write) {
        AviFileCreate((kDir + "/ours_out.avi").c_str(), &out);
        AviVideoStreamCreate(out, 0x47504a4d /* MJPG */, v->width, v->height, v->fps, 1, 8500, 0,
                             &o);
    }
    ByteImage *r = ByteNew(v->width, v->height), *g = ByteNew(v->width, v->height),
              *b = ByteNew(v->width, v->height);
    int n = 0;
    while (AviVideoFrameRead(s, r, g, b) == 0) {
        if (o)
            AviVideoFrameWrite(o, r, g, b);
        n++;
    }
    ByteFree(r);
    ByteFree(g);
    ByteFree(b);
    AviStreamClose(s);
    AviFileClose(in);
    if (o) {
        AviStreamClose(o);
        AviFileClose(out);
    }
    return n;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    FILE *probe = fopen(kInput.c_str(), "rb");
    if (probe) {
        fclose(probe);
    } else {
        std::string make =
            "mkdir -p " + kDir +
            " && ffmpeg -nostdin -v error -y -f lavfi -i "
            "testsrc2=size=640x480:rate=25 -t 10 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p " +
            kInput;
        if (system(make.c_str()) != 0) {
            fprintf(stderr, "bench_avi: cannot make the input (needs ffmpeg)\n");
            return 1;
        }
    }
    int frames = OursPass(false);
    printf("input %s: 640x480 MJPEG 4:2:0 -q:v 3, %d frames\n", kInput.c_str(), frames);
    std::string peerRead = "ffmpeg -nostdin -v error -threads 1 -i " + kInput +
                           " -f rawvideo -pix_fmt rgb24 -y /dev/null";
    std::string peerBoth = "ffmpeg -nostdin -v error -threads 1 -i " + kInput +
                           " -vf format=rgb24 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -y " + kDir +
                           "/peer_out.avi";
    std::vector<double> oursRead, theirsRead, oursBoth, theirsBoth;
    for (int round = 0; round < 5; round++) {
        theirsRead.push_back(Seconds(peerRead));
        oursRead.push_back(bench::Best(1, [] { OursPass(false); }));
        theirsBoth.push_back(Seconds(peerBoth));
        oursBoth.push_back(bench::Best(1, [] { OursPass(true); }));
    }
    auto report = [&](const char *what, double ours, double theirs) {
        printf("%-36s ours %8.1f ms   ffmpeg -threads 1 %8.1f ms   ratio %.2f\n", what, ours * 1e3,
               theirs * 1e3, ours / theirs);
    };
    report("read every frame to RGB planes", Median(oursRead), Median(theirsRead));
    report("read and write back as MJPEG", Median(oursBoth), Median(theirsBoth));
    return 0;
}
