/*
 * export.h --
 *
 *	Symbol visibility for the toolkit's shared libraries. Everything is
 *	built with -fvisibility=hidden; only the named primitives, command
 *	procedures and package entry points are exported.
 */
#ifndef KIV_EXPORT_H
#define KIV_EXPORT_H

#ifdef __cplusplus
#define KIV_EXTERN_C extern "C"
#else
#define KIV_EXTERN_C extern
#endif

/* A C-callable exported symbol (primitives, command procedures, init). */
#define KIV_EXPORT KIV_EXTERN_C __attribute__((visibility("default")))

/* An exported C++ symbol (the command-layer helper shared by packages). */
#define KIV_API __attribute__((visibility("default")))

#endif /* KIV_EXPORT_H */
