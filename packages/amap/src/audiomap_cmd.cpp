/*
 * audiomap_cmd.cpp --
 *
 *	Tcl commands of the audio maps. Their usage and lookup texts differ from
 *	command to command (they are interface and reproduced as they are), so
 *	each wrapper names its whole text. Every command checks that each map
 *	it is given is of the command's kind before touching it.
 */
#include <vector>

#include "audiomap_cmd.h"
#include "kiv/audio.h"
#include "kiv/cmd.h"

using namespace kiv;

namespace {

// The first %s in these texts is the command name. Those with a second %s also name the offending
// argument, so they cannot be swapped for kInvalidResolution, which takes the command name alone.
constexpr const char *kNoImageAudioMap = "%s: no such image audiomap %s";
constexpr const char *kNoAudioMap = "%s: no such audio map %s";
constexpr const char *kNoAudio = "%s: no such audio %s";
constexpr const char *kWrongKindNamed = "%s: audio map %s of wrong resolution";
constexpr const char *kInvalidResolution = "%s: invalid mapping resolution";

/*
 * Exact argument count with a usage text of its own; text is a format
 * whose one %s is the command name. Answers false after setting the
 * message.
 */
bool Usage(Cmd &c, int expectedArgc, const char *text) {
    // argc includes the command word, so a command with two arguments expects 3.
    if (c.argc() == expectedArgc)
        return true;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format arrives in a variable, which the compiler cannot check; hence the warning is
    // switched off around this one call. Every text passed in must contain exactly one string
    // conversion.
    c.errorCode("USAGE", text, c.name());
#pragma GCC diagnostic pop
    return false;
}

// Reads through map, so the handle has to be resolved successfully first.
bool IsKind(const AudioMap *map, int s, int d) { return map->srcRes == s && map->destRes == d; }

/* Lowest and highest sample value of a res-bit buffer. */
constexpr int Low(int res) { return res == 8 ? 0 : -32768; }
// The bounds serve in two roles: with the source width they limit a sample index, with the
// destination width they limit the values of a custom list.
constexpr int High(int res) { return res == 8 ? 255 : 32767; }

/* The exported per-kind functions, picked by kind. */
template <int S, int D> struct Ops;
// The primary template has no definition, so a pair of widths without a specialisation fails to
// compile. K is pasted into the names of the exported functions, and a new per-kind operation
// needs a forwarding member here before the command templates can use it.
#define KIV_AUDIOMAP_OPS(S, D, K)                                                                  \
    template <> struct Ops<S, D> {                                                                 \
        static AudioMap *New() { return AudioMap##K##New(); }                                      \
        static int Copy(AudioMap *a, AudioMap *b) { return AudioMap##K##Copy(a, b); }              \
        static int Apply(AudioMap *m, AudioBuffer *a, AudioBuffer *b) {                            \
            return AudioMap##K##Apply(m, a, b);                                                    \
        }                                                                                          \
        static int ApplySome(AudioMap *m, AudioBuffer *a, int so, int ss, int d, int ds,           \
                             AudioBuffer *b) {                                                     \
            return AudioMap##K##ApplySome(m, a, so, ss, d, ds, b);                                 \
        }                                                                                          \
        static int GetValue(AudioMap *m, int s, int *v) { return AudioMap##K##GetValue(m, s, v); } \
        static int SetValue(AudioMap *m, int s, int v) { return AudioMap##K##SetValue(m, s, v); }  \
        static int InitCustom(AudioMap *m, const int *v) { return AudioMap##K##InitCustom(m, v); } \
    };
KIV_AUDIOMAP_OPS(8, 8, 8To8)
KIV_AUDIOMAP_OPS(8, 16, 8To16)
KIV_AUDIOMAP_OPS(16, 8, 16To8)
KIV_AUDIOMAP_OPS(16, 16, 16To16)

template <int A, int B, int C> int Compose(AudioMap *m1, AudioMap *m2, AudioMap *out);
// Like Ops, the primary template is left undefined and each combination of widths is tied to its
// exported function.
#define KIV_AUDIOMAP_COMPOSE(A, B, C, F)                                                           \
    template <> int Compose<A, B, C>(AudioMap * m1, AudioMap * m2, AudioMap * out) {               \
        return F(m1, m2, out);                                                                     \
    }
// All these functions have the same signature, so the compiler cannot notice one paired with the
// wrong widths. The three numbers must be read off the function name: 8To1616To8 is 8, 16, 8.
KIV_AUDIOMAP_COMPOSE(8, 8, 8, AudioMap8To88To8Compose)
KIV_AUDIOMAP_COMPOSE(8, 8, 16, AudioMap8To88To16Compose)
KIV_AUDIOMAP_COMPOSE(16, 8, 8, AudioMap16To88To8Compose)
KIV_AUDIOMAP_COMPOSE(16, 8, 16, AudioMap16To88To16Compose)
KIV_AUDIOMAP_COMPOSE(8, 16, 8, AudioMap8To1616To8Compose)
KIV_AUDIOMAP_COMPOSE(8, 16, 16, AudioMap8To1616To16Compose)
KIV_AUDIOMAP_COMPOSE(16, 16, 8, AudioMap16To1616To8Compose)
KIV_AUDIOMAP_COMPOSE(16, 16, 16, AudioMap16To1616To16Compose)

} // namespace

/* audiomap_<kind>_new: a new map of the kind, all entries 0; its handle. */
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapNewCmd) {
    Cmd c(interp, argc, argv);
    if (!c.usage(""))
        return TCL_ERROR;
    AudioMap *map = Ops<S, D>::New();
    // The map does not exist in this case, so there is nothing to release.
    if (!map)
        return c.error("%s: out of memory", c.name());
    // Once the handle is made, it is what refers to the map until audiomap_free. If that step
    // fails nothing else would refer to the map, so it is freed here and the failure code passed
    // on.
    int rc = c.newHandle(map);
    if (rc != TCL_OK)
        AudioMapFree(map);
    return rc;
}

/* audiomap_<kind>_copy srcMap destMap: dest's entries become src's. */
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapCopyCmd) {
    Cmd c(interp, argc, argv);
    AudioMap *src, *dest;
    // The conditions run from left to right and stop at the first failure, which has then already
    // set its message. The handles are therefore read in argument order, and neither map is
    // touched unless both were found.
    if (!Usage(c, 3, "wrong #args, should be %s <srcMap> <destMap>") ||
        !c.handle(src, "%s: no such audiomap %s") || !c.handle(dest, "%s: no such audiomap %s"))
        return TCL_ERROR;
    // The source is tested before the destination, so when both are of the wrong kind the message
    // names argv[1].
    if (!IsKind(src, S, D))
        return c.error("%s: %s is of invalid mapping resolution", c.name(), argv[1]);
    if (!IsKind(dest, S, D))
        return c.error("%s: %s is of invalid mapping resolution", c.name(), argv[2]);
    Ops<S, D>::Copy(src, dest);
    return c.ok();
}

/* audiomap_<kind>_apply map srcaudio destaudio: dest[i] = entry(src[i]); lengths must agree. */
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapApplyCmd) {
    Cmd c(interp, argc, argv);
    AudioMap *map;
    AudioBuffer *src, *dest;
    // The count of 4 is the command word plus three arguments, and the order of the handle calls
    // has to follow the order in the usage text.
    if (!Usage(c, 4, "wrong #args, should be %s <map> <srcaudio> <destaudio>") ||
        !c.handle(map, kNoAudioMap) || !c.handle(src, kNoAudio) || !c.handle(dest, kNoAudio))
        return TCL_ERROR;
    if (!IsKind(map, S, D))
        return c.error(kInvalidResolution, c.name());
    // The library function would quietly stop at the shorter buffer; the command insists on equal
    // lengths so that a script learns of the mismatch.
    if (src->length != dest->length)
        return c.error("%s: source and destination audio must have the same length", c.name());
    // The return code is dropped, as a map of the wrong kind, the failure a script could cause
    // here, was reported above.
    Ops<S, D>::Apply(map, src, dest);
    return c.ok();
}

/*
 * audiomap_<kind>_apply_some map srcaudio srcOffset srcStride destOffset
 * destStride destaudio: the strided positions from the offsets, while both
 * lie inside their buffers.
 */
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapApplySomeCmd) {
    Cmd c(interp, argc, argv);
    AudioMap *map;
    AudioBuffer *src, *dest;
    int srcOffset, srcStride, destOffset, destStride;
    // Seven arguments are read strictly in this order, with the destination's offset and stride
    // coming before the destination buffer itself.
    if (!Usage(c, 8,
               "wrong #args, should be %s map srcaudio src offset src stride dest offset dest "
               "stride destaudio") ||
        !c.handle(map, kNoAudioMap) || !c.handle(src, kNoAudio) || !c.integer(srcOffset) ||
        !c.integer(srcStride) || !c.integer(destOffset) || !c.integer(destStride) ||
        !c.handle(dest, kNoAudio))
        return TCL_ERROR;
    if (!IsKind(map, S, D))
        return c.error(kInvalidResolution, c.name());
    if (src->length != dest->length)
        return c.error("%s: source and destination audio must have the same length", c.name());
    // The library refuses negative offsets and strides below 1 with a bare -1, and its result is
    // not looked at below. These two tests are what gives the script a message.
    if (srcOffset < 0 || destOffset < 0)
        return c.error("%s: offsets must not be negative", c.name());
    // A stride of 0 would keep both positions in place, so the copying loop could not end.
    if (srcStride < 1 || destStride < 1)
        return c.error("%s: strides must be at least 1", c.name());
    Ops<S, D>::ApplySome(map, src, srcOffset, srcStride, destOffset, destStride, dest);
    return c.ok();
}

/* Reads the sample-value argument of get_value / set_value; false with the message. */
template <int S> bool SampleIndex(Cmd &c, int &i) {
    // The text of the argument is fetched before it is parsed, because the range message quotes it
    // as the script wrote it.
    const char *a = c.arg(c.position());
    if (!c.integer(i)) {
        // Clears whatever the failed conversion left in the interpreter, so that the message set
        // next stands alone.
        Tcl_ResetResult(c.interp());
        return c.fail("%s: <i> must be an integer", c.name());
    }
    // S is the source width of the command, not of the map given: 0 to 255 for 8, -32768 to 32767
    // for 16.
    if (i < Low(S) || i > High(S))
        return c.fail("%s: <i> must be between %d and %d, got %s", c.name(), Low(S), High(S), a);
    return true;
}

/* audiomap_<kind>_get_value map i: the entry for sample value i. */
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapGetValueCmd) {
    Cmd c(interp, argc, argv);
    AudioMap *map;
    int i, v;
    // The index is parsed before the map's kind is tested, so a bad index is reported first even
    // when the map is of the wrong kind as well.
    if (!Usage(c, 3, "wrong #args, should be %s <map> <i>") || !c.handle(map, kNoImageAudioMap) ||
        !SampleIndex<S>(c, i))
        return TCL_ERROR;
    if (!IsKind(map, S, D))
        return c.error(kInvalidResolution, c.name());
    // v has no value until this call stores one. The call does so because the kind and the range
    // of i were checked above with the same limits it uses.
    Ops<S, D>::GetValue(map, i, &v);
    return c.resultf("%d", v);
}

