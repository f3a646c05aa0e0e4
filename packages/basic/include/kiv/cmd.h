/*
 * cmd.h --
 *
 *	The command layer every Tcl command of the toolkit is written with.
 *
 *	A wrapper follows one pattern: an exact argument count, arguments taken
 *	strictly from left to right (each checked completely before the next is
 *	looked at), handles recognised by their nine-character prefix and a typed
 *	registry lookup, numbers through Tcl's own converters (leaving Tcl's
 *	message), the command's quoted message texts, then one call and the
 *	result. A typical wrapper:
 *
 *	    int ByteClipCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
 *	        kiv::Cmd c(interp, argc, argv);
 *	        ByteImage *parent;
 *	        int x, y, w, h;
 *	        if (!c.usage("byteImage x y width height") ||
 *	            !c.handle(parent, "%s: no such byte image %s") ||
 *	            !c.integer(x) || !c.integer(y) || !c.integer(w) || !c.integer(h))
 *	            return TCL_ERROR;
 *	        ...
 *	        return c.newHandle(clip);
 *	    }
 *
 *	Types name their prefix through KivType<T> (see the record headers). A
 *	type may add a check run on every lookup (for example "this parser's
 *	stream has been freed") by defining a static member
 *	    bool check(kiv::Cmd &c, T *object, const char *arg);
 *	which sets the message and answers false to refuse the object.
 *
 *	Messages are built at any length and set with Tcl_SetObjResult; each
 *	failure also sets -errorcode {KIV USAGE}, {KIV HANDLE} or {KIV VALUE ...}.
 */
#ifndef KIV_CMD_H
#define KIV_CMD_H

#include <tcl.h>

#include <cstdarg>
#include <cstdint>
#include <string>

#include "kiv/export.h"
#include "kiv/registry.h"

/* Maps a record type to its handle prefix; specialised beside each record. */
template <class T> struct KivType;

namespace kiv {

/* The two usage styles: "wrong # args: should be" and "wrong # args : should be". */
enum class Colon { Plain, Spaced };

/* printf-style formatting into a std::string of any length. */
KIV_API std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
KIV_API std::string FormatV(const char *fmt, va_list ap);

/* A split Tcl list, released when it goes out of scope. */
class List {
  public:
    List() = default;
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List() {
        if (elems_) Tcl_Free(reinterpret_cast<char *>(elems_));
    }
    int size() const { return count_; }
    const char *operator[](int i) const { return elems_[i]; }
    const char **begin() const { return elems_; }
    const char **end() const { return elems_ + count_; }

  private:
    friend class Cmd;
    int count_ = 0;
    const char **elems_ = nullptr;
};

/*
 * The argument count a usage text asks for: the command word plus one per
 * blank-separated word (a trailing blank counts for nothing). Inline and
 * constexpr so that, for the literal texts of the wrappers, the compiler
 * folds it to a constant.
 */
constexpr int UsageArgc(const char *words) {
    int count = 1;
    char prev = ' ';
    for (const char *p = words; *p; prev = *p++) count += (prev == ' ' && *p != ' ');
    return count;
}

/* UsageArgc of a text that is not a compile-time constant, remembered by address. */
KIV_API int CachedUsageArgc(const char *words);

class KIV_API Cmd {
  public:
    Cmd(Tcl_Interp *interp, int argc, const char *const *argv)
        : interp_(interp), argc_(argc), argv_(argv) {}

    Tcl_Interp *interp() const { return interp_; }
    const char *name() const { return argv_[0]; }
    int argc() const { return argc_; }
    const char *arg(int i) const { return argv_[i]; }
    /* Index of the next argument to be taken. */
    int position() const { return next_; }

    /*
     * Exact argument count: the words of the usage text plus the command
     * word. On a mismatch the result is "wrong # args: should be <name>
     * <words>" (or the spaced-colon form) and the answer false.
     */
    bool usage(const char *words, Colon colon = Colon::Plain) {
        int argc = __builtin_constant_p(UsageArgc(words)) ? UsageArgc(words)
                                                          : CachedUsageArgc(words);
        return usage(argc, words, colon);
    }
    /* The same with an explicit argc (for usage texts that are not one word per argument). */
    bool usage(int expectedArgc, const char *words, Colon colon = Colon::Plain);

    /*
     * Exact argument count for commands whose usage message has a form of
     * its own: on a mismatch the message is format filled with the command
     * name and then words (a format with one %s simply ignores words).
     */
    bool usageMessage(int expectedArgc, const char *format, const char *words = "");

    /* Next argument through Tcl_GetInt / Tcl_GetDouble; Tcl's message on failure. */
    bool integer(int &out);
    bool real(double &out);
    /* Next argument as a string. */
    bool word(const char *&out);
    /* Next argument through Tcl_SplitList. */
    bool list(List &out);

    /*
     * Next argument as a handle of type T: its first nine characters equal
     * KivType<T>::prefix and its id was issued under that prefix. On failure
     * the result is lookupFmt formatted with (command name, argument).
     */
    template <class T> bool handle(T *&out, const char *lookupFmt) {
        const char *a = nextArg();
        if (!a) return false;
        out = static_cast<T *>(KivGetTyped(a, KivType<T>::prefix));
        if (!out) return lookupFailed(lookupFmt, a);
        if constexpr (requires(Cmd &c, T *o, const char *s) { KivType<T>::check(c, o, s); }) {
            if (!KivType<T>::check(*this, out, a)) return false;
        }
        return true;
    }

    /* Like handle, but also removes the entry (for free commands). */
    template <class T> bool take(T *&out, const char *lookupFmt) {
        const char *a = nextArg();
        if (!a) return false;
        out = static_cast<T *>(KivRemoveTyped(a, KivType<T>::prefix));
        if (!out) return lookupFailed(lookupFmt, a);
        return true;
    }

    /* Registers a new object under its type's prefix; the handle becomes the result. */
    template <class T> int newHandle(T *object) {
        if (PutBuf(interp_, KivType<T>::prefix, object) < 0)
            return error("%s: handle registry is full", name());
        return TCL_OK;
    }

    /* Results. Each answers TCL_OK. */
    int ok() { return TCL_OK; }
    int resultInt(long long value);
    int resultDouble(double value);
    int resultString(const std::string &value);
    /* A result formatted with printf rules. */
    int resultf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

    /* Sets a formatted message with -errorcode {KIV VALUE} and answers TCL_ERROR. */
    int error(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    /* The same with a chosen error-code word: {KIV <code>}. */
    int errorCode(const char *code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    /* Helpers that answer false so they chain inside the && of a wrapper. */
    bool fail(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

  private:
    const char *nextArg();
    bool lookupFailed(const char *lookupFmt, const char *arg);

    Tcl_Interp *interp_;
    int argc_;
    const char *const *argv_;
    int next_ = 1;
};

/* Size checks shared by constructors: non-negative and the product fits. */
KIV_API bool CheckSize(Cmd &c, int width, int height, size_t elementSize);

} // namespace kiv

#endif /* KIV_CMD_H */
