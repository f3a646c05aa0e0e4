/*
 * registry.h --
 *
 *	The process-wide handle registry and the command-table helper shared
 *	by every package of the toolkit.
 *
 *	A handle is a nine-character type prefix followed by a decimal id
 *	("kivByte__0", "kivParser17"). Ids come from one counter shared by all
 *	types and packages and are never reused. The registry remembers the
 *	prefix each id was issued under, so a hand-made handle that pairs an id
 *	with another type's prefix never reaches an operation of the wrong type
 *	(see KivGetTyped).
 *
 *	The registry is used from the interpreter thread only; nothing is locked.
 */
#ifndef KIV_REGISTRY_H
#define KIV_REGISTRY_H

#include <stddef.h>
#include <stdint.h>
#include <tcl.h>

#include "kiv/export.h"

/* Length of every handle prefix. */
#define KIV_PREFIX_LEN 9

/*
 * One row of a package's command table: four machine words, registered in
 * table order by CreateCommands.
 */
typedef struct KivCmdEntry {
    const char *name;
    Tcl_CmdProc *proc;
    ClientData clientData;
    Tcl_CmdDeleteProc *deleteProc;
} KivCmdEntry;

/* Initialises the registry once; later calls keep every handle and the counter. */
KIV_EXPORT void InitHashTable(void);

/*
 * Registers object under the next id. Leaves the handle (prefix and id) as
 * the interpreter result when interp is not NULL and returns the id, or -1
 * if that id is somehow taken (the counter only increases, so this cannot
 * happen before it wraps).
 */
KIV_EXPORT int PutBuf(Tcl_Interp *interp, const char *prefix, void *object);

/*
 * Looks up the id written after the first nine characters (atoi rules: an
 * optional sign and leading digits, none gives 0). Does not look at the
 * prefix; typed callers use KivGetTyped instead.
 */
KIV_EXPORT void *GetBuf(const char *name);
KIV_EXPORT void *GetBufByNum(int id);

/*
 * Removes the entry of the id in name and returns its object, or NULL when
 * there was no such entry. The object is not freed.
 */
KIV_EXPORT void *RemoveBuf(const char *name);
KIV_EXPORT void *RemoveBufByNum(int id);

/* The registry's handle string for an object (registry-owned), or NULL. */
KIV_EXPORT const char *FindBuf(void *object);

/* Registers sizeInBytes / sizeof(KivCmdEntry) rows of table, in order. */
KIV_EXPORT void CreateCommands(Tcl_Interp *interp, const KivCmdEntry *table, size_t sizeInBytes);

KIV_EXPORT void InitMemory(void);
KIV_EXPORT void *DebugMalloc(size_t size);
KIV_EXPORT void DebugFree(void *pointer);
KIV_EXPORT void *DebugRealloc(void *pointer, size_t size);

/*
 * Typed lookups (prefix is a type prefix of exactly nine characters): the
 * handle's first nine characters must equal prefix and the id must have
 * been issued under that same prefix. Answer the object or
 * NULL. KivRemoveTyped removes the entry as well.
 */
KIV_EXPORT void *KivGetTyped(const char *name, const char *prefix);
KIV_EXPORT void *KivRemoveTyped(const char *name, const char *prefix);

/* The id of a registered object (its latest registration), or -1. */
KIV_EXPORT int KivIdOf(void *object);

/* The object registered under id with the given prefix, or NULL. */
KIV_EXPORT void *KivGetTypedByNum(int id, const char *prefix);

/* Number of live entries (for tests and diagnostics). */
KIV_EXPORT int KivRegistrySize(void);

/*
 * The core's part of every other package's initialisation: require KivBasic
 * 1.0 exactly (on failure the result is loadingError and nothing is
 * registered), register the table, optionally InitHashTable, then provide
 * the package name at version 1.0. Answers TCL_OK or TCL_ERROR. Packages
 * call KivPackageInit below, which first sets up their own stubs table.
 */
KIV_EXPORT int KivPackageInitCommands(Tcl_Interp *interp, const char *packageName,
                                      const char *loadingError, const KivCmdEntry *table,
                                      size_t sizeInBytes, int initHashTable);

/*
 * KivInitStubs --
 *	Fills the calling library's own pointer to the Tcl stubs table from
 *	interp (packages are built with USE_TCL_STUBS; each library has its own
 *	pointer, so each sets it in its initialisation before any other Tcl
 *	call). Answers 1, or 0 with Tcl's message as the result when the
 *	interpreter is not Tcl 8.6 or later. Inline on purpose: it must run in
 *	the library that calls it.
 */
static inline int KivInitStubs(Tcl_Interp *interp) {
    return Tcl_InitStubs(interp, "8.6", 0) != NULL;
}

/*
 * KivPackageInit --
 *	A package's whole initialisation: its stubs table, then
 *	KivPackageInitCommands. Answers TCL_OK or TCL_ERROR.
 */
static inline int KivPackageInit(Tcl_Interp *interp, const char *packageName,
                                 const char *loadingError, const KivCmdEntry *table,
                                 size_t sizeInBytes, int initHashTable) {
    if (!KivInitStubs(interp))
        return TCL_ERROR;
    return KivPackageInitCommands(interp, packageName, loadingError, table, sizeInBytes,
                                  initHashTable);
}

#endif /* KIV_REGISTRY_H */