/* audiomap_<kind>_set_value map i value: the entry for i becomes value cut to the entry width. */
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapSetValueCmd) {
    Cmd c(interp, argc, argv);
    AudioMap *map;
    int i, v;
    if (!Usage(c, 4, "wrong #args, should be %s <map> <i> <value>") ||
        !c.handle(map, kNoImageAudioMap) || !SampleIndex<S>(c, i))
        return TCL_ERROR;
    // Any integer passes, since there is no range test for the value. The conversion's own message
    // is replaced by one that names the argument.
    if (!c.integer(v)) {
        Tcl_ResetResult(interp);
        return c.error("%s: <value> must be an integer", c.name());
    }
    if (!IsKind(map, S, D))
        return c.error(kInvalidResolution, c.name());
    // The entry keeps the low bits: for an 8-bit destination 300 is stored as 44 and -1 as 255.
    // audiomap_<kind>_init_custom differs in refusing such values.
    Ops<S, D>::SetValue(map, i, v);
    return c.ok();
}

/*
 * audiomap_<kind>_init_custom values map: the entries from a list of 256
 * (8-bit source) or 65536 (16-bit source) integers in the destination's
 * range. Any bad element leaves the map unchanged.
 */
template <int S, int D> KIV_AUDIOMAP_CMD(AudioMapInitCustomCmd) {
    Cmd c(interp, argc, argv);
    List list;
    AudioMap *map;
    if (!c.usage(3, "<values> <target map>"))
        return TCL_ERROR;
    // The list is parsed before the map handle is looked up, so a malformed list is reported ahead
    // of an unknown map.
    if (!c.list(list)) {
        Tcl_ResetResult(interp);
        return c.error("%s: 1st argument must be of type list", c.name());
    }
    if (!c.handle(map, kNoAudioMap))
        return TCL_ERROR;
    if (!IsKind(map, S, D))
        return c.error(kWrongKindNamed, c.name(), argv[2]);
    // One element for each possible source sample, in ascending order. For a 16-bit source,
    // element 0 is the entry for sample -32768 and element 32768 the one for sample 0.
    const int n = S == 8 ? 256 : 65536;
    if (list.size() != n)
        return c.error("%s: list should have exactly %d elements", c.name(), n);
    // The numbers are gathered here first and the map is written once, after the loop. This is
    // what keeps it unchanged when, say, the last element is bad.
    std::vector<int> values(n);
    for (int i = 0; i < n; i++) {
        // With no interpreter given, Tcl_GetInt leaves no message of its own, so the text below
        // can name the position, counted from 0, and the element.
        if (Tcl_GetInt(nullptr, list[i], &values[i]) != TCL_OK)
            return c.error("%s: list element %d is not an integer: %s", c.name(), i, list[i]);
        // The limits come from the destination width, whereas the length came from the source
        // width: audiomap_16to8_init_custom wants 65536 numbers from 0 to 255.
        if (values[i] < Low(D) || values[i] > High(D))
            return c.error("List values must be between %d and %d", Low(D), High(D));
    }
    Ops<S, D>::InitCustom(map, values.data());
    return c.ok();
}

