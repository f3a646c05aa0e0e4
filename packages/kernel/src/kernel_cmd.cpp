/*
 * kernel_cmd.cpp --
 *
 *	Tcl commands of the convolution kernels. Their usage and lookup texts
 *	differ from command to command (they are interface and reproduced as
 *	they are): the setters look kernels up as "convolution kernel", the
 *	getters, apply and compose as "color convolution kernel".
 */
#include <string>

#include "kiv/cmd.h"
#include "kiv/kernel.h"

using namespace kiv;

namespace {

constexpr const char *kNoKernel = "%s: no such convolution kernel %s";
constexpr const char *kNoColorKernel = "%s: no such color convolution kernel %s";
constexpr const char *kNoImage = "%s: no such byte image %s";

/*
 * Exact argument count with a usage text of its own; text is a format whose
 * one %s is the command name. Answers false after setting the message.
 */
bool Usage(Cmd &c, int expectedArgc, const char *text) { return c.usageMessage(expectedArgc, text); }

/* Reports a failed KernelApply or KernelCompose; TCL_ERROR. */
int Refused(Cmd &c, int code, const char *kernelArg) {
    switch (code) {
    case KIV_KERNEL_ZERO_DIVISOR:
        return c.error("%s: kernel %s has a divisor of 0", c.name(), kernelArg);
    case KIV_KERNEL_BAD_SIZE:
        return c.error("%s: kernel %s has the wrong size for the composition", c.name(), kernelArg);
    default: return c.error("%s: composed kernel does not fit 32-bit values", c.name());
    }
}

/* The getters: kern -> one integer field. */
template <int32_t Kernel::*Field> int GetField(Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    Kernel *k;
    if (!Usage(c, 2, "wrong # args: should be %s kern") || !c.handle(k, kNoColorKernel))
        return TCL_ERROR;
    return c.resultf("%d", k->*Field);
}

/* The setters: kern value -> one integer field. */
template <int32_t Kernel::*Field>
int SetField(Tcl_Interp *interp, int argc, const char *argv[], const char *usage) {
    Cmd c(interp, argc, argv);
    Kernel *k;
    int value;
    if (!Usage(c, 3, usage) || !c.handle(k, kNoKernel) || !c.integer(value))
        return TCL_ERROR;
    k->*Field = value;
    return c.ok();
}

} // namespace

/*
 * kernel_new width height: a new kernel of that size, all values 0,
 * divisor 1, offset 0. Sizes must be at least 1 and hold at most
 * KIV_KERNEL_MAX_VALUES coefficients.
 */
int KernelNewCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    int width, height;
    if (!Usage(c, 3, "wrong # args: should be %s height width") || !c.integer(width) ||
        !c.integer(height))
        return TCL_ERROR;
    if (width < 1 || height < 1)
        return c.error("%s: kernel width and height must be at least 1 (got %d x %d)", c.name(),
                       width, height);
    if (static_cast<long long>(width) * height > KIV_KERNEL_MAX_VALUES)
        return c.error("%s: kernel of %d x %d is too large", c.name(), width, height);
    Kernel *k = KernelNew(width, height);
    if (!k)
        return c.error("%s: out of memory", c.name());
    return c.newHandle(k);
}

/* kernel_free kern: releases the kernel; its handle is gone. */
int KernelFreeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    Kernel *k;
    if (!Usage(c, 2, "wrong # args: should be %s kern") || !c.take(k, kNoKernel))
        return TCL_ERROR;
    KernelFree(k);
    return c.ok();
}

/*
 * kernel_set_values kernel valueList: valueList is height row lists of width
 * integers. Each value is stored as it is parsed, so a failure part-way
 * leaves the values before it updated.
 */
int KernelSetValuesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    Kernel *k;
    List rows;
    if (!Usage(c, 3, "wrong # args: should be %s kernel valueList") || !c.handle(k, kNoKernel) ||
        !c.list(rows))
        return TCL_ERROR;
    if (rows.size() != k->height)
        return c.error("%s: input height does not match %s height", c.name(), argv[1]);
    for (int r = 0; r < k->height; r++) {
        int count;
        const char **elems;
        if (Tcl_SplitList(interp, rows[r], &count, &elems) != TCL_OK)
            return TCL_ERROR;
        int status = TCL_OK;
        if (count != k->width)
            status = c.error("%s: row %d of input has wrong width", c.name(), r);
        for (int col = 0; status == TCL_OK && col < count; col++) {
            int v;
            status = Tcl_GetInt(interp, elems[col], &v);
            if (status == TCL_OK)
                k->values[r][col] = v;
        }
        Tcl_Free(reinterpret_cast<char *>(elems));
        if (status != TCL_OK)
            return TCL_ERROR;
    }
    return c.ok();
}

/* kernel_set_div_factor kern divfactor: the divisor (0 is stored, but refused by apply). */
int KernelSetDivFactorCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField<&Kernel::divFactor>(interp, argc, argv, "wrong # args : %s kern divfactor");
}

/* kernel_set_offset kern offset: the value added after the division. */
int KernelSetOffsetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return SetField<&Kernel::offset>(interp, argc, argv, "wrong # args : %s kern offset");
}

/* kernel_get_width kern: the number of columns. */
int KernelGetWidthCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField<&Kernel::width>(interp, argc, argv);
}

/* kernel_get_height kern: the number of rows. */
int KernelGetHeightCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField<&Kernel::height>(interp, argc, argv);
}

/* kernel_get_div_factor kern: the divisor. */
int KernelGetDivFactorCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField<&Kernel::divFactor>(interp, argc, argv);
}

/* kernel_get_offset kern: the offset. */
int KernelGetOffsetCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    return GetField<&Kernel::offset>(interp, argc, argv);
}

/* kernel_get_values kern: a list of height row lists of width integers. */
int KernelGetValuesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    Kernel *k;
    if (!Usage(c, 2, "wrong # args: should be %s kern") || !c.handle(k, kNoColorKernel))
        return TCL_ERROR;
    Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
    for (int r = 0; r < k->height; r++) {
        Tcl_Obj *row = Tcl_NewListObj(0, nullptr);
        for (int col = 0; col < k->width; col++)
            Tcl_ListObjAppendElement(nullptr, row, Tcl_NewIntObj(k->values[r][col]));
        Tcl_ListObjAppendElement(nullptr, result, row);
    }
    Tcl_SetObjResult(interp, result);
    return c.ok();
}

/* kernel_apply kern srcbuf destbuf: filters src into dest over the valid region. */
int KernelApplyCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    Kernel *k;
    ByteImage *src, *dest;
    if (!Usage(c, 4, "wrong # args: should be %s kern srcbuf destbuf") ||
        !c.handle(k, kNoColorKernel) || !c.handle(src, kNoImage) || !c.handle(dest, kNoImage))
        return TCL_ERROR;
    int code = KernelApply(k, src, dest);
    return code == KIV_KERNEL_OK ? c.ok() : Refused(c, code, argv[1]);
}

/* kernel_compose src1 src2 dest: dest = the kernel of src1 followed by src2. */
int KernelComposeCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    Kernel *k1, *k2, *out;
    if (!Usage(c, 4, "wrong # args: should be %s src1 src2 dest") ||
        !c.handle(k1, kNoColorKernel) || !c.handle(k2, kNoColorKernel) ||
        !c.handle(out, kNoColorKernel))
        return TCL_ERROR;
    int code = KernelCompose(k1, k2, out);
    if (code == KIV_KERNEL_OK)
        return c.ok();
    return Refused(c, code, code == KIV_KERNEL_ZERO_DIVISOR ? argv[2] : argv[3]);
}
