/*
 * mpeg_encode_cmd.h --
 *
 *	What the encoding and search commands share.
 */
#ifndef KIV_MPEG_ENCODE_CMD_H
#define KIV_MPEG_ENCODE_CMD_H

#include <vector>

#include "kiv/cmd.h"

namespace kiv::mpeg {

/*
 * Takes the next argument as a list of slice lengths: "%s: expecting list
 * of slice lengths" when it is not a list, "%s: error in parsing %s" when
 * it is empty or an element is not an integer of 1 or more.
 */
bool SliceLengthsArg(Cmd &c, std::vector<int> &lengths);

} // namespace kiv::mpeg

#endif /* KIV_MPEG_ENCODE_CMD_H */