/* A fixed init: audiomap_..._init_... map fills a map of kind S -> D. */
template <int S, int D, int (*Fill)(AudioMap *)> KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd) {
    // The filling is a template argument, so each one gets a command function of its own and the
    // table needs no extra data to tell them apart. S and D must be the kind that Fill works on,
    // because the test below uses them and Fill's result is not examined.
    Cmd c(interp, argc, argv);
    AudioMap *map;
    if (!c.usage(2, "<target map>") || !c.handle(map, kNoAudioMap))
        return TCL_ERROR;
    if (!IsKind(map, S, D))
        return c.error(kWrongKindNamed, c.name(), argv[1]);
    Fill(map);
    return c.ok();
}

/* audiomap_16to16_init_volume map maxVal: gain 32767 / maxVal with saturation. */
KIV_AUDIOMAP_CMD(AudioMap16To16InitVolumeCmd) {
    Cmd c(interp, argc, argv);
    AudioMap *map;
    int maxVal;
    // The handle is resolved before the number is parsed, so an unknown map is reported ahead of a
    // malformed maximum.
    if (!c.usage(3, "<target map> <max val>") || !c.handle(map, kNoAudioMap) || !c.integer(maxVal))
        return TCL_ERROR;
    if (!IsKind(map, 16, 16))
        return c.error(kWrongKindNamed, c.name(), argv[1]);
    // The same limits as in AudioMap16To16InitVolume, repeated so that the message can quote the
    // value. The maximum is the sample value that reaches full scale: a smaller one means more
    // gain, and 32767 leaves samples as they are.
    if (maxVal < 1 || maxVal > 32767)
        return c.error("%s: <max val> must be between 1 and 32767, got %d", c.name(), maxVal);
    AudioMap16To16InitVolume(map, maxVal);
    return c.ok();
}

