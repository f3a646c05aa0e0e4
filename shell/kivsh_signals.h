/*
 * kivsh_signals.h --
 *
 *	The shell's handling of SIGINT and SIGTERM (kivsh_signals.cpp).
 */
#ifndef KIVSH_SIGNALS_H
#define KIVSH_SIGNALS_H

#include <tcl.h>

/*
 * Installs handlers for SIGINT and SIGTERM: on either, the interpreter
 * evaluates "::kivsh::signalled SIGINT" (or SIGTERM) at its next safe point
 * when that command exists, then the process ends by the signal.
 */
void KivshInstallSignalHandlers(Tcl_Interp *interp);

#endif /* KIVSH_SIGNALS_H */
