/* The binary interface between a host and the zobekrun module: everything a
 * host needs to bind the module, walk its records, read its catalogue and
 * call its functions, and nothing of the module's internals.
 *
 * Valid C11 and C++17 (and later); the layouts are checked by static
 * assertions beside each record. All layouts are x86-64, little-endian,
 * pointers 8 bytes. In C the names carry the prefix zbk_ / ZBK_; C++ gets the
 * same types and constants in namespace zbk under their unprefixed names.
 *
 * Contents, in order:
 *   1. the host context and the service convention
 *   2. the identity records and the two entry points
 *   3. the catalogue: function descriptor, query types, answer blocks
 *   4. the call contract: call frame, argument slot, return codes
 *   5. the missing values (zobekrun/missing_value.h) */
#ifndef ZOBEKRUN_HOST_ABI_H
#define ZOBEKRUN_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#include "zobekrun/missing_value.h"

#ifdef __cplusplus
#define ZBK_ABI_ASSERT(condition, what) static_assert(condition, what)
extern "C" {
#else
#define ZBK_ABI_ASSERT(condition, what) _Static_assert(condition, what)
#endif

ZBK_ABI_ASSERT(sizeof(void*) == 8 && sizeof(intptr_t) == 8, "the interface is for 64-bit targets");

/* ---------------------------------------------------------------------------
 * 1. The host context and the service convention.
 *
 * Every service has the same signature on every target:
 *
 *   intptr_t service(intptr_t a, intptr_t b, int32_t group, int32_t entry);
 *
 * A service is the entry point services[group][entry] of the host context.
 * It receives the caller's two ordinary arguments a and b (an argument the
 * caller does not have is passed as 0), followed by its own group and entry
 * numbers, so one function may serve several entries. Before the module calls
 * a service it sets the status byte whose index is the group to 1.
 *
 * host_context, an array of pointer-sized members; the module uses three:
 *   offset  0  member  0  services      the group tables, indexed by group
 *                                       number; each group table is an array
 *                                       of service entry points, indexed by
 *                                       entry number
 *   offset  8  member  1  status_block  the host's status bytes
 *   offset 80  member 10  allocator     the host allocator: an object whose
 *                                       first member is its allocation function
 *   members 2 to 9 and any beyond 10 are the host's and are never touched.
 *
 * Allocation: allocate(allocator object, 32-bit size in bytes, 32-bit flag
 * word) returns the block or null. The module always passes the flag word
 * ZBK_HOST_ALLOC_FLAGS. Blocks belong to the host; the module never frees
 * them. */

typedef intptr_t (*zbk_host_service_fn)(intptr_t a, intptr_t b, int32_t group, int32_t entry);

typedef struct zbk_host_allocator zbk_host_allocator;
typedef void* (*zbk_host_allocate_fn)(zbk_host_allocator* allocator, uint32_t size, uint32_t flags);

/* The allocator object; a host may place its own data after the function. */
struct zbk_host_allocator {
  zbk_host_allocate_fn allocate; /* 0 */
};
ZBK_ABI_ASSERT(offsetof(zbk_host_allocator, allocate) == 0, "host_allocator.allocate");

typedef struct zbk_host_context {
  zbk_host_service_fn const* const* services; /* 0   member 0 */
  uint8_t* status_block;                      /* 8   member 1 */
  void* host_members_2_to_9[8];               /* 16  members 2 .. 9, the host's */
  zbk_host_allocator* allocator;              /* 80  member 10 */
} zbk_host_context;
ZBK_ABI_ASSERT(offsetof(zbk_host_context, services) == 0, "host_context.services");
ZBK_ABI_ASSERT(offsetof(zbk_host_context, status_block) == 8, "host_context.status_block");
ZBK_ABI_ASSERT(offsetof(zbk_host_context, allocator) == 80, "host_context.allocator");
ZBK_ABI_ASSERT(sizeof(zbk_host_context) == 88, "host_context size");

/* The services the module calls: (group, entry). */
#define ZBK_HOST_GROUP_ERROR 39 /* the error service (39, 4) */
#define ZBK_HOST_ENTRY_ERROR 4
#define ZBK_HOST_GROUP_MATH_ERROR 1 /* the math library's error hook (1, 2) */
#define ZBK_HOST_ENTRY_MATH_ERROR 2

/* The flag word of every allocation request. */
#define ZBK_HOST_ALLOC_FLAGS UINT32_C(0x2006)

/* Error numbers the module reports through the error service (argument a). */
#define ZBK_HOST_ERROR_NO_MEMORY 1016 /* 0x3F8: the allocator failed */

/* The error record of the math library's error hook: argument a of the
 * math-error service points to it. */
typedef struct zbk_host_math_error_record {
  int32_t type;     /* 0   kind of error */
  const char* name; /* 8   the function's name */
  double arg1;      /* 16  first argument */
  double arg2;      /* 24  second argument */
  double retval;    /* 32  the value the function returns */
} zbk_host_math_error_record;
ZBK_ABI_ASSERT(offsetof(zbk_host_math_error_record, name) == 8, "math_error_record.name");
ZBK_ABI_ASSERT(offsetof(zbk_host_math_error_record, arg1) == 16, "math_error_record.arg1");
ZBK_ABI_ASSERT(offsetof(zbk_host_math_error_record, arg2) == 24, "math_error_record.arg2");
ZBK_ABI_ASSERT(offsetof(zbk_host_math_error_record, retval) == 32, "math_error_record.retval");
ZBK_ABI_ASSERT(sizeof(zbk_host_math_error_record) == 40, "math_error_record size");

/* ---------------------------------------------------------------------------
 * 2. The identity records and the entry points.
 *
 * All records are initialised static data of the module; no code of the
 * module writes them. Pointers in them are absolute addresses inside the
 * loaded module. Strings are single-byte text, NUL-terminated; a string in a
 * fixed-size field is NUL-padded to the field's end.
 *
 * module_list: pointers to module records, ended by null; exactly one record. */

typedef struct zbk_module_record zbk_module_record;

/* The catalogue query of a module record (section 3). */
typedef void* (*zbk_catalogue_query_fn)(int32_t query_type);

#define ZBK_IMAGE_TAG "ZEL_Image_Information=" /* 22 characters, NUL-padded to 24 */
#define ZBK_IMAGE_MAGIC UINT32_C(0xB0BDEBED)   /* bytes ED EB BD B0 */

/* image_information, 112 bytes: the record mcn_main returns. */
typedef struct zbk_image_information {
  char tag[24];                                /* 0    ZBK_IMAGE_TAG */
  uint32_t magic;                              /* 24   ZBK_IMAGE_MAGIC */
  uint32_t field_28;                           /* 28   8 */
  char short_release[6];                       /* 32   "d.dd" */
  char long_release[20];                       /* 38   designation (10) + build date MMDDYY */
  char build_date[30];                         /* 58   "Mmm dd yyyy", the day blank-padded */
  const zbk_module_record* const* module_list; /* 88 */
  const char* copyright;                       /* 96 */
  char level[8];                               /* 104  "001" */
} zbk_image_information;
ZBK_ABI_ASSERT(offsetof(zbk_image_information, tag) == 0, "image_information.tag");
ZBK_ABI_ASSERT(offsetof(zbk_image_information, magic) == 24, "image_information.magic");
ZBK_ABI_ASSERT(offsetof(zbk_image_information, field_28) == 28, "image_information.field_28");
ZBK_ABI_ASSERT(offsetof(zbk_image_information, short_release) == 32, "image_information.short_release");
ZBK_ABI_ASSERT(offsetof(zbk_image_information, long_release) == 38, "image_information.long_release");
ZBK_ABI_ASSERT(offsetof(zbk_image_information, build_date) == 58, "image_information.build_date");
ZBK_ABI_ASSERT(offsetof(zbk_image_information, module_list) == 88, "image_information.module_list");
ZBK_ABI_ASSERT(offsetof(zbk_image_information, copyright) == 96, "image_information.copyright");
ZBK_ABI_ASSERT(offsetof(zbk_image_information, level) == 104, "image_information.level");
ZBK_ABI_ASSERT(sizeof(zbk_image_information) == 112, "image_information size");

/* module_record, 48 bytes. The host gives the numeric fields their meaning;
 * the module only stores them. */
struct zbk_module_record {
  uint16_t field_0;                 /* 0   0 */
  uint16_t field_2;                 /* 2   0xFFFF */
  uint32_t field_4;                 /* 4   1024 */
  uint32_t field_8;                 /* 8   1024 */
  char name[12];                    /* 12  module name */
  zbk_catalogue_query_fn catalogue; /* 24 */
  uint32_t field_32;                /* 32  1 */
  uint32_t field_36;                /* 36  9683 */
  uint32_t field_40;                /* 40  260091 */
  uint32_t field_44;                /* 44  15 */
};
ZBK_ABI_ASSERT(offsetof(zbk_module_record, field_0) == 0, "module_record.field_0");
ZBK_ABI_ASSERT(offsetof(zbk_module_record, field_2) == 2, "module_record.field_2");
ZBK_ABI_ASSERT(offsetof(zbk_module_record, field_4) == 4, "module_record.field_4");
ZBK_ABI_ASSERT(offsetof(zbk_module_record, field_8) == 8, "module_record.field_8");
ZBK_ABI_ASSERT(offsetof(zbk_module_record, name) == 12, "module_record.name");
ZBK_ABI_ASSERT(offsetof(zbk_module_record, catalogue) == 24, "module_record.catalogue");
ZBK_ABI_ASSERT(offsetof(zbk_module_record, field_32) == 32, "module_record.field_32");
ZBK_ABI_ASSERT(offsetof(zbk_module_record, field_36) == 36, "module_record.field_36");
ZBK_ABI_ASSERT(offsetof(zbk_module_record, field_40) == 40, "module_record.field_40");
ZBK_ABI_ASSERT(offsetof(zbk_module_record, field_44) == 44, "module_record.field_44");
ZBK_ABI_ASSERT(sizeof(zbk_module_record) == 48, "module_record size");

/* version_record, 208 bytes: 26 slots of 8 bytes, each a pointer to a string
 * in the module or null, except slot 3, which holds the build time itself.
 * qzvercn1 copies it into a buffer of any alignment. */
#define ZBK_VERSION_SLOTS 26
#define ZBK_VERSION_SLOT_BUILD_TIME 3
#define ZBK_VERSION_FIRST_NULL_SLOT 17
#define ZBK_VERSION_RECORD_SIZE 208

typedef struct zbk_version_record {
  const char* release_id;    /* 0    slot 0   designation (10) + build date MMDDYYYY */
  const char* build_tree;    /* 8    slot 1   site/tree (14 characters) */
  const char* empty_2;       /* 16   slot 2   "" */
  int64_t build_time;        /* 24   slot 3   signed seconds since 1970-01-01 00:00:00 UTC */
  const char* family;        /* 32   slot 4   product-family code (2) */
  const char* opaque_7;      /* 40   slot 5   opaque identifier (7) */
  const char* family_again;  /* 48   slot 6   the same text as slot 4 */
  const char* opaque_19;     /* 56   slot 7   opaque identifier (19) */
  const char* empty_8;       /* 64   slot 8   "" */
  const char* version_word;  /* 72   slot 9   "version" */
  const char* separator;     /* 80   slot 10  "::" */
  const char* empty_11;      /* 88   slot 11  "" */
  char* hotfix;              /* 96   slot 12  "ZEL_VERSION_HOTFIX_NUMBER=" + 39 blanks, writable */
  const char* opaque_26;     /* 104  slot 13  opaque identifier (26) */
  char* description;         /* 112  slot 14  "VERCON_IMAGE_DESCRIPTION=" + 40 blanks, writable */
  const char* platform;      /* 120  slot 15  platform code (5) */
  const char* build_stamp;   /* 128  slot 16  "Www Mmm dd hh:mm:ss UTC yyyy" (28) */
  const char* null_slots[9]; /* 136  slots 17 .. 25, null */
} zbk_version_record;
ZBK_ABI_ASSERT(offsetof(zbk_version_record, release_id) == 0, "version_record slot 0");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, build_tree) == 8, "version_record slot 1");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, empty_2) == 16, "version_record slot 2");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, build_time) == 8 * ZBK_VERSION_SLOT_BUILD_TIME, "version_record slot 3");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, family) == 32, "version_record slot 4");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, opaque_7) == 40, "version_record slot 5");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, family_again) == 48, "version_record slot 6");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, opaque_19) == 56, "version_record slot 7");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, empty_8) == 64, "version_record slot 8");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, version_word) == 72, "version_record slot 9");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, separator) == 80, "version_record slot 10");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, empty_11) == 88, "version_record slot 11");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, hotfix) == 96, "version_record slot 12");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, opaque_26) == 104, "version_record slot 13");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, description) == 112, "version_record slot 14");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, platform) == 120, "version_record slot 15");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, build_stamp) == 128, "version_record slot 16");
ZBK_ABI_ASSERT(offsetof(zbk_version_record, null_slots) == 8 * ZBK_VERSION_FIRST_NULL_SLOT, "version_record slot 17");
ZBK_ABI_ASSERT(sizeof(zbk_version_record) == ZBK_VERSION_RECORD_SIZE &&
                   ZBK_VERSION_RECORD_SIZE == 8 * ZBK_VERSION_SLOTS,
               "version_record size");

