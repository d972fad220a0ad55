/* The host interface as a C11 host sees it: the header compiles on its own
 * (its layout assertions included), and a host's typical uses of it type-check:
 * a service, an allocator, walking the records, reading the catalogue's
 * blocks and calling a function on a frame. Compiled, not run. */
#include "zobekrun/host_abi.h"

#include <string.h>

/* One function serves every slot of the table below, so it picks its answer by the pair (group,
   entry): the error service returns a, any other returns b. */
static intptr_t host_service(intptr_t a, intptr_t b, int32_t group, int32_t entry) {
  return group == ZBK_HOST_GROUP_ERROR && entry == ZBK_HOST_ENTRY_ERROR ? a : b;
}

static void* host_allocate(zbk_host_allocator* allocator, uint32_t size, uint32_t flags) {
  (void)allocator;
  (void)size;
  return flags == ZBK_HOST_ALLOC_FLAGS ? NULL : NULL;
}

static zbk_host_service_fn const group_table[8] = {host_service, host_service, host_service, host_service,
                                                   host_service, host_service, host_service, host_service};

int64_t host_abi_c11_use(zbk_mcn_main_fn mcn_main, zbk_qzvercn1_fn qzvercn1);

int64_t host_abi_c11_use(zbk_mcn_main_fn mcn_main, zbk_qzvercn1_fn qzvercn1) {
  /* Groups are indexed by their own number, so the array needs one slot more than the highest
     index used here: group 39 needs 40 pointers. */
  zbk_host_service_fn const* groups[ZBK_HOST_GROUP_ERROR + 1];
  uint8_t status[64] = {0};
  zbk_host_allocator allocator = {host_allocate};
  zbk_host_context context;
  size_t g;
  for (g = 0; g <= ZBK_HOST_GROUP_ERROR; ++g) groups[g] = group_table;
  /* Zeroing first leaves no indeterminate field in the context. The pointers stored next refer to
     locals, so the context must not be used after this function returns. */
  memset(&context, 0, sizeof context);
  context.services = groups;
  context.status_block = status;
  context.allocator = &allocator;

  const zbk_image_information* image = mcn_main(&context, 0);
  if (image == NULL || image->magic != ZBK_IMAGE_MAGIC) return -1;
  /* sizeof takes in the whole tag, 23 bytes, so a longer tag that merely starts the same way does
     not match. */
  if (memcmp(image->tag, ZBK_IMAGE_TAG, sizeof ZBK_IMAGE_TAG) != 0) return -1;
  const zbk_module_record* record = image->module_list[0];

  unsigned char version[ZBK_VERSION_RECORD_SIZE];
  if (qzvercn1(version) != 0) return -1;

  const zbk_descriptor_block* descriptors =
      (const zbk_descriptor_block*)record->catalogue(ZBK_CATALOGUE_QUERY_DESCRIPTORS);
  const unsigned char* entries = (const unsigned char*)record->catalogue(ZBK_CATALOGUE_QUERY_ENTRIES);
  if (descriptors == NULL || entries == NULL || descriptors->count < 1) return -1;
  zbk_catalogue_function function;
  /* The function pointer is copied out as bytes, which asks nothing of the alignment or declared
     type of the block at that offset. */
  memcpy(&function, entries + ZBK_ENTRY_BLOCK_ENTRIES, sizeof function);
  /* The frame below has three argument slots; a function accepting more could read past them. */
  if (descriptors->descriptors[0].arg_count_max > 3) return -1;

  double values[3] = {0.5, 0.1, 3.0};
  /* The byte array sets the size, 88 bytes for three arguments, while the frame member gives the
     union its alignment. */
  union {
    zbk_call_frame frame;
    unsigned char bytes[ZBK_CALL_FRAME_SIZE(3)];
  } call;
  memset(&call, 0, sizeof call);
  for (g = 0; g < 3; ++g) call.frame.args[g].value_ptr = &values[g];
  double result = 0.0;
  const int64_t rc = function(&call.frame, &result);
  if (rc == ZBK_RC_INVALID_ARG && (call.frame.args[0].arg_flags & ZBK_ARG_INVALID) != 0) return 1;
  uint64_t bits;
  memcpy(&bits, &result, sizeof bits);
  /* A missing value is a NaN and compares unequal even to itself, so the test is made on the
     copied bits. */
  if (rc == ZBK_RC_MISSING && zbk_is_missing_bits(bits) && bits == ZBK_MISSING_ORDINARY) return 2;
  return rc == ZBK_RC_OK ? 0 : -1;
}
