/*
 * mpeg_seqext.cpp --
 *
 *	Whether a sequence header is followed by a sequence extension: the
 *	mark of an MPEG-2 video stream, whose pictures this decoder does not
 *	read. The header parse passes extension data over without decoding
 *	it, so a tool asks this before it decodes anything.
 */
#include <cstdint>

#include "kiv/cmd.h"
#include "kiv/mpeg.h"

namespace {

constexpr uint32_t kSeqStartCode = 0x1B3;
constexpr uint32_t kExtStartCode = 0x1B5;
constexpr int kFixedBytes = 12;  /* start code and fields up to the matrix flags */
constexpr int kMatrixBytes = 64; /* one loaded quantiser matrix */

/* The four bytes at p as a big-endian value (the caller checked they are there). */
uint32_t Word(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

} // namespace

/*
 * MpegSeqHdrHasExtension --
 *	At a cursor on a sequence start code: 1 when an extension start code
 *	(00 00 01 B5) directly follows the header's fixed fields and matrices,
 *	else 0 (also when the data ends first). -2 (MPEG_NO_START_CODE) when
 *	the cursor is not on a sequence header. Reads only inside the data and
 *	moves nothing.
 */
KIV_EXPORT int MpegSeqHdrHasExtension(BitParser *bp) {
    if (!bp->bs || bp->bitCount != 0)
        return -2;
    const uint8_t *at = bp->offsetPtr;
    const uint8_t *end = bp->bs->endDataPtr;
    if (end - at < 4 || Word(at) != kSeqStartCode)
        return -2;
    if (end - at < kFixedBytes)
        return 0; /* a cut header: its parse tells */
    /* The last fixed byte ends with the intra matrix flag; the non-intra flag
       follows it, or follows the 64 intra matrix bytes. */
    int64_t size = kFixedBytes;
    bool intraLoaded = at[11] & 0x02;
    bool nonIntraLoaded;
    if (intraLoaded) {
        size += kMatrixBytes;
        if (end - at < size)
            return 0;
        nonIntraLoaded = at[size - 1] & 0x01;
    } else {
        nonIntraLoaded = at[11] & 0x01;
    }
    if (nonIntraLoaded)
        size += kMatrixBytes;
    if (end - at < size + 4)
        return 0;
    return Word(at + size) == kExtStartCode ? 1 : 0;
}

/* mpeg_seq_hdr_has_extension bitParser: 1 when a sequence extension (MPEG-2) follows, else 0. */
KIV_EXPORT int MpegSeqHdrHasExtensionCmd(ClientData, Tcl_Interp *interp, int argc,
                                                    const char *argv[]) {
    kiv::Cmd c(interp, argc, argv);
    BitParser *bp;
    if (!c.usage("bitParser") || !c.handle(bp, "%s: no such bitstream %s"))
        return TCL_ERROR;
    int rc = MpegSeqHdrHasExtension(bp);
    if (rc < 0) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s: not at a sequence header start code", argv[0]));
        Tcl_SetErrorCode(interp, "KIV", "MPEG", "NO_START_CODE", (char *)nullptr);
        return TCL_ERROR;
    }
    return c.resultInt(rc);
}
