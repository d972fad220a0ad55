// The module's identity records, laid out byte for byte as the host reads
// them, and the signatures of the two entry points.
//
// All records are initialised static data; no code of the module writes them.
// Pointers in them are absolute addresses inside the loaded module (the
// loader relocates them). Integers are little-endian. Strings are single-byte
// text, NUL-terminated; a string in a fixed-size field is NUL-padded to the
// field's end.
//
// image_information, 112 bytes: the record mcn_main returns.
//   0    24  tag "ZEL_Image_Information=" (22 characters)
//   24    4  magic number 0xB0BDEBED (bytes ED EB BD B0)
//   28    4  8
//   32    6  short release number, "d.dd"
//   38   20  long release identifier: designation (10) + build date MMDDYY
//   58   30  build date "Mmm dd yyyy", the day blank-padded (11 characters)
//   88    8  pointer to the module list
//   96    8  pointer to the copyright notice
//   104   8  "001"
//
// module_list: pointers to module records, ended by null; here exactly one.
//
// module_record, 48 bytes:
//   0  2  0         2  2  0xFFFF     4  4  1024     8  4  1024
//   12 12 module name "zobekrun"
//   24 8  pointer to the catalogue query
//   32 4  1        36 4  9683       40 4  260091   44 4  15
//   The host gives the numeric fields their meaning; the module only stores them.
//
// version_record, 208 bytes: 26 slots of 8 bytes, each a pointer to a string
// in the module or null, except slot 3, which holds the build time itself.
//   slot  0  release identifier: designation (10) + build date MMDDYYYY
//   slot  1  build-tree tag, site/tree (14 characters)
//   slot  2  ""
//   slot  3  build time, signed seconds since 1970-01-01 00:00:00 UTC
//   slot  4  product-family code (2)
//   slot  5  opaque identifier (7)
//   slot  6  product-family code again (the same text as slot 4)
//   slot  7  opaque identifier (19)
//   slot  8  ""
//   slot  9  "version"
//   slot 10  "::"
//   slot 11  ""
//   slot 12  hot-fix field: "ZEL_VERSION_HOTFIX_NUMBER=" + 39 blanks (65), writable
//   slot 13  opaque identifier (26)
//   slot 14  description field: "VERCON_IMAGE_DESCRIPTION=" + 40 blanks (65), writable
//   slot 15  platform code (5)
//   slot 16  build date and time "Www Mmm dd hh:mm:ss UTC yyyy" (28)
//   slots 17 to 25  null
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/host_services.h"

namespace zbk {

struct module_record;

using catalogue_query_fn = void* (*)(int32_t query_type);

inline constexpr char IMAGE_TAG[] = "ZEL_Image_Information=";
inline constexpr uint32_t IMAGE_MAGIC = 0xB0BDEBED;
inline constexpr char MODULE_NAME[] = "zobekrun";

struct image_information {
  char tag[24];                             // 0
  uint32_t magic;                           // 24
  uint32_t field_28;                        // 28
  char short_release[6];                    // 32
  char long_release[20];                    // 38
  char build_date[30];                      // 58
  const module_record* const* module_list;  // 88
  const char* copyright;                    // 96
  char level[8];                            // 104
};
static_assert(offsetof(image_information, tag) == 0);
static_assert(offsetof(image_information, magic) == 24);
static_assert(offsetof(image_information, field_28) == 28);
static_assert(offsetof(image_information, short_release) == 32);
static_assert(offsetof(image_information, long_release) == 38);
static_assert(offsetof(image_information, build_date) == 58);
static_assert(offsetof(image_information, module_list) == 88);
static_assert(offsetof(image_information, copyright) == 96);
static_assert(offsetof(image_information, level) == 104);
static_assert(sizeof(image_information) == 112);

struct module_record {
  uint16_t field_0;              // 0
  uint16_t field_2;              // 2
  uint32_t field_4;              // 4
  uint32_t field_8;              // 8
  char name[12];                 // 12
  catalogue_query_fn catalogue;  // 24
  uint32_t field_32;             // 32
  uint32_t field_36;             // 36
  uint32_t field_40;             // 40
  uint32_t field_44;             // 44
};
static_assert(offsetof(module_record, field_0) == 0);
static_assert(offsetof(module_record, field_2) == 2);
static_assert(offsetof(module_record, field_4) == 4);
static_assert(offsetof(module_record, field_8) == 8);
static_assert(offsetof(module_record, name) == 12);
static_assert(offsetof(module_record, catalogue) == 24);
static_assert(offsetof(module_record, field_32) == 32);
static_assert(offsetof(module_record, field_36) == 36);
static_assert(offsetof(module_record, field_40) == 40);
static_assert(offsetof(module_record, field_44) == 44);
static_assert(sizeof(module_record) == 48);

inline constexpr int VERSION_SLOTS = 26;
inline constexpr int VERSION_SLOT_BUILD_TIME = 3;
inline constexpr int VERSION_FIRST_NULL_SLOT = 17;
inline constexpr size_t VERSION_RECORD_SIZE = 208;

struct version_record {
  const char* release_id;     // 0    slot 0
  const char* build_tree;     // 8    slot 1
  const char* empty_2;        // 16   slot 2
  int64_t build_time;         // 24   slot 3
  const char* family;         // 32   slot 4
  const char* opaque_7;       // 40   slot 5
  const char* family_again;   // 48   slot 6
  const char* opaque_19;      // 56   slot 7
  const char* empty_8;        // 64   slot 8
  const char* version_word;   // 72   slot 9
  const char* separator;      // 80   slot 10
  const char* empty_11;       // 88   slot 11
  char* hotfix;               // 96   slot 12
  const char* opaque_26;      // 104  slot 13
  char* description;          // 112  slot 14
  const char* platform;       // 120  slot 15
  const char* build_stamp;    // 128  slot 16
  const char* null_slots[9];  // 136  slots 17 .. 25
};
static_assert(offsetof(version_record, release_id) == 0);
static_assert(offsetof(version_record, build_tree) == 8);
static_assert(offsetof(version_record, empty_2) == 16);
static_assert(offsetof(version_record, build_time) == 8 * VERSION_SLOT_BUILD_TIME);
static_assert(offsetof(version_record, family) == 32);
static_assert(offsetof(version_record, opaque_7) == 40);
static_assert(offsetof(version_record, family_again) == 48);
static_assert(offsetof(version_record, opaque_19) == 56);
static_assert(offsetof(version_record, empty_8) == 64);
static_assert(offsetof(version_record, version_word) == 72);
static_assert(offsetof(version_record, separator) == 80);
static_assert(offsetof(version_record, empty_11) == 88);
static_assert(offsetof(version_record, hotfix) == 96);
static_assert(offsetof(version_record, opaque_26) == 104);
static_assert(offsetof(version_record, description) == 112);
static_assert(offsetof(version_record, platform) == 120);
static_assert(offsetof(version_record, build_stamp) == 128);
static_assert(offsetof(version_record, null_slots) == 8 * VERSION_FIRST_NULL_SLOT);
static_assert(sizeof(version_record) == VERSION_RECORD_SIZE && VERSION_RECORD_SIZE == 8 * VERSION_SLOTS);

// The records of this module (module/records.cpp).
extern const image_information image_info;
extern const version_record version_info;

// The entry points, as a host calls them.
using mcn_main_fn = const image_information* (*)(host_context* context, int64_t unused);
using qzvercn1_fn = int64_t (*)(void* buffer);

}  // namespace zbk
