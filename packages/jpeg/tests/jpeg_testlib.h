/*
 * jpeg_testlib.h --
 *
 *	Helpers of the JPEG tests: files, a whole-file decode through the
 *	package's C operations, a whole-file encode from ScImages, and (when the
 *	system libjpeg is linked) its coefficients and raw component planes.
 */
#ifndef KIV_JPEG_TESTLIB_H
#define KIV_JPEG_TESTLIB_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kiv/dct.h"
#include "kiv/jpeg.h"

#ifdef KIV_HAVE_LIBJPEG
#include <csetjmp>
#include <jpeglib.h>
#endif

namespace jt {

inline std::string CorpusDir() {
    const char *e = getenv("KIV_CORPUS");
    std::string d = e && *e ? e : "../shared/corpus";
    FILE *f = fopen((d + "/MANIFEST.tsv").c_str(), "rb");
    if (!f)
        return "";
    fclose(f);
    return d;
}

inline std::vector<uint8_t> ReadFile(const std::string &path) {
    std::vector<uint8_t> data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    fclose(f);
    return data;
}

/* Corpus JPEG files (bad ones too), from the manifest. */
inline std::vector<std::string> CorpusJpegs(bool bad) {
    std::vector<std::string> files;
    std::string dir = CorpusDir();
    if (dir.empty())
        return files;
    FILE *f = fopen((dir + "/MANIFEST.tsv").c_str(), "rb");
    char line[8192];
    while (fgets(line, sizeof line, f)) {
        std::string name(line, strcspn(line, "\t"));
        bool isBad = name.rfind("bad/a_jpg", 0) == 0;
        bool isJpeg = name.rfind("jpeg/", 0) == 0;
        if ((bad && isBad) || (!bad && isJpeg))
            files.push_back(dir + "/" + name);
    }
    fclose(f);
    return files;
}

/* The small fixtures kept in the repository (tests/data/jpeg), made by cjpeg. */
inline std::vector<std::string> FixtureJpegs() {
    std::string here = __FILE__;
    std::string dir = here.substr(0, here.rfind('/')) + "/../../../tests/data/jpeg/";
    std::vector<std::string> files;
    for (const char *name : {"f_420_45x29.jpg", "f_422_restart_45x29.jpg", "f_gray_opt_45x29.jpg",
                             "f_444_45x29.jpg", "f_420_3scans_40x24.jpg"}) {
        FILE *f = fopen((dir + name).c_str(), "rb");
        if (f) {
            fclose(f);
            files.push_back(dir + name);
        }
    }
    return files;
}

/* Every valid JPEG the tests know: the corpus's (when present) and the fixtures. */
inline std::vector<std::string> ValidJpegs() {
    std::vector<std::string> files = CorpusJpegs(false), fixtures = FixtureJpegs();
    files.insert(files.end(), fixtures.begin(), fixtures.end());
    return files;
}

/* A stream holding exactly the given bytes (so a read past them is a heap overrun). */
struct Stream {
    BitStream *bs;
    BitParser *bp;
    explicit Stream(const std::vector<uint8_t> &bytes, size_t length = SIZE_MAX) {
        length = std::min(length, bytes.size());
        bs = BitStreamNew(static_cast<int>(length));
        if (length)
            memcpy(bs->buffer, bytes.data(), length);
        bs->endDataPtr = bs->buffer + length;
        bp = BitParserNew();
        BitParserWrap(bp, bs);
    }
    explicit Stream(int capacity) {
        bs = BitStreamNew(capacity);
        bp = BitParserNew();
        BitParserWrap(bp, bs);
    }
    ~Stream() {
        BitParserFree(bp);
        BitStreamFree(bs);
    }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(bs->buffer, bs->endDataPtr); }
};

struct ImageDeleter {
    void operator()(ScImage *image) const { ScFree(image); }
};
using Image = std::unique_ptr<ScImage, ImageDeleter>;

/* One decoded scan: the frame component of each scan component and its image. */
struct Scan {
    JpegHdr hdrAtScan; /* the tables in effect for this scan */
    JpegScanHdr scanHdr;
    Image images[3];
    int dataStart = 0, dataEnd = 0; /* byte range of the entropy-coded data */
};

/* A whole file through the package: the header, every scan, the first failure. */
struct Decoded {
    JpegHdr hdr{};
    std::vector<Scan> scans;
    int code = 0; /* 0, or the first negative result */
    std::string detail;
    int eoiAt = -1;
};

