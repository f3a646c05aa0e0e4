/*
 * pnm_channel.cpp --
 *
 *	A whole binary PGM or PPM file written from byte images to a Tcl
 *	channel in one call: the header as pnm_hdr_encode writes it, then the
 *	body, interleaved (PPM) a band of rows at a time into a buffer that
 *	stays in the cache and handed to the channel's device directly. This
 *	spares a tool the picture-sized stream that ppm_encode needs, and its
 *	copy through the channel's buffer.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kiv/cmd.h"
#include "kiv/pnm.h"
#include "kiv/pnm_rgb.h"

namespace {

/* Bytes gathered before each write: large enough for few system calls, small enough for L2. */
constexpr int64_t kBandBytes = 256 * 1024;

inline const uint8_t *Row(const ByteImage *image, int64_t r) {
    return image->firstByte + r * image->parentWidth;
}

inline int64_t Dim(int32_t v) { return v > 0 ? v : 0; }

/* Writes all of data to the channel's device (its buffer flushed first); false on an error. */
bool WriteAll(Tcl_Channel ch, const uint8_t *data, int64_t count) {
    while (count > 0) {
        int piece = static_cast<int>(std::min<int64_t>(count, 1 << 30));
        int n = Tcl_WriteRaw(ch, reinterpret_cast<const char *>(data), piece);
        if (n <= 0)
            return false;
        data += n;
        count -= n;
    }
    return true;
}

} // namespace

/*
 * PnmChannelWrite --
 *	Writes a binary PGM (g and b NULL) or PPM of the images' common size,
 *	maxval 255, to ch. Answers the bytes written, or -1 when the channel
 *	reported an error (errno tells which; part of the file may be out).
 */
KIV_EXPORT int64_t PnmChannelWrite(Tcl_Channel ch, ByteImage *r, ByteImage *g,
                                              ByteImage *b) {
    bool colour = g && b;
    int64_t w = colour ? Dim(std::min({r->width, g->width, b->width})) : Dim(r->width);
    int64_t h = colour ? Dim(std::min({r->height, g->height, b->height})) : Dim(r->height);
    int channels = colour ? 3 : 1;
    std::string header = kiv::Format("P%d %lld %lld 255\n", colour ? 6 : 5,
                                     static_cast<long long>(w), static_cast<long long>(h));
    if (Tcl_Flush(ch) != TCL_OK)
        return -1;
    int64_t rowBytes = channels * w;
    int64_t bandRows = rowBytes ? std::max<int64_t>(1, kBandBytes / rowBytes) : 1;
    std::vector<uint8_t> band(
        static_cast<size_t>(header.size() + std::min(h, bandRows) * rowBytes));
    std::memcpy(band.data(), header.data(), header.size());
    size_t used = header.size();
    kiv::pnm::Path path = kiv::pnm::DefaultPath();
    int64_t total = 0;
    for (int64_t row = 0; row < h; row++) {
        if (used + rowBytes > band.size()) {
            if (!WriteAll(ch, band.data(), static_cast<int64_t>(used)))
                return -1;
            total += used;
            used = 0;
        }
        if (colour)
            kiv::pnm::MergeRgbRow(Row(r, row), Row(g, row), Row(b, row), band.data() + used,
                                  static_cast<size_t>(w), path);
        else
            std::memcpy(band.data() + used, Row(r, row), static_cast<size_t>(w));
        used += rowBytes;
    }
    if (used && !WriteAll(ch, band.data(), static_cast<int64_t>(used)))
        return -1;
    return total + static_cast<int64_t>(used);
}

/* pnm_channel_write channel r ?g b?: the whole PGM (one image) or PPM file; the bytes written. */
KIV_EXPORT int PnmChannelWriteCmd(ClientData, Tcl_Interp *interp, int argc,
                                             const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    if (argc != 3 && argc != 5)
        return c.errorCode("USAGE", "wrong # args: should be %s channel r ?g b?", argv[0]);
    const char *name;
    if (!c.word(name))
        return TCL_ERROR;
    int mode;
    Tcl_Channel ch = Tcl_GetChannel(interp, name, &mode);
    if (!ch)
        return c.errorCode("HANDLE", "%s: no such channel %s", argv[0], name);
    if (!(mode & TCL_WRITABLE))
        return c.error("%s: channel %s is not open for writing", argv[0], name);
    ByteImage *r, *g = nullptr, *b = nullptr;
    if (!c.handle(r, "%s: no such byte image %s"))
        return TCL_ERROR;
    if (argc == 5 &&
        (!c.handle(g, "%s: no such byte image %s") || !c.handle(b, "%s: no such byte image %s")))
        return TCL_ERROR;
    int64_t n = PnmChannelWrite(ch, r, g, b);
    if (n < 0)
        return c.errorCode("IO", "%s: error writing channel %s: %s", argv[0], name,
                           Tcl_PosixError(interp));
    return c.resultInt(n);
}
