/*
 * core_commands.cpp --
 *
 *	Fuzz target over the core's Tcl commands as a script sees them. The
 *	input is a program of up to 24 commands drawn from a table of the
 *	image, bit image, bitstream, parser, ScImage, conversion and motion
 *	commands; each argument is a handle (mostly of the right type, else of
 *	another type, a freed one, a made-up one), a hostile integer, a real, or
 *	a quantisation table (a name, a list of 64, a short list). Objects are
 *	freed in any order, so clips outlive parents and parsers outlive their
 *	streams. Whatever the program, no command may crash or touch memory
 *	outside an object; errors are expected and ignored. Every live object
 *	is freed at the end of the input, so the process does not grow.
 */
#include <fuzzer/FuzzedDataProvider.h>
#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int Tclkivbasic_Init(Tcl_Interp *interp);

namespace {

/*
 * Argument kinds: a handle type letter (b byte, 6 byte16, 3 byte32, f float,
 * v vector, m bit, s stream, p parser, c sc), i any integer, n an image
 * size, k a small block count, d a real, q a quantisation table.
 */
struct Command {
    const char *name;
    const char *args;
    char creates; /* handle type of the result, or 0 */
    bool frees;   /* the first argument is released */
};

const Command commands[] = {
    {"byte_new", "nn", 'b', false},
    {"byte_free", "b", 0, true},
    {"byte_clip", "biiii", 'b', false},
    {"byte_reclip", "biiiib", 0, false},
    {"byte_copy", "bb", 0, false},
    {"byte_copy_mux_1", "biibii", 0, false},
    {"byte_copy_mux_2", "biibii", 0, false},
    {"byte_copy_mux_4", "biibii", 0, false},
    {"byte_set", "bi", 0, false},
    {"byte_set_mux_1", "biii", 0, false},
    {"byte_set_mux_2", "biii", 0, false},
    {"byte_set_mux_4", "biii", 0, false},
    {"byte_extend", "bii", 0, false},
    {"byte_add", "bbb", 0, false},
    {"byte_multiply", "bdb", 0, false},
    {"byte_get_width", "b", 0, false},
    {"byte_copy_with_mask", "bmb", 0, false},
    {"byte_set_with_mask", "bmi", 0, false},
    {"byte_16_new", "nn", '6', false},
    {"byte_16_free", "6", 0, true},
    {"byte_16_clip", "6iiii", '6', false},
    {"byte_16_reclip", "6iiii6", 0, false},
    {"byte_16_copy", "66", 0, false},
    {"byte_16_info", "6", 0, false},
    {"byte_32_new", "nn", '3', false},
    {"byte_32_free", "3", 0, true},
    {"byte_32_clip", "3iiii", '3', false},
    {"byte_32_copy", "33", 0, false},
    {"float_new", "nn", 'f', false},
    {"float_free", "f", 0, true},
    {"float_clip", "fiiii", 'f', false},
    {"float_reclip", "fiiiif", 0, false},
    {"float_copy", "ff", 0, false},
    {"vector_new", "kk", 'v', false},
    {"vector_free", "v", 0, true},
    {"vector_clip", "viiii", 'v', false},
    {"vector_reclip", "viiiiv", 0, false},
    {"vector_copy", "vv", 0, false},
    {"vector_info", "v", 0, false},
    {"bit_new", "nn", 'm', false},
    {"bit_free", "m", 0, true},
    {"bit_clip", "miiii", 'm', false},
    {"bit_reclip", "miiiim", 0, false},
    {"bit_copy_8", "mm", 0, false},
    {"bit_copy", "mm", 0, false},
    {"bit_set_8", "mi", 0, false},
    {"bit_set", "mi", 0, false},
    {"bit_union_8", "mmm", 0, false},
    {"bit_union", "mmm", 0, false},
    {"bit_intersect_8", "mmm", 0, false},
    {"bit_intersect", "mmm", 0, false},
    {"bit_make_from_key", "biim", 0, false},
    {"bit_get_size", "m", 0, false},
    {"bit_info", "m", 0, false},
    {"bitstream_new", "n", 's', false},
    {"bitstream_free", "s", 0, true},
    {"bitstream_resize", "sn", 0, false},
    {"bitstream_share_buffer", "ss", 0, false},
    {"bitstream_bytes_left", "si", 0, false},
    {"bitstream_shift", "si", 0, false},
    {"bitstream_dump", "sisii", 0, false},
    {"bitstream_dump_segments", "sisiiii", 0, false},
    {"bitparser_new", "", 'p', false},
    {"bitparser_free", "p", 0, true},
    {"bitparser_wrap", "ps", 0, false},
    {"bitparser_seek", "pi", 0, false},
    {"bitparser_tell", "p", 0, false},
    {"bitparser_get_bitstream", "p", 0, false},
    {"sc_new", "kk", 'c', false},
    {"sc_free", "c", 0, true},
    {"sc_clip", "ciiii", 'c', false},
    {"sc_reclip", "ciiiic", 0, false},
    {"sc_copy", "cc", 0, false},
    {"sc_copy_dc_ac", "cc", 0, false},
    {"sc_quantize", "cbqc", 0, false},
    {"sc_dequantize", "cbqc", 0, false},
    {"sc_non_i_dequantize", "cbqqc", 0, false},
    {"sc_add", "ccc", 0, false},
    {"sc_multiply", "cdc", 0, false},
    {"sc_info", "c", 0, false},
    {"byte_to_sc", "bc", 0, false},
    {"byte_to_sc_i", "bbqc", 0, false},
    {"sc_i_to_byte", "cb", 0, false},
    {"sc_p_to_y", "cvbb", 0, false},
    {"sc_p_to_uv", "cvbb", 0, false},
    {"sc_b_to_y", "cvvbbb", 0, false},
    {"sc_b_to_uv", "cvvbbb", 0, false},
    {"byte_y_to_sc_p", "bbvbqqc", 0, false},
    {"byte_uv_to_sc_p", "bbvbqqc", 0, false},
    {"byte_y_to_sc_b", "bbbvvbqqc", 0, false},
    {"byte_uv_to_sc_b", "bbbvvbqqc", 0, false},
};

/* The free command of each handle type, for the clean-up at the end of an input. */
const char *FreeCommandOf(char type) {
    switch (type) {
    case 'b': return "byte_free";
    case '6': return "byte_16_free";
    case '3': return "byte_32_free";
    case 'f': return "float_free";
    case 'v': return "vector_free";
    case 'm': return "bit_free";
    case 's': return "bitstream_free";
    case 'p': return "bitparser_free";
    default: return "sc_free";
    }
}

struct Handle {
    char type;
    std::string name;
    bool live;
};

Tcl_Interp *interp;

/* Runs one command given as words; the result (or error) is discarded, the result kept. */
std::string Eval(const std::vector<std::string> &words, bool &ok) {
    std::vector<Tcl_Obj *> objv;
    objv.reserve(words.size());
    for (const std::string &w : words) {
        Tcl_Obj *o = Tcl_NewStringObj(w.data(), static_cast<int>(w.size()));
        Tcl_IncrRefCount(o);
        objv.push_back(o);
    }
    ok = Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), 0) == TCL_OK;
    std::string result = Tcl_GetStringResult(interp);
    for (Tcl_Obj *o : objv)
        Tcl_DecrRefCount(o);
    Tcl_ResetResult(interp);
    return result;
}

