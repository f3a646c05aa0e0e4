/*
 * gtest_packages.cpp --
 *
 *	Linked into every GoogleTest binary. The packages are built against
 *	Tcl's stubs: each library reaches Tcl through its own stubs pointer,
 *	which its initialisation fills. Tests call package functions directly,
 *	so before the first test this creates one interpreter and runs every
 *	package's initialisation in it (the shell's order). The display package
 *	is left out: it needs Tk, and no C test calls it.
 */
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>

extern "C" {
int Tclkivbasic_Init(Tcl_Interp *);
int Tclkivpnm_Init(Tcl_Interp *);
int Tclkivmpeg_Init(Tcl_Interp *);
int Tclkivamap_Init(Tcl_Interp *);
int Tclkivimap_Init(Tcl_Interp *);
int Tclkivgif_Init(Tcl_Interp *);
int Tclkivbytegeom_Init(Tcl_Interp *);
int Tclkivkernel_Init(Tcl_Interp *);
int Tclkivvision_Init(Tcl_Interp *);
int Tclkivwave_Init(Tcl_Interp *);
int Tclkivjpeg_Init(Tcl_Interp *);
int Tclkivcolor_Init(Tcl_Interp *);
int Tclkivavi_Init(Tcl_Interp *);
}

namespace {

class PackagesLoaded : public testing::Environment {
  public:
    void SetUp() override {
        Tcl_FindExecutable(nullptr);
        Tcl_Interp *interp = Tcl_CreateInterp();
        static Tcl_AppInitProc *const inits[] = {
            Tclkivbasic_Init,  Tclkivpnm_Init,  Tclkivmpeg_Init,     Tclkivamap_Init,
            Tclkivimap_Init,   Tclkivgif_Init,  Tclkivbytegeom_Init, Tclkivkernel_Init,
            Tclkivvision_Init, Tclkivwave_Init, Tclkivjpeg_Init,     Tclkivcolor_Init,
            Tclkivavi_Init,
        };
        for (Tcl_AppInitProc *init : inits) {
            if (init(interp) != TCL_OK) {
                std::fprintf(stderr, "package initialisation failed: %s\n",
                             Tcl_GetStringResult(interp));
                std::abort();
            }
        }
        /* The interpreter stays: the packages' stubs pointers point into its library. */
    }
};

testing::Environment *const packagesLoaded = testing::AddGlobalTestEnvironment(new PackagesLoaded);

} // namespace
