/*
 * cmd.cpp --
 *
 *	The shared command layer: argument counts, left-to-right argument
 *	conversion, handle lookups and messages of any length.
 */
#include "kiv/cmd.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace kiv {

// Turns argv words into typed values and passes results and errors back through the Tcl
// interpreter. A Cmd checks its argument count first, then each conversion takes the next word
// through nextArg, which advances next_, so conversions must run in argv order. The bool methods
// leave an error in the interpreter when they return false, while the int methods return a Tcl
// status. Errors worded here go through SetMessage, which sets the result and the error code
// together.
std::string FormatV(const char *fmt, va_list ap) {
    va_list copy;
    // vsnprintf consumes the list it is given, so the measuring pass uses a copy and leaves ap
    // intact for a second pass.
    va_copy(copy, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // n excludes the terminator: 255 characters still fit in the buffer, 256 take the second pass.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(n);
    return out;
}

std::string Format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatV(fmt, ap);
    va_end(ap);
    return s;
}

static void SetMessage(Tcl_Interp *interp, const std::string &msg, const char *code) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(msg.data(), static_cast<int>(msg.size())));
    // The variadic call needs a terminator of pointer type, hence the cast.
    Tcl_SetErrorCode(interp, "KIV", code, static_cast<char *>(nullptr));
}

int CachedUsageArgc(const char *words) {
    /* Usage texts live for the whole process, so their addresses are stable
     * keys; a small direct-mapped table keeps recent counts (interpreter
     * thread only, like the registry). */
    static struct {
        const char *words;
        int argc;
    } cache[256];
    // Address 0x1008 gives 0x201, then slot 1. Texts 2048 bytes apart share a slot and evict each
    // other, which costs a recount but never a wrong answer, because the full address is compared.
    auto &slot = cache[(reinterpret_cast<uintptr_t>(words) >> 3) & 255];
    if (slot.words != words) {
        slot.argc = UsageArgc(words);
        slot.words = words;
    }
    return slot.argc;
}

bool Cmd::usage(int expectedArgc, const char *words, Colon colon) {
    // The count includes the command name, so a command with two arguments expects 3.
    if (argc_ == expectedArgc) return true;
    const char *head = colon == Colon::Plain ? "wrong # args: should be " : "wrong # args : should be ";
    std::string msg = head;
    msg += argv_[0];
    if (*words) {
        msg += ' ';
        msg += words;
    }
    SetMessage(interp_, msg, "USAGE");
    return false;
}

bool Cmd::usageMessage(int expectedArgc, const char *format, const char *words) {
    if (argc_ == expectedArgc) return true;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    // The format receives the command name, then the words, both as strings; it may use fewer but
    // not reorder them.
    SetMessage(interp_, Format(format, argv_[0], words), "USAGE");
#pragma GCC diagnostic pop
    return false;
}

const char *Cmd::nextArg() {
    if (next_ >= argc_) {
        /* A wrapper asked for more arguments than its usage allowed: a bug
         * in the wrapper, reported rather than read past argv. */
        SetMessage(interp_, Format("%s: internal error: missing argument %d", argv_[0], next_),
                   "INTERNAL");
        return nullptr;
    }
    return argv_[next_++];
}

bool Cmd::integer(int &out) {
    const char *a = nextArg();
    // A null word skips the conversion and keeps the message nextArg left. The word counts as
    // consumed even if it fails to parse.
    return a && Tcl_GetInt(interp_, a, &out) == TCL_OK;
}

bool Cmd::real(double &out) {
    const char *a = nextArg();
    return a && Tcl_GetDouble(interp_, a, &out) == TCL_OK;
}

bool Cmd::word(const char *&out) {
    out = nextArg();
    return out != nullptr;
}

bool Cmd::list(List &out) {
    const char *a = nextArg();
    if (!a) return false;
    // Releases the array of an earlier call. Clearing the pointer matters because a failed split
    // leaves it unset, and the next call would free it twice.
    if (out.elems_) {
        Tcl_Free(reinterpret_cast<char *>(out.elems_));
        out.elems_ = nullptr;
        out.count_ = 0;
    }
    return Tcl_SplitList(interp_, a, &out.count_, &out.elems_) == TCL_OK;
}

bool Cmd::lookupFailed(const char *lookupFmt, const char *arg) {
    /* Lookup texts carry the command name and the argument, in that order. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    SetMessage(interp_, Format(lookupFmt, argv_[0], arg), "HANDLE");
#pragma GCC diagnostic pop
    return false;
}

int Cmd::resultInt(long long value) {
    Tcl_SetObjResult(interp_, Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)));
    return TCL_OK;
}

int Cmd::resultDouble(double value) {
    Tcl_SetObjResult(interp_, Tcl_NewDoubleObj(value));
    return TCL_OK;
}

int Cmd::resultString(const std::string &value) {
    Tcl_SetObjResult(interp_, Tcl_NewStringObj(value.data(), static_cast<int>(value.size())));
    return TCL_OK;
}

int Cmd::resultf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = FormatV(fmt, ap);
    va_end(ap);
    return resultString(s);
}

int Cmd::error(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SetMessage(interp_, FormatV(fmt, ap), "VALUE");
    va_end(ap);
    return TCL_ERROR;
}

int Cmd::errorCode(const char *code, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SetMessage(interp_, FormatV(fmt, ap), code);
    va_end(ap);
    return TCL_ERROR;
}

// Same as error, but returns false so that bool helpers can return it directly.
bool Cmd::fail(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    SetMessage(interp_, FormatV(fmt, ap), "VALUE");
    va_end(ap);
    return false;
}

bool CheckSize(Cmd &c, int width, int height, size_t elementSize) {
    // Must precede the casts below, where -1 would become a huge unsigned factor.
    if (width < 0 || height < 0)
        return c.fail("%s: width and height must not be negative (got %d x %d)", c.name(), width,
                      height);
    /* int32 * int32 * 4 always fits in 64 bits; refuse what no allocator can give. */
    unsigned long long bytes =
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * elementSize;
    // A zero width or height gives 0 bytes and passes.
    if (bytes > static_cast<unsigned long long>(std::numeric_limits<ptrdiff_t>::max() / 2))
        return c.fail("%s: image of %d x %d is too large", c.name(), width, height);
    return true;
}

} // namespace kiv
