/*
 * sc_blocks.cpp --
 *
 *	Fuzz target over the block operations of the DCT-domain code: copies,
 *	quantisation and dequantisation, addition and scaling of ScImages, the
 *	conversions between ByteImages and ScImages, and the motion-compensated
 *	reconstructions and encoders. Every image lives in an allocation of
 *	exactly its rows (so ASan sees any access past it), the blocks start as
 *	raw input bytes (any numOfAC, any index list, any flags), vectors point
 *	anywhere, and the image sizes need not agree. Each operation runs twice
 *	on identical copies, once on the scalar paths and once on the fast ones:
 *	the two results must be identical. Afterwards every block that an
 *	operation wrote has a sound list (count 0..63, indexes strictly
 *	increasing within 1..63).
 */
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "kiv/dct.h"
#include "kiv/motion.h"
#include "kiv/scimage.h"
#include "fuzz_support.h"

namespace {

using fuzz::Check;

/*
 * An image record over exactly height rows of parentWidth elements (the
 * last row only width long), filled from the input. Copyable so that the
 * scalar and fast runs start from the same elements.
 */
template <class Img, class E> struct Exact {
    std::vector<uint8_t> initial;
    std::unique_ptr<E[]> storage;
    size_t count = 0;
    Img img{};

    Exact(FuzzedDataProvider &in, int maxWidth, int maxHeight) {
        int width = in.ConsumeIntegralInRange(0, maxWidth);
        int height = in.ConsumeIntegralInRange(0, maxHeight);
        int stride = width + in.ConsumeIntegralInRange(0, 2);
        count = height > 0 ? static_cast<size_t>(stride) * (height - 1) + width : 0;
        initial = in.ConsumeBytes<uint8_t>(count * sizeof(E));
        initial.resize(count * sizeof(E), 0x3C);
        img.width = width;
        img.height = height;
        img.parentWidth = stride;
        reset();
    }
    Exact(const Exact &other) : initial(other.initial), count(other.count), img(other.img) {
        reset();
    }
    /* Back to the input's elements, in a fresh exact-size allocation. */
    void reset() {
        storage.reset(new E[count ? count : 1]);
        if (count)
            std::memcpy(static_cast<void *>(storage.get()), initial.data(), count * sizeof(E));
        img.firstByte = count ? storage.get() : nullptr;
    }
    bool same(const Exact &other) const {
        return count == 0 ||
               std::memcmp(static_cast<const void *>(storage.get()),
                           static_cast<const void *>(other.storage.get()), count * sizeof(E)) == 0;
    }
};

using Byte = Exact<ByteImage, unsigned char>;
using Sc = Exact<ScImage, ScBlock>;
using Vec = Exact<VectorImage, Vector>;

/* A block list is sound: the count in 0..63 and the indexes strictly increasing in 1..63. */
bool SoundList(const ScBlock &b) {
    if (b.numOfAC < 0 || b.numOfAC > 63)
        return false;
    int last = 0;
    for (int i = 0; i < b.numOfAC; i++) {
        if (b.index[i] <= last || b.index[i] > 63)
            return false;
        last = b.index[i];
    }
    return true;
}

/* Every block that differs from the input's bytes was written and must have a sound list. */
void ChangedBlocksSound(const Sc &sc) {
    const ScBlock *initial = reinterpret_cast<const ScBlock *>(sc.initial.data());
    for (size_t i = 0; i < sc.count; i++) {
        ScBlock before;
        std::memcpy(&before, initial + i, sizeof before);
        if (std::memcmp(&before, &sc.storage[i], sizeof before) != 0)
            Check(SoundList(sc.storage[i]));
    }
}

/* The operands of one run: every operation takes what it needs from these. */
struct Operands {
    Byte curr, past, future, dest, scale;
    Sc a, b, out;
    Vec fwd, bwd;
    int tableChoice;
    double k;
    int blockRow, blockCol, shift;
    Operands(FuzzedDataProvider &in)
        : curr(in, 40, 40), past(in, 40, 40), future(in, 40, 40), dest(in, 40, 40), scale(in, 5, 5),
          a(in, 5, 5), b(in, 5, 5), out(in, 5, 5), fwd(in, 3, 3), bwd(in, 3, 3),
          tableChoice(in.ConsumeIntegralInRange(0, 3)), k(in.ConsumeFloatingPoint<double>()),
          blockRow(in.ConsumeIntegralInRange(-2, 6)), blockCol(in.ConsumeIntegralInRange(-2, 6)),
          shift(in.ConsumeIntegralInRange(-1, 9)) {}
};

const char *const tableNames[] = {"mpeg-intra", "mpeg-non-intra", "jpeg-y", "jpeg-uv"};

/* Runs operation op on o; answers the operation's code (0 for those without one). */
int Run(int op, Operands &o, short *residual) {
    const int *table = ScNamedQuantTable(tableNames[o.tableChoice]);
    const int *nonIntra = ScNamedQuantTable("mpeg-non-intra");
    switch (op) {
    case 0: ScCopy(&o.a.img, &o.out.img); return 0;
    case 1: ScCopyDcAc(&o.a.img, &o.out.img); return 0;
    case 2: return ScQuantize(&o.a.img, &o.scale.img, table, &o.out.img);
    case 3: return ScDequantize(&o.a.img, &o.scale.img, table, &o.out.img);
    case 4: return ScDequantize(&o.a.img, &o.scale.img, table, &o.a.img);
    case 5: return ScNonIDequantize(&o.a.img, &o.scale.img, table, nonIntra, &o.out.img);
    case 6: ScAdd(&o.a.img, &o.b.img, &o.out.img); return 0;
    case 7: ScAdd(&o.a.img, &o.b.img, &o.a.img); return 0;
    case 8: ScMultiply(&o.a.img, o.k, &o.out.img); return 0;
    case 9: ByteToSc(&o.curr.img, &o.out.img); return 0;
    case 10: return ByteToScI(&o.curr.img, &o.scale.img, table, &o.out.img);
    case 11: ScIToByte(&o.a.img, &o.dest.img); return 0;
    case 12: ScPToY(&o.a.img, &o.fwd.img, &o.past.img, &o.dest.img); return 0;
    case 13: ScPToUV(&o.a.img, &o.fwd.img, &o.past.img, &o.dest.img); return 0;
    case 14:
        ScBToY(&o.a.img, &o.fwd.img, &o.bwd.img, &o.past.img, &o.future.img, &o.dest.img);
        return 0;
    case 15:
        ScBToUV(&o.a.img, &o.fwd.img, &o.bwd.img, &o.past.img, &o.future.img, &o.dest.img);
        return 0;
    case 16:
        return ByteYToScP(&o.curr.img, &o.past.img, &o.fwd.img, &o.scale.img, table, nonIntra,
                          &o.out.img);
    case 17:
        return ByteUVToScP(&o.curr.img, &o.past.img, &o.fwd.img, &o.scale.img, table, nonIntra,
                           &o.out.img);
    case 18:
        return ByteYToScB(&o.curr.img, &o.past.img, &o.future.img, &o.fwd.img, &o.bwd.img,
                          &o.scale.img, table, nonIntra, &o.out.img);
    case 19:
        return ByteUVToScB(&o.curr.img, &o.past.img, &o.future.img, &o.fwd.img, &o.bwd.img,
                           &o.scale.img, table, nonIntra, &o.out.img);
    default: {
        /* Any vector values, including neither direction existing. */
        Vector f = o.fwd.count ? o.fwd.img.firstByte[0] : Vector{0, 0, 0};
        Vector b = o.bwd.count ? o.bwd.img.firstByte[0] : Vector{0, 0, 0};
        return BBlockifyDiff(residual, &o.curr.img, &o.past.img, &o.future.img, o.blockRow,
                             o.blockCol, o.shift, &f, &b);
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    int op = in.ConsumeIntegralInRange(0, 20);
    Operands scalar(in);
    Operands fast = scalar;

    short scalarResidual[64] = {}, fastResidual[64] = {};
    bool before = kiv::ScalarForced();
    kiv::SetScalarForced(true);
    int scalarCode = Run(op, scalar, scalarResidual);
    kiv::SetScalarForced(false);
    int fastCode = Run(op, fast, fastResidual);
    kiv::SetScalarForced(before);

    Check(scalarCode == fastCode);
    Check(std::memcmp(scalarResidual, fastResidual, sizeof scalarResidual) == 0);
    Check(scalar.dest.same(fast.dest) && scalar.out.same(fast.out) && scalar.a.same(fast.a) &&
          scalar.b.same(fast.b));
    /* Written blocks and sources sanitised in place all end with sound lists. */
    for (const Sc *sc : {&scalar.a, &scalar.b, &scalar.out})
        ChangedBlocksSound(*sc);
    return 0;
}
