// The module's side of the host binding: the forwarders through which the
// module reaches its host. The host context, the service convention, the
// group and entry numbers, the allocation flag word and the math-error
// record are the host interface's (zobekrun/host_abi.h, section 1); a host
// includes that header, not this one.
#pragma once

#include <cstdint>

#include "zobekrun/host_abi.h"

namespace zbk {

// ---------------------------------------------------------------------------
// The forwarders (module/host_services.cpp).

// Keeps the context of the last bind; each bind replaces the one before.
void host_bind(host_context* context);
// The context of the last bind, or null before the first.
host_context* host_bound_context();

// services[group][entry] of the bound context; null before the first bind.
host_service_fn host_service(int32_t group, int32_t entry);

// A block of `size` bytes from the host allocator, or null. Before the first
// bind there is no allocator, and the answer is null.
void* host_allocate(uint32_t size, uint32_t flags);

// Sets status byte 39, then calls the error service (39, 4) with
// (error_number, second) and returns its result unchanged. Before the first
// bind there is no host to tell: returns 0.
intptr_t host_error(intptr_t error_number, intptr_t second);

// The math library's error hook: sets status byte 1, then calls the
// math-error service (1, 2) with (record, 0) and returns its result unchanged.
// Before the first bind: returns 0.
intptr_t host_math_error(host_math_error_record* record);

}  // namespace zbk
