/*
 * bitstream_bytes_cmd.cpp --
 *
 *	A stream's bytes as a Tcl byte array and back, without a channel:
 *	bitstream_get_bytes copies a range of a stream's data into a new byte
 *	array, bitstream_put_bytes copies a byte array into a stream. Both are
 *	object commands (a byte array does not survive the string interface).
 *	Every range is checked against the stream before a byte moves.
 */
#include <cstring>

#include "kiv/bitstream.h"
#include "kiv/cmd.h"
#include "kiv/registry.h"

namespace {

/* Sets a formatted message with -errorcode {KIV code} and answers TCL_ERROR. */
int Fail(Tcl_Interp *interp, const char *code, const std::string &message) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message.c_str(), -1));
    Tcl_SetErrorCode(interp, "KIV", code, (char *)nullptr);
    return TCL_ERROR;
}

/* The stream named by objv[1], or NULL with the lookup message set. */
BitStream *StreamArg(Tcl_Interp *interp, Tcl_Obj *const objv[]) {
    const char *name = Tcl_GetString(objv[1]);
    auto *bs = static_cast<BitStream *>(KivGetTyped(name, KivType<BitStream>::prefix));
    if (!bs)
        Fail(interp, "HANDLE",
             kiv::Format("%s : no such bitstream %s", Tcl_GetString(objv[0]), name));
    return bs;
}

int64_t DataLength(const BitStream *bs) { return bs->buffer ? bs->endDataPtr - bs->buffer : 0; }

} // namespace

/*
 * BitStreamGetBytes --
 *	Copies length bytes of the stream's data from offset into dest.
 *	Answers length, or -1 (nothing copied) when the range is not wholly
 *	inside the data.
 */
KIV_EXPORT int BitStreamGetBytes(BitStream *bs, int offset, int length, uint8_t *dest) {
    if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > DataLength(bs))
        return -1;
    if (length)
        std::memcpy(dest, bs->buffer + offset, static_cast<size_t>(length));
    return length;
}

/*
 * BitStreamPutBytes --
 *	Copies length bytes from src into the stream's buffer at offset and
 *	sets the data end just after them (which may shorten or lengthen the
 *	data, as bitstream_dump does). Answers length, or -1 (nothing changed)
 *	when the range is not wholly inside the buffer.
 */
KIV_EXPORT int BitStreamPutBytes(BitStream *bs, int offset, int length,
                                            const uint8_t *src) {
    if (offset < 0 || length < 0 || static_cast<int64_t>(offset) + length > bs->size)
        return -1;
    if (length)
        std::memmove(bs->buffer + offset, src, static_cast<size_t>(length));
    if (bs->buffer)
        bs->endDataPtr = bs->buffer + offset + length;
    return length;
}

/* bitstream_get_bytes bitStream offset length: the bytes as a byte array; length -1: to the data's
 * end. */
KIV_EXPORT int BitStreamGetBytesCmd(ClientData, Tcl_Interp *interp, int objc,
                                               Tcl_Obj *const objv[]) {
    if (objc != 4) {
        return Fail(interp, "USAGE",
                    kiv::Format("wrong # args : should be %s bitStream offset length",
                                Tcl_GetString(objv[0])));
    }
    BitStream *bs = StreamArg(interp, objv);
    int offset, length;
    if (!bs || Tcl_GetIntFromObj(interp, objv[2], &offset) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &length) != TCL_OK)
        return TCL_ERROR;
    int64_t data = DataLength(bs);
    if (length == -1 && offset >= 0 && offset <= data)
        length = static_cast<int>(data - offset);
    Tcl_Obj *result = Tcl_NewByteArrayObj(nullptr, 0);
    uint8_t *dest = length > 0 ? Tcl_SetByteArrayLength(result, length) : nullptr;
    if (BitStreamGetBytes(bs, offset, length, dest) < 0) {
        Tcl_DecrRefCount(result);
        return Fail(interp, "VALUE",
                    kiv::Format("%s : range of %d bytes at offset %d is outside the data of "
                                "bitstream %s (%lld bytes)",
                                Tcl_GetString(objv[0]), length, offset, Tcl_GetString(objv[1]),
                                static_cast<long long>(data)));
    }
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

/* bitstream_put_bytes bitStream offset bytes: stores the byte array at offset; the count. */
KIV_EXPORT int BitStreamPutBytesCmd(ClientData, Tcl_Interp *interp, int objc,
                                               Tcl_Obj *const objv[]) {
    if (objc != 4)
        return Fail(interp, "USAGE",
                    kiv::Format("wrong # args : should be %s bitStream offset bytes",
                                Tcl_GetString(objv[0])));
    BitStream *bs = StreamArg(interp, objv);
    int offset;
    if (!bs || Tcl_GetIntFromObj(interp, objv[2], &offset) != TCL_OK)
        return TCL_ERROR;
    int length;
    const uint8_t *src = Tcl_GetByteArrayFromObj(objv[3], &length);
    if (BitStreamPutBytes(bs, offset, length, src) < 0)
        return Fail(interp, "VALUE",
                    kiv::Format("%s : range of %d bytes at offset %d is outside the buffer of "
                                "bitstream %s (%d bytes)",
                                Tcl_GetString(objv[0]), length, offset, Tcl_GetString(objv[1]),
                                bs->size));
    Tcl_SetObjResult(interp, Tcl_NewIntObj(length));
    return TCL_OK;
}

/* Registers the byte-array commands; answers how many. */
int KivBitStreamBytesCommands(Tcl_Interp *interp) {
    Tcl_CreateObjCommand(interp, "bitstream_get_bytes", BitStreamGetBytesCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "bitstream_put_bytes", BitStreamPutBytesCmd, nullptr, nullptr);
    return 2;
}
