// Command overhead: a core getter called 10^6 times from a Tcl loop, against
// a string-based no-op command (the same calling convention) and an object
// no-op command, in the same interpreter and run.
#include <tcl.h>

#include <cstdio>
#include <algorithm>
#include <string>

#include "bench.h"

extern "C" int Tclkivbasic_Init(Tcl_Interp *);

static int NoopCmd(ClientData, Tcl_Interp *, int, const char **) { return TCL_OK; }
static int NoopObjCmd(ClientData, Tcl_Interp *, int, Tcl_Obj *const[]) { return TCL_OK; }

int main(int, char **argv) {
    bench::PinToOneCpu(); /* ours and the peers it starts on one CPU */
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    Tclkivbasic_Init(interp);
    Tcl_CreateCommand(interp, "noop", NoopCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "noop_obj", NoopObjCmd, nullptr, nullptr);
    Tcl_Eval(interp, "set img [byte_new 64 64]");
    auto loop = [&](const char *body) {
        std::string script = std::string("proc run {img} { for {set i 0} {$i < 1000000} {incr i} { ") +
                             body + " } }";
        return script;
    };
    const char *bodies[] = {"", "noop $img", "noop_obj $img", "byte_get_width $img"};
    double best[4] = {1e300, 1e300, 1e300, 1e300};
    /* The variants are interleaved, best of nine, so drifts of a busy machine hit each alike. */
    for (int round = 0; round < 9; round++) {
        for (int v = 0; v < 4; v++) {
            Tcl_Eval(interp, loop(bodies[v]).c_str());
            best[v] = std::min(best[v], bench::Best(1, [&] { Tcl_Eval(interp, "run $img"); }));
        }
    }
    double empty = best[0], noop = best[1], noopObj = best[2], get = best[3];
    std::printf("10^6 calls: empty loop %.3f s, noop %.3f s, noop (obj) %.3f s, byte_get_width %.3f s\n",
                empty, noop, noopObj, get);
    std::printf("ratio byte_get_width / noop: %.2f (loop included), %.2f (loop subtracted)\n",
                get / noop, (get - empty) / (noop - empty));
    std::printf("ratio byte_get_width / noop (obj): %.2f (loop included)\n", get / noopObj);
    return 0;
}