std::string Integer(FuzzedDataProvider &in) {
    static const char *const hostile[] = {
        "0",  "1",  "2",  "3",          "7",           "8",          "9",          "15",      "16",
        "17", "-1", "-8", "2147483647", "-2147483648", "4294967295", "0x7fffffff", "1048576", "zz"};
    if (in.ConsumeBool())
        return std::to_string(in.ConsumeIntegralInRange(-4, 70));
    return hostile[in.ConsumeIntegralInRange<size_t>(0, sizeof hostile / sizeof *hostile - 1)];
}

std::string Table(FuzzedDataProvider &in) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return "mpeg-intra";
    case 1: return "mpeg-non-intra";
    case 2: return "jpeg-y";
    case 3: return "MPEG-INTRA";
    case 4: {
        std::string list;
        int count = in.ConsumeBool() ? 64 : in.ConsumeIntegralInRange(0, 65);
        for (int i = 0; i < count; i++)
            list += std::to_string(in.ConsumeIntegralInRange(-1, 256)) + " ";
        return list;
    }
    default: return "{1 2";
    }
}

std::string Argument(FuzzedDataProvider &in, char kind, std::vector<Handle> &pool) {
    switch (kind) {
    case 'i': return Integer(in);
    case 'n':
        /* Sizes stay small (the walks are over whole images); a few are refused outright. */
        switch (in.ConsumeIntegralInRange(0, 15)) {
        case 0: return "-1";
        case 1: return "4294967295";
        default: return std::to_string(in.ConsumeIntegralInRange(0, 48));
        }
    case 'k': return std::to_string(in.ConsumeIntegralInRange(0, 6));
    case 'd': {
        static const char *const reals[] = {"0", "0.5", "-1", "1.5", "1e300", "-Inf", "Inf", "3"};
        return reals[in.ConsumeIntegralInRange(0, 7)];
    }
    case 'q': return Table(in);
    default: break;
    }
    /* A handle: usually of the right type (live or freed), sometimes anything at all. */
    int how = in.ConsumeIntegralInRange(0, 9);
    if (how == 0)
        return std::string("kivByte__") + std::to_string(in.ConsumeIntegralInRange(0, 1 << 20));
    if (how == 1)
        return "nosuch";
    std::vector<const Handle *> choice;
    for (const Handle &h : pool)
        if (how == 2 || h.type == kind)
            choice.push_back(&h);
    if (choice.empty())
        return "kivSC____0";
    return choice[in.ConsumeIntegralInRange<size_t>(0, choice.size() - 1)]->name;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    Tcl_FindExecutable((*argv)[0]);
    interp = Tcl_CreateInterp();
    if (Tclkivbasic_Init(interp) != TCL_OK)
        __builtin_trap();
    return 0;
}

/*
 * Commands per input: enough for objects to be made, clipped, used and
 * freed in any order; longer programs only repeat that at a slower rate.
 */
constexpr int kMaxSteps = 24;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<Handle> pool;
    pool.reserve(kMaxSteps);
    for (int step = 0; step < kMaxSteps && in.remaining_bytes() > 0; step++) {
        const Command &cmd =
            commands[in.ConsumeIntegralInRange<size_t>(0, sizeof commands / sizeof *commands - 1)];
        std::vector<std::string> words{cmd.name};
        for (const char *k = cmd.args; *k; k++)
            words.push_back(Argument(in, *k, pool));
        /* Now and then a wrong argument count. */
        if (in.ConsumeIntegralInRange(0, 15) == 0)
            words.push_back("extra");
        bool ok;
        std::string result = Eval(words, ok);
        if (!ok)
            continue;
        if (cmd.creates)
            pool.push_back({cmd.creates, result, true});
        if (cmd.frees)
            for (Handle &h : pool)
                if (h.name == words[1])
                    h.live = false;
    }
    /* Release what is still live, newest first (clips before, or after, their parents alike). */
    for (auto h = pool.rbegin(); h != pool.rend(); ++h) {
        if (!h->live)
            continue;
        bool ok;
        Eval({FreeCommandOf(h->type), h->name}, ok);
    }
    return 0;
}