/* The image size a scan component needs (the decoder's own rule, restated for allocation). */
inline void RequiredSize(const JpegHdr &h, const JpegScanHdr &s, int i, int &w, int &hgt) {
    int f = s.scanId[i];
    int hi = h.blockWidth[f], vi = h.blockHeight[f];
    int X = static_cast<uint16_t>(h.width), Y = static_cast<uint16_t>(h.height);
    if (s.numOfComponents == 1) {
        w = ((X * hi + h.maxBlockWidth - 1) / h.maxBlockWidth + 7) / 8;
        hgt = ((Y * vi + h.maxBlockHeight - 1) / h.maxBlockHeight + 7) / 8;
    } else {
        w = (X + 8 * h.maxBlockWidth - 1) / (8 * h.maxBlockWidth) * hi;
        hgt = (Y + 8 * h.maxBlockHeight - 1) / (8 * h.maxBlockHeight) * vi;
    }
}

inline Decoded DecodeOurs(const std::vector<uint8_t> &bytes, size_t length = SIZE_MAX,
                          long maxBlocks = 1 << 22) {
    Decoded d;
    Stream s(bytes, length);
    JpegStatus status{};
    int code = kiv::JpegHdrParseEx(s.bp, &d.hdr, &status);
    if (code < 0) {
        d.code = code;
        d.detail = status.detail;
        return d;
    }
    for (;;) {
        const uint8_t *p = s.bp->offsetPtr;
        if (s.bs->endDataPtr - p >= 2 && p[0] == 0xFF && p[1] == 0xD9) {
            d.eoiAt = static_cast<int>(p - s.bs->buffer);
            return d;
        }
        Scan scan{};
        code = kiv::JpegScanHdrParseEx(s.bp, &d.hdr, &scan.scanHdr, &status);
        if (code < 0) {
            d.code = code;
            d.detail = status.detail;
            return d;
        }
        ScImage *images[3] = {nullptr, nullptr, nullptr};
        long blocks = 0;
        for (int i = 0; i < scan.scanHdr.numOfComponents; i++) {
            int w, h;
            RequiredSize(d.hdr, scan.scanHdr, i, w, h);
            blocks += static_cast<long>(w) * h;
            if (blocks > maxBlocks) {
                d.code = -100;
                d.detail = "too large for the test";
                return d;
            }
            scan.images[i].reset(ScNew(w, h));
            images[i] = scan.images[i].get();
        }
        scan.hdrAtScan = d.hdr;
        scan.dataStart = static_cast<int>(s.bp->offsetPtr - s.bs->buffer);
        code = kiv::JpegScanParseEx(s.bp, &d.hdr, &scan.scanHdr, images,
                                    scan.scanHdr.numOfComponents, false, &status);
        scan.dataEnd = static_cast<int>(s.bp->offsetPtr - s.bs->buffer);
        d.scans.push_back(std::move(scan));
        if (code < 0) {
            d.code = code;
            d.detail = status.detail;
            return d;
        }
    }
}

/* The 64 dequantised coefficients of a block in natural order, DC without its level shift. */
inline void BlockCoefficients(const ScBlock *b, int *coef) {
    for (int k = 0; k < 64; k++)
        coef[k] = 0;
    coef[0] = b->dc - 1024;
    for (int i = 0; i < b->numOfAC; i++)
        coef[theZigZag[b->index[i]]] = b->value[i];
}

inline ScBlock *BlockAt(ScImage *image, int column, int row) {
    return image->firstByte + static_cast<ptrdiff_t>(row) * image->parentWidth + column;
}

/*
 * A header ready for re-encoding what `parsed` describes: the same sizes
 * and tables, quantisers turned to zig-zag order, every present table
 * flagged for writing.
 */
inline JpegHdr EncodingHeader(const JpegHdr &parsed) {
    JpegHdr h = parsed;
    h.numOfQts = 0;
    for (int t = 0; t < 4; t++) {
        if (parsed.qt[t].precision)
            h.numOfQts = static_cast<int16_t>(t + 1);
        for (int k = 0; k < 64; k++)
            h.qt[t].values[k] = parsed.qt[t].values[theZigZag[k]];
        int dcCodes = 0, acCodes = 0;
        for (int i = 0; i < 16; i++) {
            dcCodes += parsed.huffTables[t].dc.bits[i];
            acCodes += parsed.huffTables[t].ac.bits[i];
        }
        h.huffTables[t].htFlags = (dcCodes ? 1 : 0) | (acCodes ? 2 : 0);
    }
    return h;
}

/*
 * Writes a whole file from decoded scans: SOI, DQT, SOF0, then per scan
 * DHT, (DRI,) SOS and the scan, then EOI. Answers the bytes, empty on failure.
 * The frame's component identifiers become the indexes 0..n-1, and the scan
 * headers name components by those indexes.
 */
