/*
 * sc_block_cmds.cpp --
 *
 *	Fuzz target of the coefficient commands as a script uses them:
 *	sc_get_block, sc_set_block (with block lists of any text: numbers out
 *	of range, lists of the wrong shape, indexes out of order), sc_transform
 *	(any name, destinations of any size, in place and between clips of one
 *	parent) and sc_i_to_byte_islow, on a few small images and clips. No
 *	command may crash or touch memory outside an object; after any
 *	sc_set_block the block reads back sanitised. An input is at most 24
 *	commands, and the Tcl helpers are compiled once, so that one input
 *	stays cheap.
 */
#include <fuzzer/FuzzedDataProvider.h>
#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int Tclkivbasic_Init(Tcl_Interp *interp);

namespace {

Tcl_Interp *interp;

std::string Eval(const std::string &script, bool &ok) {
    ok = Tcl_EvalEx(interp, script.c_str(), -1, TCL_EVAL_GLOBAL) == TCL_OK;
    return Tcl_GetStringResult(interp);
}

std::string Number(FuzzedDataProvider &in) {
    static const char *const special[] = {"-1", "0", "63", "64", "-32768", "32767", "32768",
                                          "4294967295", "0x10", "1e3", "x", ""};
    if (in.ConsumeBool())
        return special[in.ConsumeIntegralInRange<size_t>(0, 11)];
    return std::to_string(in.ConsumeIntegralInRange(-40000, 40000));
}

/* A block list: mostly well formed with hostile numbers, sometimes any text. */
std::string BlockText(FuzzedDataProvider &in) {
    if (in.ConsumeIntegralInRange(0, 7) == 0)
        return in.ConsumeRandomLengthString(64);
    std::string ac;
    int pairs = in.ConsumeIntegralInRange(0, 70);
    int index = 0;
    for (int i = 0; i < pairs; i++) {
        index += in.ConsumeIntegralInRange(-1, 3);
        ac += (in.ConsumeIntegralInRange(0, 15) ? std::to_string(index) : Number(in)) + " " +
              Number(in) + " ";
    }
    if (in.ConsumeIntegralInRange(0, 15) == 0)
        ac += "7";
    std::string block = Number(in) + " {" + ac + "}";
    if (in.ConsumeBool())
        block += " {" + Number(in) + " " + Number(in) + " " + Number(in) + "}";
    return block;
}

const char *const transforms[] = {"identity",   "flip_horizontal", "flip_vertical", "transpose",
                                  "transverse", "rotate_90",       "rotate_180",    "rotate_270",
                                  "spin"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    Tcl_FindExecutable((*argv)[0]);
    interp = Tcl_CreateInterp();
    if (Tclkivbasic_Init(interp) != TCL_OK)
        __builtin_trap();
    /*
     * Helpers compiled once, not parsed again for every input: the fill of
     * a new image's blocks and the check of a block read back (increasing
     * indexes 1..63, no zero value).
     */
    static const char helpers[] =
        "proc fuzz_fill {s w h} {\n"
        "    for {set y 0} {$y < $h} {incr y} {\n"
        "        for {set x 0} {$x < $w} {incr x} { sc_set_block $s $x $y {1024 {}} }\n"
        "    }\n"
        "}\n"
        "proc fuzz_sane {b} {\n"
        "    set p 0\n"
        "    foreach {i v} [lindex $b 1] {\n"
        "        if {$i <= $p || $i > 63 || $v == 0} { return 0 }\n"
        "        set p $i\n"
        "    }\n"
        "    return 1\n"
        "}\n";
    if (Tcl_EvalEx(interp, helpers, -1, TCL_EVAL_GLOBAL) != TCL_OK)
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    bool ok;
    /* Three images and two clips of the first; a byte image for the transform to pixels. */
    std::vector<std::string> sc;
    for (int i = 0; i < 3; i++) {
        std::string size = std::to_string(in.ConsumeIntegralInRange(1, 5)) + " " +
                           std::to_string(in.ConsumeIntegralInRange(1, 5));
        sc.push_back(Eval("sc_new " + size, ok));
        Eval("fuzz_fill " + sc.back() + " " + size, ok);
    }
    sc.push_back(Eval("sc_clip " + sc[0] + " 0 0 2 2", ok));
    sc.push_back(Eval("sc_clip " + sc[0] + " 1 1 3 2", ok));
    std::string pixels = Eval("byte_new 24 40", ok);
    for (int step = 0; step < 24 && in.remaining_bytes() > 0; step++) {
        const std::string &a = sc[in.ConsumeIntegralInRange<size_t>(0, sc.size() - 1)];
        const std::string &b = sc[in.ConsumeIntegralInRange<size_t>(0, sc.size() - 1)];
        std::string x = Number(in), y = Number(in);
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: {
            std::string set = "sc_set_block " + a + " " + x + " " + y + " {" + BlockText(in) + "}";
            Eval(set, ok);
            if (ok) {
                /* What was stored reads back as a sanitised block: increasing indexes 1..63. */
                std::string got = Eval("sc_get_block " + a + " " + x + " " + y, ok);
                if (!ok)
                    __builtin_trap();
                if (Eval("fuzz_sane {" + got + "}", ok) != "1")
                    __builtin_trap();
            }
            break;
        }
        case 1: Eval("sc_get_block " + a + " " + x + " " + y, ok); break;
        case 2:
            Eval(std::string("sc_transform ") + a + " " +
                     transforms[in.ConsumeIntegralInRange<size_t>(0, 8)] + " " + b,
                 ok);
            break;
        case 3: Eval("sc_i_to_byte_islow " + a + " " + pixels, ok); break;
        }
    }
    for (auto s = sc.rbegin(); s != sc.rend(); ++s)
        Eval("sc_free " + *s, ok);
    Eval("byte_free " + pixels, ok);
    return 0;
}
