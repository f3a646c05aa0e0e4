/*
 * kernel.h --
 *
 *	Kernel: an integer convolution kernel (a height x width matrix of
 *	coefficients with a divisor and an offset) applied to ByteImages, and
 *	composed with another kernel into one that has the effect of both.
 *
 *	Applying a kernel k to src gives, for every destination sample (i, j),
 *	the window of src whose top-left sample is (i, j) (not centred, not
 *	flipped), weighted in 2.14 fixed point:
 *	    w[r][c] = trunc(values[r][c] / divFactor * 16384)   (double quotient)
 *	    dest[i][j] = clamp(((sum src[i+r][j+c] * w[r][c]) >> 14) + offset, 0, 255)
 *	with an arithmetic shift (rounding toward minus infinity). The sum is
 *	formed exactly, whatever the size of the coefficients.
 */
#ifndef KIV_KERNEL_H
#define KIV_KERNEL_H

#include <stdint.h>
#include <tcl.h>

#include "kiv/export.h"
#include "kiv/image.h"

typedef struct Kernel {
    int32_t width;     /* number of columns */
    int32_t height;    /* number of rows */
    int32_t **values;  /* height row pointers, each to width coefficients */
    int32_t divFactor; /* divisor of the weighted sum; 1 at creation */
    int32_t offset;    /* added after the division; 0 at creation */
} Kernel;

/* The largest number of coefficients a kernel may hold (width * height). */
#define KIV_KERNEL_MAX_VALUES (1 << 24)

/* Results of KernelApply and KernelCompose. */
#define KIV_KERNEL_OK 0
#define KIV_KERNEL_ZERO_DIVISOR (-1) /* a divFactor of 0 where one divides by it */
#define KIV_KERNEL_BAD_SIZE (-2)     /* the out kernel of a compose has the wrong size */
#define KIV_KERNEL_OVERFLOW (-3)     /* a composed value, divisor or offset does not fit 32 bits */

/*
 * A new width x height kernel, all values 0, divFactor 1, offset 0. NULL
 * when a size is below 1, the area passes KIV_KERNEL_MAX_VALUES, or memory
 * runs out.
 */
KIV_EXPORT Kernel *KernelNew(int width, int height);
/* Releases the rows, the row table and the record (NULL is ignored). */
KIV_EXPORT void KernelFree(Kernel *kernel);
/* Copies height x width values, row by row, from the flat array values. */
KIV_EXPORT void KernelSetValues(Kernel *kernel, const int *values);
/*
 * Filters src into dest (see the header comment). The work covers the rows
 * and columns that both the destination and the valid region hold: at most
 * src.width - width + 1 columns and src.height - height + 1 rows, so the
 * source window never leaves src; samples of dest beyond that keep their
 * values. src and dest may be the same image (each row is formed apart and
 * then stored). Answers KIV_KERNEL_OK, or KIV_KERNEL_ZERO_DIVISOR with dest
 * unchanged.
 */
KIV_EXPORT int KernelApply(Kernel *kernel, ByteImage *src, ByteImage *dest);
/* The plain sample-by-sample form of KernelApply (the reference of the fast one). */
KIV_EXPORT int KivKernelApplyScalar(const Kernel *kernel, const ByteImage *src, ByteImage *dest);
/*
 * out = the kernel equivalent to applying k1, then k2: the full 2-D
 * convolution of the values (out must be (k1.height + k2.height - 1) x
 * (k1.width + k2.width - 1)), divFactor k1.divFactor * k2.divFactor, offset
 * (S * k1.offset) / k2.divFactor + k2.offset with S the sum of k2's values
 * (division toward zero). out may be k1 or k2. Answers KIV_KERNEL_OK, or
 * KIV_KERNEL_BAD_SIZE, KIV_KERNEL_ZERO_DIVISOR (k2's divisor is 0) or
 * KIV_KERNEL_OVERFLOW, each with out unchanged.
 */
KIV_EXPORT int KernelCompose(Kernel *k1, Kernel *k2, Kernel *out);

#define KIV_DECLARE_KERNEL_CMD(name)                                                               \
    KIV_EXPORT int name(ClientData clientData, Tcl_Interp *interp, int argc, const char *argv[])

KIV_DECLARE_KERNEL_CMD(KernelNewCmd);
KIV_DECLARE_KERNEL_CMD(KernelFreeCmd);
KIV_DECLARE_KERNEL_CMD(KernelSetValuesCmd);
KIV_DECLARE_KERNEL_CMD(KernelSetDivFactorCmd);
KIV_DECLARE_KERNEL_CMD(KernelSetOffsetCmd);
KIV_DECLARE_KERNEL_CMD(KernelGetWidthCmd);
KIV_DECLARE_KERNEL_CMD(KernelGetHeightCmd);
KIV_DECLARE_KERNEL_CMD(KernelGetValuesCmd);
KIV_DECLARE_KERNEL_CMD(KernelGetDivFactorCmd);
KIV_DECLARE_KERNEL_CMD(KernelGetOffsetCmd);
KIV_DECLARE_KERNEL_CMD(KernelApplyCmd);
KIV_DECLARE_KERNEL_CMD(KernelComposeCmd);

#ifdef __cplusplus
template <class T> struct KivType;
template <> struct KivType<Kernel> { static constexpr const char *prefix = "kivKernel"; };
#endif

#endif /* KIV_KERNEL_H */
