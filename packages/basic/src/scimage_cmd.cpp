/*
 * scimage_cmd.cpp --
 *
 *	Tcl commands of this kind of object (none registered yet).
 */
#include "commands.h"

KIV_EMPTY_COMMAND_SEGMENT(kivScCommands)