/* The module's exports, as a host calls them:
 *   mcn_main(context, unused) keeps the context (the last bind wins) and
 *     returns the image information; the second argument is not used;
 *   qzvercn1(buffer) copies the version record into the buffer and returns
 *     0; it needs no bind. */
typedef const zbk_image_information* (*zbk_mcn_main_fn)(zbk_host_context* context, int64_t unused);
typedef int64_t (*zbk_qzvercn1_fn)(void* buffer);

/* ---------------------------------------------------------------------------
 * 3. The catalogue.
 *
 * The module record's catalogue query answers a query type with a new block
 * from the host allocator (flag word ZBK_HOST_ALLOC_FLAGS), owned by the host
 * afterwards, or with null (any other type, or the allocator failed: then the
 * module has reported ZBK_HOST_ERROR_NO_MEMORY). */

#define ZBK_CATALOGUE_QUERY_DESCRIPTORS 1 /* the descriptor block */
#define ZBK_CATALOGUE_QUERY_ENTRIES 2     /* the entry block */

/* function_descriptor, 40 bytes: one function the module offers. */
typedef struct zbk_function_descriptor {
  char name[24];          /* 0   NUL-padded */
  uint16_t arg_count_min; /* 24  the function takes at least this many arguments */
  uint16_t arg_count_max; /* 26  and at most this many */
  uint32_t type_letter;   /* 28  a character code, meaning the host's */
  uint32_t reserved;      /* 32  0, meaning the host's */
  uint32_t class_letter;  /* 36  a character code, meaning the host's */
} zbk_function_descriptor;
ZBK_ABI_ASSERT(offsetof(zbk_function_descriptor, arg_count_min) == 24, "function_descriptor.arg_count_min");
ZBK_ABI_ASSERT(offsetof(zbk_function_descriptor, arg_count_max) == 26, "function_descriptor.arg_count_max");
ZBK_ABI_ASSERT(offsetof(zbk_function_descriptor, type_letter) == 28, "function_descriptor.type_letter");
ZBK_ABI_ASSERT(offsetof(zbk_function_descriptor, reserved) == 32, "function_descriptor.reserved");
ZBK_ABI_ASSERT(offsetof(zbk_function_descriptor, class_letter) == 36, "function_descriptor.class_letter");
ZBK_ABI_ASSERT(sizeof(zbk_function_descriptor) == 40, "function_descriptor size");

