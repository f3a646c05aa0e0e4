/*
 * registry.cpp --
 *
 *	The handle registry: an object table (id -> entry) and a name table
 *	(object address -> handle string), both one-word-key Tcl hash tables,
 *	and the id counter. Process-wide; interpreter thread only.
 */
#include "kiv/registry.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/* What the object table keeps for an id. */
struct RegEntry {
    void *object;
    char prefix[KIV_PREFIX_LEN + 1];
};

/* What the name table keeps for an object address. */
struct RegName {
    char *name;
    int id;
};

Tcl_HashTable objectTable;
Tcl_HashTable nameTable;
int counter = 0;
bool initialised = false;

ClientData Key(intptr_t value) { return reinterpret_cast<ClientData>(value); }

/*
 * The id written after the prefix, read as atoi reads it (optional sign,
 * leading digits; none gives 0). Values beyond int are clamped, which can
 * only miss: no such id has been issued.
 */
long long IdOfName(const char *name) {
    size_t len = strnlen(name, KIV_PREFIX_LEN);
    if (len < KIV_PREFIX_LEN)
        return LLONG_MIN; /* shorter than a prefix: no id */
    const char *p = name + KIV_PREFIX_LEN;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < (1LL << 40))
            v = v * 10 + (*p - '0');
        p++;
    }
    return negative ? -v : v;
}

RegEntry *Lookup(long long id) {
    if (!initialised || id < INT_MIN || id > INT_MAX)
        return nullptr;
    Tcl_HashEntry *h = Tcl_FindHashEntry(&objectTable, Key(static_cast<intptr_t>(id)));
    return h ? static_cast<RegEntry *>(Tcl_GetHashValue(h)) : nullptr;
}

void *Remove(long long id) {
    if (!initialised || id < INT_MIN || id > INT_MAX)
        return nullptr;
    Tcl_HashEntry *h = Tcl_FindHashEntry(&objectTable, Key(static_cast<intptr_t>(id)));
    if (!h)
        return nullptr;
    RegEntry *entry = static_cast<RegEntry *>(Tcl_GetHashValue(h));
    void *object = entry->object;
    Tcl_DeleteHashEntry(h);
    delete entry;
    /* Drop the reverse name only when it is this id's (an address may have
     * been registered again under a newer id). */
    Tcl_HashEntry *n = Tcl_FindHashEntry(&nameTable, object);
    if (n) {
        RegName *rn = static_cast<RegName *>(Tcl_GetHashValue(n));
        if (rn->id == id) {
            Tcl_DeleteHashEntry(n);
            std::free(rn->name);
            delete rn;
        }
    }
    return object;
}

/* strncmp over the nine prefix characters, inline: a NUL in name ends it as a mismatch. */
inline bool PrefixIs(const char *name, const char *prefix) {
    for (int i = 0; i < KIV_PREFIX_LEN; i++) {
        if (name[i] != prefix[i])
            return false;
        if (name[i] == '\0')
            return true;
    }
    return true;
}

/*
 * An entry's stored prefix against a type's prefix. Both are at least ten
 * bytes (nine characters and a NUL; the type prefixes are literals), so a
 * fixed nine-byte compare reads nothing it should not.
 */
inline bool SamePrefix(const char *stored, const char *prefix) {
    return std::memcmp(stored, prefix, KIV_PREFIX_LEN) == 0;
}

} // namespace

void InitHashTable(void) {
    if (initialised)
        return;
    Tcl_InitHashTable(&objectTable, TCL_ONE_WORD_KEYS);
    Tcl_InitHashTable(&nameTable, TCL_ONE_WORD_KEYS);
    counter = 0;
    initialised = true;
}