inline std::vector<uint8_t> EncodeOurs(const JpegHdr &parsed, std::vector<Scan> &scans,
                                       std::vector<std::pair<int, int>> *scanRanges = nullptr) {
    JpegHdr h = EncodingHeader(parsed);
    Stream out(1 << 22);
    if (JpegStartCodeEncode(out.bp) < 0 || JpegHdrQtEncode(&h, out.bp) < 0 ||
        JpegHdrEncode(&h, 1, out.bp) < 0)
        return {};
    for (Scan &scan : scans) {
        /* Each scan gets the Huffman tables in effect when it was read, written before it. */
        JpegHdr hs = EncodingHeader(scan.hdrAtScan);
        JpegScanHdr sh = scan.scanHdr;
        for (int t = 0; t < 4; t++)
            hs.huffTables[t].htFlags = 0;
        for (int i = 0; i < sh.numOfComponents; i++) {
            hs.huffTables[sh.dcId[i]].htFlags |= 1;
            hs.huffTables[sh.acId[i]].htFlags |= 2;
        }
        if (JpegHdrHtEncode(&hs, out.bp) < 0 || JpegScanHdrEncode(&hs, &sh, out.bp) < 0)
            return {};
        JpegHuffTable *table = JpegHuffTableNew(sh.numOfComponents);
        JpegHuffTableInit(&hs, &sh, table);
        ScImage *images[3] = {scan.images[0].get(), scan.images[1].get(), scan.images[2].get()};
        int start = static_cast<int>(out.bp->offsetPtr - out.bs->buffer);
        int n = JpegScanEncode(&hs, &sh, table, images, sh.numOfComponents, out.bp);
        JpegHuffTableFree(table);
        if (n < 0)
            return {};
        if (scanRanges)
            scanRanges->push_back({start, start + n});
    }
    if (JpegEndCodeEncode(out.bp) < 0)
        return {};
    return out.bytes();
}

#ifdef KIV_HAVE_LIBJPEG
/* ---- The peer: libjpeg ----------------------------------------------------------------- */

struct PeerError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    int warnings = 0;
    char message[JMSG_LENGTH_MAX] = "";
};