/* Descriptor block (query type 1), 16 bytes: the descriptor count, 4 bytes
 * not written, a pointer to the first of the module's static descriptors. */
typedef struct zbk_descriptor_block {
  int32_t count;                              /* 0 */
  uint8_t not_written[4];                     /* 4 */
  const zbk_function_descriptor* descriptors; /* 8 */
} zbk_descriptor_block;
ZBK_ABI_ASSERT(offsetof(zbk_descriptor_block, count) == 0, "descriptor_block.count");
ZBK_ABI_ASSERT(offsetof(zbk_descriptor_block, descriptors) == 8, "descriptor_block.descriptors");
ZBK_ABI_ASSERT(sizeof(zbk_descriptor_block) == 16, "descriptor_block size");

/* Entry block (query type 2), 8 + 8n bytes: 8 bytes not written, then the
 * entry point of each described function, in descriptor order. The block's
 * size is 8n + 8 in 32-bit arithmetic. */
#define ZBK_ENTRY_BLOCK_ENTRIES 8 /* offset of entry 0; entry i at 8 + 8i */

/* ---------------------------------------------------------------------------
 * 4. The call contract of a catalogue function.
 *
 * A catalogue function is called as (call_frame*, double* result) and returns
 * its return code as a 64-bit integer whose upper half is zero.
 *
 *   call_frame     offset 0   40 bytes   header, the host's: never read or written
 *                  offset 40 + 16*(i-1)  argument_slot of argument i (i = 1, 2, ...)
 *   argument_slot  offset 0   1 byte     the host's; not touched
 *                  offset 1   1 byte     arg_flags; bit 0 = ARG_INVALID, only ever or-ed in
 *                  offset 2   6 bytes    the host's; not touched
 *                  offset 8   8 bytes    value_ptr: pointer to the argument's double */

