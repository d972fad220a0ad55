// Marks the module's two entry points for export.
//
// Linux: the module is compiled with hidden visibility and linked with a
// version script (platform/linux/zobekrun.map); a symbol is exported only when
// it has default visibility and the script lists it, so the entry points carry
// the attribute explicitly.
// Windows: the exports, their ordinals and the library name come from the
// module definition file; the attribute has nothing to add there.
#pragma once

#if defined(_WIN32)
#define ZBK_EXPORT
#else
#define ZBK_EXPORT __attribute__((visibility("default")))
#endif