inline void PeerExit(j_common_ptr cinfo) {
    PeerError *e = reinterpret_cast<PeerError *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

inline void PeerMessage(j_common_ptr cinfo, int level) {
    PeerError *e = reinterpret_cast<PeerError *>(cinfo->err);
    if (level < 0) {
        if (!e->warnings)
            (*cinfo->err->format_message)(cinfo, e->message);
        e->warnings++;
    }
}

struct PeerComponent {
    int id, h, v;
    int blocksWide, blocksHigh; /* the coefficient array's size */
    int qt[64];                 /* natural order */
    std::vector<int16_t> coef;  /* quantised, natural order, 64 per block, row-major blocks */
    /* Raw samples (when asked for): width x height of the padded component plane. */
    int planeWidth = 0, planeHeight = 0;
    int codedWidth = 0, codedHeight = 0; /* the samples of the blocks inside the picture */
    std::vector<uint8_t> plane;
};

struct PeerDecoded {
    bool ok = false;
    int warnings = 0;
    std::string message;
    int width = 0, height = 0;
    std::vector<PeerComponent> comps;
};

/*
 * Compares every block of image with the peer component's quantised
 * coefficients times its table: empty when they agree, else what differs
 * first (the image larger than the component's arrays, or the block and
 * coefficient).
 */
inline std::string BlocksDiffer(ScImage *image, const PeerComponent &pc) {
    if (image->width > pc.blocksWide || image->height > pc.blocksHigh)
        return "image of " + std::to_string(image->width) + "x" + std::to_string(image->height) +
               " blocks, component of " + std::to_string(pc.blocksWide) + "x" +
               std::to_string(pc.blocksHigh);
    for (int by = 0; by < image->height; by++)
        for (int bx = 0; bx < image->width; bx++) {
            int coef[64];
            BlockCoefficients(BlockAt(image, bx, by), coef);
            const int16_t *expected = &pc.coef[(static_cast<size_t>(by) * pc.blocksWide + bx) * 64];
            for (int k = 0; k < 64; k++)
                if (coef[k] != expected[k] * pc.qt[k])
                    return "block " + std::to_string(bx) + "," + std::to_string(by) +
                           " coefficient " + std::to_string(k) + ": " + std::to_string(coef[k]) +
                           " against " + std::to_string(expected[k] * pc.qt[k]);
        }
    return "";
}

/* libjpeg's quantised coefficients (jpeg_read_coefficients) of a file in memory. */
inline PeerDecoded PeerCoefficients(const std::vector<uint8_t> &bytes) {
    PeerDecoded out;
    jpeg_decompress_struct cinfo;
    PeerError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = PeerExit;
    err.mgr.emit_message = PeerMessage;
    if (setjmp(err.jump)) {
        out.message = err.message;
        jpeg_destroy_decompress(&cinfo);
        return out;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr *arrays = jpeg_read_coefficients(&cinfo);
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    for (int c = 0; c < cinfo.num_components; c++) {
        jpeg_component_info *ci = &cinfo.comp_info[c];
        PeerComponent pc;
        pc.id = ci->component_id;
        pc.h = ci->h_samp_factor;
        pc.v = ci->v_samp_factor;
        pc.blocksWide =
            (ci->width_in_blocks + ci->h_samp_factor - 1) / ci->h_samp_factor * ci->h_samp_factor;
        pc.blocksHigh =
            (ci->height_in_blocks + ci->v_samp_factor - 1) / ci->v_samp_factor * ci->v_samp_factor;
        for (int k = 0; k < 64; k++)
            pc.qt[k] = ci->quant_table->quantval[k];
        pc.coef.assign(static_cast<size_t>(pc.blocksWide) * pc.blocksHigh * 64, 0);
        for (int by = 0; by < pc.blocksHigh; by++) {
            JBLOCKARRAY row = (*cinfo.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], by, 1, FALSE);
            for (int bx = 0; bx < pc.blocksWide; bx++)
                for (int k = 0; k < 64; k++)
                    pc.coef[(static_cast<size_t>(by) * pc.blocksWide + bx) * 64 + k] =
                        row[0][bx][k];
        }
        out.comps.push_back(std::move(pc));
    }
    jpeg_finish_decompress(&cinfo);
    out.warnings = err.warnings;
    if (err.warnings)
        out.message = err.message;
    jpeg_destroy_decompress(&cinfo);
    out.ok = true;
    return out;
}

/* libjpeg's component planes (raw data, accurate integer IDCT), padded to whole MCUs. */
inline PeerDecoded PeerPlanes(const std::vector<uint8_t> &bytes) {
    PeerDecoded out;
    jpeg_decompress_struct cinfo;
    PeerError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = PeerExit;
    err.mgr.emit_message = PeerMessage;
    std::vector<std::vector<JSAMPROW>> rows;
    if (setjmp(err.jump)) {
        out.message = err.message;
        jpeg_destroy_decompress(&cinfo);
        return out;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.raw_data_out = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = FALSE;
    if (cinfo.num_components == 3)
        cinfo.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    int mcuRows = cinfo.max_v_samp_factor * DCTSIZE;
    int mcusDown = (cinfo.image_height + mcuRows - 1) / mcuRows;
    out.comps.resize(cinfo.num_components);
    rows.resize(cinfo.num_components);
    for (int c = 0; c < cinfo.num_components; c++) {
        jpeg_component_info *ci = &cinfo.comp_info[c];
        PeerComponent &pc = out.comps[c];
        pc.h = ci->h_samp_factor;
        pc.v = ci->v_samp_factor;
        pc.planeWidth = (ci->width_in_blocks + pc.h - 1) / pc.h * pc.h * DCTSIZE;
        pc.planeHeight = mcusDown * pc.v * DCTSIZE;
        pc.codedWidth = ci->width_in_blocks * DCTSIZE;
        pc.codedHeight = ci->height_in_blocks * DCTSIZE;
        pc.plane.assign(static_cast<size_t>(pc.planeWidth) * pc.planeHeight, 0);
    }
    JSAMPARRAY planes[MAX_COMPONENTS];
    for (int m = 0; m < mcusDown; m++) {
        for (int c = 0; c < cinfo.num_components; c++) {
            PeerComponent &pc = out.comps[c];
            rows[c].resize(pc.v * DCTSIZE);
            for (int r = 0; r < pc.v * DCTSIZE; r++)
                rows[c][r] =
                    pc.plane.data() + static_cast<size_t>(m * pc.v * DCTSIZE + r) * pc.planeWidth;
            planes[c] = rows[c].data();
        }
        jpeg_read_raw_data(&cinfo, planes, mcuRows);
    }
    jpeg_finish_decompress(&cinfo);
    out.warnings = err.warnings;
    jpeg_destroy_decompress(&cinfo);
    out.ok = true;
    return out;
}
#endif

} // namespace jt

#endif /* KIV_JPEG_TESTLIB_H */