typedef struct zbk_argument_slot {
  uint8_t host_byte;       /* 0 */
  uint8_t arg_flags;       /* 1 */
  uint8_t host_bytes[6];   /* 2 */
  const double* value_ptr; /* 8 */
} zbk_argument_slot;
ZBK_ABI_ASSERT(sizeof(zbk_argument_slot) == 16, "argument_slot size");
ZBK_ABI_ASSERT(offsetof(zbk_argument_slot, arg_flags) == 1, "argument_slot.arg_flags");
ZBK_ABI_ASSERT(offsetof(zbk_argument_slot, value_ptr) == 8, "argument_slot.value_ptr");

typedef struct zbk_call_frame {
  uint8_t header[40];        /* 0 */
  zbk_argument_slot args[1]; /* 40: as many slots as the function takes */
} zbk_call_frame;
ZBK_ABI_ASSERT(offsetof(zbk_call_frame, args) == 40, "call_frame.args");

/* The size of a frame with n argument slots. */
#define ZBK_CALL_FRAME_SIZE(n) (40 + 16 * (n))

/* The flag a function ors into the arg_flags of the one argument it rejects. */
#define ZBK_ARG_INVALID 0x01

/* Return codes of a catalogue function. */
#define ZBK_RC_OK INT64_C(0)
#define ZBK_RC_MISSING INT64_C(120833)     /* 0x1D801: the result is a missing value */
#define ZBK_RC_INVALID_ARG INT64_C(120836) /* 0x1D804: one argument is out of its domain */