int PutBuf(Tcl_Interp *interp, const char *prefix, void *object) {
    InitHashTable();
    int isNew = 0;
    Tcl_HashEntry *h = Tcl_CreateHashEntry(&objectTable, Key(counter), &isNew);
    if (!isNew)
        return -1;
    RegEntry *entry = new RegEntry;
    entry->object = object;
    std::memset(entry->prefix, 0, sizeof entry->prefix);
    std::strncpy(entry->prefix, prefix, KIV_PREFIX_LEN);
    Tcl_SetHashValue(h, entry);
    int id = counter++;

    char buf[KIV_PREFIX_LEN + 16];
    std::snprintf(buf, sizeof buf, "%s%d", entry->prefix, id);
    if (interp)
        Tcl_SetObjResult(interp, Tcl_NewStringObj(buf, -1));

    Tcl_HashEntry *n = Tcl_CreateHashEntry(&nameTable, object, &isNew);
    if (!isNew) {
        RegName *old = static_cast<RegName *>(Tcl_GetHashValue(n));
        std::free(old->name);
        delete old;
    }
    Tcl_SetHashValue(n, (new RegName{strdup(buf), id}));
    return id;
}

void *GetBuf(const char *name) {
    RegEntry *e = Lookup(IdOfName(name));
    return e ? e->object : nullptr;
}

void *GetBufByNum(int id) {
    RegEntry *e = Lookup(id);
    return e ? e->object : nullptr;
}

void *RemoveBuf(const char *name) { return Remove(IdOfName(name)); }

void *RemoveBufByNum(int id) { return Remove(id); }

const char *FindBuf(void *object) {
    if (!initialised)
        return nullptr;
    Tcl_HashEntry *n = Tcl_FindHashEntry(&nameTable, object);
    return n ? static_cast<RegName *>(Tcl_GetHashValue(n))->name : nullptr;
}

int KivIdOf(void *object) {
    if (!initialised)
        return -1;
    Tcl_HashEntry *n = Tcl_FindHashEntry(&nameTable, object);
    return n ? static_cast<RegName *>(Tcl_GetHashValue(n))->id : -1;
}

void *KivGetTyped(const char *name, const char *prefix) {
    if (!PrefixIs(name, prefix))
        return nullptr;
    RegEntry *e = Lookup(IdOfName(name));
    return (e && SamePrefix(e->prefix, prefix)) ? e->object : nullptr;
}

void *KivGetTypedByNum(int id, const char *prefix) {
    RegEntry *e = Lookup(id);
    return (e && SamePrefix(e->prefix, prefix)) ? e->object : nullptr;
}

void *KivRemoveTyped(const char *name, const char *prefix) {
    if (!KivGetTyped(name, prefix))
        return nullptr;
    return Remove(IdOfName(name));
}

int KivRegistrySize(void) { return initialised ? objectTable.numEntries : 0; }

void CreateCommands(Tcl_Interp *interp, const KivCmdEntry *table, size_t sizeInBytes) {
    size_t rows = sizeInBytes / sizeof(KivCmdEntry);
    for (size_t i = 0; i < rows; i++) {
        Tcl_CreateCommand(interp, table[i].name, table[i].proc, table[i].clientData,
                          table[i].deleteProc);
    }
}

void InitMemory(void) {}

void *DebugMalloc(size_t size) { return std::malloc(size); }

void DebugFree(void *pointer) { std::free(pointer); }

void *DebugRealloc(void *pointer, size_t size) { return std::realloc(pointer, size); }

int KivPackageInitCommands(Tcl_Interp *interp, const char *packageName, const char *loadingError,
                           const KivCmdEntry *table, size_t sizeInBytes, int initHashTable) {
    /*
     * The core may be here as a mere library dependency of the package
     * being loaded, before its own initialisation has run: its stubs
     * pointer is set up here as well.
     */
    if (!KivInitStubs(interp))
        return TCL_ERROR;
    if (Tcl_PkgRequire(interp, "KivBasic", "1.0", 1) == nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(loadingError, -1));
        return TCL_ERROR;
    }
    CreateCommands(interp, table, sizeInBytes);
    if (initHashTable)
        InitHashTable();
    return Tcl_PkgProvide(interp, packageName, "1.0");
}
