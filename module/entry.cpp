// Placeholder entry points until the identity records land.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) void* mcn_main(void*, int64_t) { return nullptr; }
extern "C" __attribute__((visibility("default"))) int64_t qzvercn1(void*) { return 0; }