typedef int64_t (*zbk_catalogue_function)(zbk_call_frame* frame, double* result);

#ifdef __cplusplus
} /* extern "C" */

/* The same definitions for C++, in namespace zbk. */
namespace zbk {

using host_service_fn = zbk_host_service_fn;
using host_allocate_fn = zbk_host_allocate_fn;
using host_allocator = zbk_host_allocator;
using host_context = zbk_host_context;
using host_math_error_record = zbk_host_math_error_record;
inline constexpr int32_t HOST_GROUP_ERROR = ZBK_HOST_GROUP_ERROR;
inline constexpr int32_t HOST_ENTRY_ERROR = ZBK_HOST_ENTRY_ERROR;
inline constexpr int32_t HOST_GROUP_MATH_ERROR = ZBK_HOST_GROUP_MATH_ERROR;
inline constexpr int32_t HOST_ENTRY_MATH_ERROR = ZBK_HOST_ENTRY_MATH_ERROR;
inline constexpr uint32_t HOST_ALLOC_FLAGS = ZBK_HOST_ALLOC_FLAGS;
inline constexpr intptr_t HOST_ERROR_NO_MEMORY = ZBK_HOST_ERROR_NO_MEMORY;

using module_record = zbk_module_record;
using image_information = zbk_image_information;
using version_record = zbk_version_record;
using catalogue_query_fn = zbk_catalogue_query_fn;
using mcn_main_fn = zbk_mcn_main_fn;
using qzvercn1_fn = zbk_qzvercn1_fn;
inline constexpr char IMAGE_TAG[] = ZBK_IMAGE_TAG;
inline constexpr uint32_t IMAGE_MAGIC = ZBK_IMAGE_MAGIC;
inline constexpr int VERSION_SLOTS = ZBK_VERSION_SLOTS;
inline constexpr int VERSION_SLOT_BUILD_TIME = ZBK_VERSION_SLOT_BUILD_TIME;
inline constexpr int VERSION_FIRST_NULL_SLOT = ZBK_VERSION_FIRST_NULL_SLOT;
inline constexpr size_t VERSION_RECORD_SIZE = ZBK_VERSION_RECORD_SIZE;

using function_descriptor = zbk_function_descriptor;
using descriptor_block = zbk_descriptor_block;
inline constexpr int32_t CATALOGUE_QUERY_DESCRIPTORS = ZBK_CATALOGUE_QUERY_DESCRIPTORS;
inline constexpr int32_t CATALOGUE_QUERY_ENTRIES = ZBK_CATALOGUE_QUERY_ENTRIES;
inline constexpr size_t ENTRY_BLOCK_ENTRIES = ZBK_ENTRY_BLOCK_ENTRIES;

using argument_slot = zbk_argument_slot;
using call_frame = zbk_call_frame;
using catalogue_function = zbk_catalogue_function;
inline constexpr size_t call_frame_size(int nargs) { return ZBK_CALL_FRAME_SIZE(static_cast<size_t>(nargs)); }
inline constexpr uint8_t ARG_INVALID = ZBK_ARG_INVALID;
inline constexpr int64_t RC_OK = ZBK_RC_OK;
inline constexpr int64_t RC_MISSING = ZBK_RC_MISSING;
inline constexpr int64_t RC_INVALID_ARG = ZBK_RC_INVALID_ARG;

}  // namespace zbk
#endif

#undef ZBK_ABI_ASSERT

#endif /* ZOBEKRUN_HOST_ABI_H */