/*
 * audiomap_<k1>_<k2>_compose map1 map2 outMap: out = map2 after map1. The
 * message names the first of the three maps whose kind is wrong.
 */
template <int A, int B, int C> KIV_AUDIOMAP_CMD(AudioMapComposeCmd) {
    Cmd c(interp, argc, argv);
    AudioMap *m1, *m2, *out;
    if (!Usage(c, 4, "wrong #args, should be %s <map1> <map2> <outMap>") ||
        !c.handle(m1, kNoImageAudioMap) || !c.handle(m2, kNoImageAudioMap) ||
        !c.handle(out, kNoImageAudioMap))
        return TCL_ERROR;
    // The tests run in argument order and the first mismatch wins. B appears in both of the first
    // two: what map1 writes must have the width map2 reads.
    const char *bad = !IsKind(m1, A, B)    ? argv[1]
                      : !IsKind(m2, B, C)  ? argv[2]
                      : !IsKind(out, A, C) ? argv[3]
                                           : nullptr;
    if (bad)
        return c.error("%s: %s has invalid map resolution", c.name(), bad);
    // outMap may be the same map as map1 or map2, since the library finishes the result before
    // storing it. With an 8to8 map m, composing m, m into m replaces it by its double application.
    Compose<A, B, C>(m1, m2, out);
    return c.ok();
}

