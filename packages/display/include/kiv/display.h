/*
 * display.h --
 *
 *	ByteImages into Tk photo images: one grey plane, or three planes of
 *	red, green and blue. The package is built against Tk's stubs and finds
 *	Tk in the interpreter it is loaded into.
 */
#ifndef KIV_DISPLAY_H
#define KIV_DISPLAY_H

#include <tcl.h>

#include "kiv/export.h"
#include "kiv/image.h"

/*
 * Copies image into the photo named photoName at its top-left corner (the
 * photo grows to fit), red = green = blue = sample. Answers TCL_OK, or
 * TCL_ERROR with a message when there is no such photo or Tk refuses the
 * pixels (for example for want of memory). An image of zero width or
 * height changes nothing.
 */
KIV_EXPORT int ByteToPhoto(Tcl_Interp *interp, const ByteImage *image, const char *photoName);

/*
 * Copies three planes of the same size into the photo named photoName as
 * red, green and blue. The caller has checked the sizes; otherwise as
 * ByteToPhoto.
 */
KIV_EXPORT int RgbToPhoto(Tcl_Interp *interp, const ByteImage *r, const ByteImage *g,
                          const ByteImage *b, const char *photoName);

KIV_EXPORT int ByteToPhotoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
KIV_EXPORT int RgbToPhotoCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

#endif /* KIV_DISPLAY_H */
