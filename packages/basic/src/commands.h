/*
 * commands.h --
 *
 *	The core's command table is assembled from one segment per kind of
 *	object; each source file that defines commands exports its segment with
 *	KIV_COMMAND_SEGMENT, and basic_init.cpp registers them in order.
 */
#ifndef KIV_CORE_COMMANDS_H
#define KIV_CORE_COMMANDS_H

#include <stddef.h>

#include "kiv/registry.h"

struct KivCmdSegment {
    const KivCmdEntry *rows;
    size_t count;
};

#define KIV_COMMAND_SEGMENT(fn, table) \
    KivCmdSegment fn() { return {table, sizeof(table) / sizeof(table[0])}; }
#define KIV_EMPTY_COMMAND_SEGMENT(fn) \
    KivCmdSegment fn() { return {nullptr, 0}; }

KivCmdSegment kivImageCommands();       /* image family */
KivCmdSegment kivBitImageCommands();    /* bit images */
KivCmdSegment kivBitStreamCommands();   /* bitstreams and bit parsers */
KivCmdSegment kivBitStreamIoCommands(); /* bitstream I/O */
KivCmdSegment kivFilterCommands();      /* bitstream filters */
KivCmdSegment kivAudioCommands();       /* audio buffers */
KivCmdSegment kivScCommands();          /* DCT-domain images */
KivCmdSegment kivDctCommands();         /* transforms */
KivCmdSegment kivDctIslowCommands();    /* the JPEG library's inverse transform */
KivCmdSegment kivScBlockCommands();     /* block access and lossless transforms of ScImages */
KivCmdSegment kivMotionCommands();      /* DCT-domain motion compensation */
KivCmdSegment kivFileReplaceCommands(); /* moving a finished file into place */

#endif
