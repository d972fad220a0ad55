// The module's identity records.
// The layouts (image_information, module_list, module_record,
// version_record) are the host interface's, zobekrun/host_abi.h section 2,
// where each field's offset and content is written down; this header adds
// the module's own record objects.
//
// All records are initialised static data; no code of the module writes them.
// Pointers in them are absolute addresses inside the loaded module (the
// loader relocates them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zobekrun/host_abi.h"

namespace zbk {

inline constexpr char MODULE_NAME[] = "zobekrun";

// The records of this module (module/records.cpp).
extern const image_information image_info;
extern const version_record version_info;

}  // namespace zbk
