/* A minimal host in C: loads the zobekrun module, binds it with a host
 * context, finds EWMAARL in its catalogue and calls it once, through the
 * installed host interface header alone.
 *
 *   c_host MODULE DELTA LAMBDA K
 *
 * Prints "rc CODE result VALUE BITS" and exits 0 when the call was made (the
 * return code tells how it went), 1 when the module cannot be used. The call
 * runs with MXCSR 0x1900, the control state the module expects; a fault would
 * end the program with SIGFPE (a real host catches it). */
#include <dlfcn.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

#include <zobekrun/host_abi.h>

/* Every service: report and return 0 (the module calls one only when
 * something failed). */
static intptr_t service(intptr_t a, intptr_t b, int32_t group, int32_t entry) {
  fprintf(stderr, "c_host: service (%d, %d) called with %" PRIdPTR ", %" PRIdPTR "\n", (int)group, (int)entry, a, b);
  return 0;
}

/* The host allocator: blocks from malloc, kept for the program's life. */
static void* allocate(zbk_host_allocator* allocator, uint32_t size, uint32_t flags) {
  (void)allocator;
  (void)flags;
  return malloc(size);
}

#define GROUPS 40
#define ENTRIES 5

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: c_host MODULE DELTA LAMBDA K\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "c_host: %s\n", dlerror());
    return 1;
  }
  zbk_mcn_main_fn mcn_main;
  *(void**)&mcn_main = dlsym(module, "mcn_main");
  if (mcn_main == NULL) {
    fprintf(stderr, "c_host: no mcn_main in %s\n", argv[1]);
    return 1;
  }

  static zbk_host_service_fn entries[ENTRIES];
  static zbk_host_service_fn const* groups[GROUPS];
  static uint8_t status_block[GROUPS];
  static zbk_host_allocator allocator = {allocate};
  for (int e = 0; e < ENTRIES; ++e) entries[e] = service;
  for (int g = 0; g < GROUPS; ++g) groups[g] = entries;
  static zbk_host_context context;
  context.services = groups;
  context.status_block = status_block;
  context.allocator = &allocator;

  const unsigned int saved_mxcsr = _mm_getcsr();
  _mm_setcsr(0x1900);
  const zbk_image_information* image = mcn_main(&context, 0);
  if (image == NULL || memcmp(image->tag, ZBK_IMAGE_TAG, sizeof ZBK_IMAGE_TAG - 1) != 0 ||
      image->magic != ZBK_IMAGE_MAGIC || image->module_list[0] == NULL) {
    _mm_setcsr(saved_mxcsr);
    fprintf(stderr, "c_host: %s is not a zobekrun module\n", argv[1]);
    return 1;
  }
  const zbk_module_record* record = image->module_list[0];
  const zbk_descriptor_block* descriptors = record->catalogue(ZBK_CATALOGUE_QUERY_DESCRIPTORS);
  const uint8_t* entry_block = record->catalogue(ZBK_CATALOGUE_QUERY_ENTRIES);
  zbk_catalogue_function ewmaarl = NULL;
  for (int32_t i = 0; descriptors != NULL && entry_block != NULL && i < descriptors->count; ++i) {
    if (strcmp(descriptors->descriptors[i].name, "EWMAARL") == 0)
      memcpy(&ewmaarl, entry_block + ZBK_ENTRY_BLOCK_ENTRIES + 8 * i, sizeof ewmaarl);
  }
  if (ewmaarl == NULL) {
    _mm_setcsr(saved_mxcsr);
    fprintf(stderr, "c_host: no EWMAARL in the catalogue of %s\n", argv[1]);
    return 1;
  }

  const double args[3] = {strtod(argv[2], NULL), strtod(argv[3], NULL), strtod(argv[4], NULL)};
  _Alignas(8) uint8_t frame_bytes[ZBK_CALL_FRAME_SIZE(3)];
  memset(frame_bytes, 0, sizeof frame_bytes);
  zbk_call_frame* frame = (zbk_call_frame*)frame_bytes;
  for (int i = 0; i < 3; ++i) frame->args[i].value_ptr = &args[i];
  double result = 0.0;
  const int64_t rc = ewmaarl(frame, &result);
  _mm_setcsr(saved_mxcsr);

  uint64_t bits;
  memcpy(&bits, &result, sizeof bits);
  printf("rc %" PRId64 " result %.17g 0x%016" PRIX64 "\n", rc, result, bits);
  return 0;
}
