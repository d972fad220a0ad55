// The call contract of a catalogue function, as the module's code includes
// it: the call frame, the argument slots, ARG_INVALID, the return codes and
// the host's missing values. The definitions are the host interface's
// (zobekrun/host_abi.h, section 4, and zobekrun/missing_value.h), so the
// module and every host read the same layout.
#pragma once

#include "zobekrun/host_abi.h"
