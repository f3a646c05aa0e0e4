/*
 * kivsh.cpp --
 *
 *	The toolkit's console shell: the standard Tcl shell with twelve of the
 *	packages loaded, in a fixed order, before the first prompt or script
 *	line. The command line is that of tclsh.
 */
#include <tcl.h>

#include "kiv/export.h"
#include "kivsh_signals.h"

KIV_EXTERN_C int Tclkivbasic_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivpnm_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivmpeg_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivamap_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivimap_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivgif_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivbytegeom_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivkernel_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivvision_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivwave_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivjpeg_Init(Tcl_Interp *);
KIV_EXTERN_C int Tclkivcolor_Init(Tcl_Interp *);

/*
 * AppInit --
 *	Tcl_Init, then each package's initialisation in order; stops at the
 *	first TCL_ERROR, leaving that package's message as the result.
 */
static int AppInit(Tcl_Interp *interp) {
    static Tcl_AppInitProc *const steps[] = {
        Tcl_Init,           Tclkivbasic_Init,  Tclkivpnm_Init,      Tclkivmpeg_Init,
        Tclkivamap_Init,    Tclkivimap_Init,   Tclkivgif_Init,      Tclkivbytegeom_Init,
        Tclkivkernel_Init,  Tclkivvision_Init, Tclkivwave_Init,     Tclkivjpeg_Init,
        Tclkivcolor_Init,
    };
    for (Tcl_AppInitProc *step : steps) {
        if (step(interp) == TCL_ERROR) return TCL_ERROR;
    }
    KivshInstallSignalHandlers(interp);
    return TCL_OK;
}

int main(int argc, char **argv) {
    Tcl_Main(argc, argv, AppInit);
    return 0;
}
