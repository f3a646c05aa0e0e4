/*
 * file_replace_cmd.cpp --
 *
 *	file_replace source target: moves the file at source onto target in
 *	one step, as `file rename -force` does, for the tools' outputs, which
 *	are written under a temporary name and then put in place.
 *
 *	Where the system can exchange two names atomically, the new file takes
 *	target's name and the old one source's, which is then removed: a
 *	reader sees the old file or the new one, never neither, as with a plain
 *	rename. A plain rename over an existing file can cost far more than the
 *	write before it: a file system that allocates blocks late flushes the
 *	new file's data at that rename (some 15 ms for a 36 MB picture), and
 *	the exchange does not. A missing target, a directory (which the plain
 *	rename then refuses) and a file system without the exchange take the
 *	plain rename. Paths are interpreted as Tcl's file commands interpret
 *	them.
 */
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <fcntl.h>
#include <sys/syscall.h>
#endif

#include "commands.h"
#include "kiv/cmd.h"

using namespace kiv;

namespace {

/* Exchanges the two names; false (errno set) where that is not done. */
bool Exchange(const char *source, const char *target) {
#if defined(__linux__) && defined(SYS_renameat2)
    constexpr unsigned kExchange = 1u << 1; /* RENAME_EXCHANGE */
    return syscall(SYS_renameat2, AT_FDCWD, source, AT_FDCWD, target, kExchange) == 0;
#else
    (void)source;
    (void)target;
    errno = ENOSYS;
    return false;
#endif
}

/* The native form of a path word, interpreted as Tcl's file commands do; NULL if none. */
const char *NativePath(Tcl_Obj *path) { return static_cast<const char *>(Tcl_FSGetNativePath(path)); }

/* file_replace source target: moves source onto target; empty result. */
int FileReplaceCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]) {
    Cmd c(interp, argc, argv);
    const char *sourceWord, *targetWord;
    if (!c.usage("source target") || !c.word(sourceWord) || !c.word(targetWord))
        return TCL_ERROR;
    Tcl_Obj *sourceObj = Tcl_NewStringObj(sourceWord, -1);
    Tcl_Obj *targetObj = Tcl_NewStringObj(targetWord, -1);
    Tcl_IncrRefCount(sourceObj);
    Tcl_IncrRefCount(targetObj);
    const char *source = NativePath(sourceObj);
    const char *target = NativePath(targetObj);
    int code = TCL_OK;
    if (!source || !target) {
        code = c.errorCode("IO", "error renaming \"%s\" to \"%s\": invalid path", sourceWord, targetWord);
    } else {
        struct stat st;
        bool exchanged = false;
        if (lstat(target, &st) == 0 && !S_ISDIR(st.st_mode) && lstat(source, &st) == 0 &&
            !S_ISDIR(st.st_mode)) {
            exchanged = Exchange(source, target);
        }
        if (exchanged) {
            /* The old file now has the temporary name; the new one is in place either way. */
            unlink(source);
        } else if (std::rename(source, target) != 0) {
            code = c.errorCode("IO", "error renaming \"%s\" to \"%s\": %s", sourceWord, targetWord,
                           Tcl_ErrnoMsg(errno));
        }
    }
    Tcl_DecrRefCount(sourceObj);
    Tcl_DecrRefCount(targetObj);
    return code == TCL_OK ? c.ok() : code;
}

const KivCmdEntry fileReplaceCommands[] = {
    {"file_replace", FileReplaceCmd, nullptr, nullptr},
};

} // namespace

KIV_COMMAND_SEGMENT(kivFileReplaceCommands, fileReplaceCommands)