/* audiomap_free audiomap: releases the map; its handle is gone. */
KIV_AUDIOMAP_CMD(AudioMapFreeCmd) {
    Cmd c(interp, argc, argv);
    AudioMap *map;
    // take is used where the other commands use handle: it gives up the handle as well as finding
    // the map. This happens before the memory is freed, so no handle is left referring to a
    // released map.
    if (!c.usage("<audiomap>") || !c.take(map, kNoImageAudioMap))
        return TCL_ERROR;
    AudioMapFree(map);
    return c.ok();
}

/* audiomap_get_srcres map / audiomap_get_destres map: the width, 8 or 16. */
KIV_AUDIOMAP_CMD(AudioMapGetSrcResCmd) {
    Cmd c(interp, argc, argv);
    AudioMap *map;
    // There is no kind test, so this works on every map. A script can use the two widths to choose
    // the command family that fits a map it was given.
    if (!Usage(c, 2, "wrong #args, should be %s <map>") || !c.handle(map, kNoImageAudioMap))
        return TCL_ERROR;
    return c.resultf("%d", map->srcRes);
}
KIV_AUDIOMAP_CMD(AudioMapGetDestResCmd) {
    Cmd c(interp, argc, argv);
    AudioMap *map;
    if (!Usage(c, 2, "wrong #args, should be %s <map>") || !c.handle(map, kNoImageAudioMap))
        return TCL_ERROR;
    return c.resultf("%d", map->destRes);
}

/* The instantiations the command table uses. */
#define KIV_AUDIOMAP_INSTANTIATE(S, D)                                                             \
    template KIV_AUDIOMAP_CMD(AudioMapNewCmd<S, D>);                                               \
    template KIV_AUDIOMAP_CMD(AudioMapCopyCmd<S, D>);                                              \
    template KIV_AUDIOMAP_CMD(AudioMapApplyCmd<S, D>);                                             \
    template KIV_AUDIOMAP_CMD(AudioMapApplySomeCmd<S, D>);                                         \
    template KIV_AUDIOMAP_CMD(AudioMapGetValueCmd<S, D>);                                          \
    template KIV_AUDIOMAP_CMD(AudioMapSetValueCmd<S, D>);                                          \
    template KIV_AUDIOMAP_CMD(AudioMapInitCustomCmd<S, D>);
// The command templates are defined in this source file, while the command table in another one
// refers to them. Without these explicit instantiations the table's references would stay
// unresolved when linking, so a new kind needs a line here as well as its rows there.
KIV_AUDIOMAP_INSTANTIATE(8, 8)
KIV_AUDIOMAP_INSTANTIATE(8, 16)
KIV_AUDIOMAP_INSTANTIATE(16, 8)
KIV_AUDIOMAP_INSTANTIATE(16, 16)
template KIV_AUDIOMAP_CMD(AudioMapComposeCmd<8, 8, 8>);
// The compose commands take three widths and so do not fit the per-kind macro. There is one line
// for each KIV_AUDIOMAP_COMPOSE_ROW in the table.
template KIV_AUDIOMAP_CMD(AudioMapComposeCmd<8, 8, 16>);
template KIV_AUDIOMAP_CMD(AudioMapComposeCmd<16, 8, 8>);
template KIV_AUDIOMAP_CMD(AudioMapComposeCmd<16, 8, 16>);
template KIV_AUDIOMAP_CMD(AudioMapComposeCmd<8, 16, 8>);
template KIV_AUDIOMAP_CMD(AudioMapComposeCmd<8, 16, 16>);
template KIV_AUDIOMAP_CMD(AudioMapComposeCmd<16, 16, 8>);
template KIV_AUDIOMAP_CMD(AudioMapComposeCmd<16, 16, 16>);
// The filling function is part of the template's identity, so these lines must name the same
// function and widths as the table rows. Two fillings of one kind, such as identity and
// complement, are separate instantiations.
template KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd<8, 8, AudioMap8To8InitIdentity>);
template KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd<16, 16, AudioMap16To16InitIdentity>);
template KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd<8, 8, AudioMap8To8InitComplement>);
template KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd<16, 16, AudioMap16To16InitComplement>);
template KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd<16, 16, AudioMap16To16InitBigLittleSwap>);
template KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd<8, 16, AudioMap8To16InitULawToLinear>);
template KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd<8, 16, AudioMap8To16InitALawToLinear>);
template KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd<16, 8, AudioMap16To8InitLinearToULaw>);
template KIV_AUDIOMAP_CMD(AudioMapInitFixedCmd<16, 8, AudioMap16To8InitLinearToALaw>);
