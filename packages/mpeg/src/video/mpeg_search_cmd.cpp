/*
 * mpeg_search_cmd.cpp --
 *
 *	The Tcl commands of the motion search: byte_compute_intermediates,
 *	byte_p_motion_vec_search and byte_b_motion_vec_search.
 */
#include <vector>

#include "kiv/cmd.h"
#include "kiv/mpegenc.h"
#include "kiv/registry.h"
#include "mpeg_encode_cmd.h"
#include "mpeg_hdr.h"

using namespace kiv;
using kiv::mpeg::MpegError;

namespace {

// Turns Tcl arguments into typed image and header pointers and hands them to the routines that do
// the pixel work. Each command runs one chain of tests joined by ||, whose argument steps take the
// words in turn, so their order is the order of the arguments, and the first failure ends the
// command before the image routine is called. The searches accept an empty string in place of a
// list of intermediates; whether that is allowed is tested last, because it depends on the picture
// header and on the outcome of the list parse.
const char *const picLookup = "%s: no such mpeg pic header %s";
const char *const byteLookup = "%s: no such byteImage %s";
const char *const vectorLookup = "%s: no such vectorImage %s";

/*
 * The next argument as a list of three byte images into out. With
 * emptyAllowed an empty string leaves out NULL (*given false). A list
 * that is not one, or (for byte_compute_intermediates, countMessage NULL)
 * of another length, is "%s: expecting a list of 3 byte images".
 */
bool IntermediatesArg(Cmd &c, ByteImage *out[3], bool *given, const char *countMessage) {
    const char *text;
    if (!c.word(text))
        return false;
    if (given) {
        *given = *text != '\0';
        // An empty string counts as success and leaves out untouched, so callers that allow it
        // start with three null pointers and go by given.
        if (!*given)
            return true;
    }
    int count;
    const char **elements;
    // With a null interpreter Tcl leaves no message of its own, and the one from c.fail stands.
    if (Tcl_SplitList(nullptr, text, &count, &elements) != TCL_OK)
        return c.fail("%s: expecting a list of 3 byte images", c.name());
    bool ok = true;
    if (count != 3) {
        ok = countMessage ? c.fail(countMessage, c.name(), text)
                          : c.fail("%s: expecting a list of 3 byte images", c.name());
    }
    // A wrong count has already cleared ok, so a list of two is never read at index 2.
    for (int i = 0; ok && i < 3; i++) {
        out[i] = static_cast<ByteImage *>(KivGetTyped(elements[i], KivType<ByteImage>::prefix));
        if (!out[i])
            ok = c.fail("%s: no such byte image (%d) of %s", c.name(), i, text);
    }
    // Tcl_SplitList returns pointers and strings in one block, so one free is enough. Failures
    // above clear ok instead of returning, so that they pass through here.
    Tcl_Free(reinterpret_cast<char *>(elements));
    return ok;
}

/* A half-sample search reads the intermediates; without them it is refused. */
bool NeedsIntermediates(Cmd &c, bool searched, bool fullPel, bool given, const char *ref) {
    if (searched && !fullPel && !given)
        return MpegError(c, "INTERMEDIATES",
                         "%s: a half-sample search needs the intermediates of %s", c.name(), ref),
               false;
    return true;
}

} // namespace

int ByteComputeIntermediatesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    ByteImage *ref;
    ByteImage *out[3];
    // With given null an empty string gets no special treatment: it splits into 0 elements and
    // fails the count.
    if (!c.usage("<original> <intermediates>") ||
        !c.handle(ref, "%s: no such mpeg pic header %s") ||
        !IntermediatesArg(c, out, nullptr, nullptr))
        return TCL_ERROR;
    ByteComputeIntermediates(ref, out);
    return TCL_OK;
}

int BytePMotionVecSearchCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegPicHdr *pic;
    ByteImage *cur, *prev;
    ByteImage *inter[3] = {nullptr, nullptr, nullptr};
    bool given;
    VectorImage *fmv;
    if (!c.usage("<picHdr> <curr> <prev> <intermediates> <fmv>") || !c.handle(pic, picLookup) ||
        !c.handle(cur, byteLookup) || !c.handle(prev, byteLookup) ||
        !IntermediatesArg(c, inter, &given, "%s: %s should contain 3 byteImages.") ||
        !c.handle(fmv, vectorLookup) ||
        !NeedsIntermediates(c, true, pic->fullPelForward, given, c.arg(3)))
        return TCL_ERROR;
    // The search gets a null pointer, not an array of nulls, when the list was empty. The chain
    // above lets that happen only for full-pel vectors.
    BytePMotionVecSearch(pic, cur, prev, given ? inter : nullptr, fmv);
    return TCL_OK;
}

int ByteBMotionVecSearchCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    MpegPicHdr *pic;
    ByteImage *cur, *prev, *next;
    ByteImage *interPrev[3] = {nullptr, nullptr, nullptr},
              *interNext[3] = {nullptr, nullptr, nullptr};
    bool givenPrev, givenNext;
    // Must outlive the search, which gets a bare pointer into it.
    std::vector<int> slices;
    VectorImage *fmv, *bmv;
    // A direction whose f value is 0 counts as not searched, so its intermediates may be empty
    // even without full-pel vectors. With forwardF 0 and backwardF 2, only interNext can be
    // required.
    if (!c.usageMessage(10, "wrong # args: should be %s <picHdr> <curr> <prev>         "
                            "<interPrev> <interNext> <sliceInfo> <fmv> <bmv>") ||
        !c.handle(pic, picLookup) || !c.handle(cur, byteLookup) || !c.handle(prev, byteLookup) ||
        !c.handle(next, byteLookup) ||
        !IntermediatesArg(c, interPrev, &givenPrev, "%s: %s should contain 3 byteImages.") ||
        !IntermediatesArg(c, interNext, &givenNext, "%s: %s should contain 3 byteImages.") ||
        !mpeg::SliceLengthsArg(c, slices) || !c.handle(fmv, vectorLookup) ||
        !c.handle(bmv, vectorLookup) ||
        !NeedsIntermediates(c, pic->forwardF != 0, pic->fullPelForward, givenPrev, c.arg(3)) ||
        !NeedsIntermediates(c, pic->backwardF != 0, pic->fullPelBackward, givenNext, c.arg(4)))
        return TCL_ERROR;
    ByteBMotionVecSearch(pic, cur, prev, next, givenPrev ? interPrev : nullptr,
                         givenNext ? interNext : nullptr, slices.data(), (int)slices.size(), fmv,
                         bmv);
    return TCL_OK;
}
