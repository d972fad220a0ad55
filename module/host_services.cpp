// The module-wide host context and the forwarders to the host's services.
//
// The context pointer is the module's only binding state. mcn_main writes it
// before anything else needs it; afterwards it is only read. It is an atomic
// so that a host that binds again while another thread is inside the module
// still sees one whole pointer (relaxed order is enough on x86-64, but the
// release/acquire pair states the intent and costs nothing there).
#include "module/host_services.h"

#include <atomic>

namespace zbk {

namespace {

constinit std::atomic<host_context*> bound_context{nullptr};

}  // namespace

void host_bind(host_context* context) { bound_context.store(context, std::memory_order_release); }

host_context* host_bound_context() { return bound_context.load(std::memory_order_acquire); }

host_service_fn host_service(int32_t group, int32_t entry) {
  host_context* context = host_bound_context();
  if (context == nullptr) return nullptr;
  return context->services[group][entry];
}

void* host_allocate(uint32_t size, uint32_t flags) {
  host_context* context = host_bound_context();
  if (context == nullptr) return nullptr;
  host_allocator* allocator = context->allocator;
  return allocator->allocate(allocator, size, flags);
}

intptr_t host_error(intptr_t error_number, intptr_t second) {
  host_context* context = host_bound_context();
  if (context == nullptr) return 0;
  context->status_block[HOST_GROUP_ERROR] = 1;
  return context->services[HOST_GROUP_ERROR][HOST_ENTRY_ERROR](error_number, second, HOST_GROUP_ERROR,
                                                               HOST_ENTRY_ERROR);
}

intptr_t host_math_error(host_math_error_record* record) {
  host_context* context = host_bound_context();
  if (context == nullptr) return 0;
  context->status_block[HOST_GROUP_MATH_ERROR] = 1;
  return context->services[HOST_GROUP_MATH_ERROR][HOST_ENTRY_MATH_ERROR](reinterpret_cast<intptr_t>(record), 0,
                                                                         HOST_GROUP_MATH_ERROR, HOST_ENTRY_MATH_ERROR);
}

}  // namespace zbk
