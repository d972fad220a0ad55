// The host's side of the binding: the host_context that a host passes to
// mcn_main, and the calling convention of its services. A host includes this
// header; the module reaches its host through nothing else.
//
// Service convention (the same on every target):
//
//   intptr_t service(intptr_t a, intptr_t b, int32_t group, int32_t entry);
//
//   A service is the entry point services[group][entry] of the host_context.
//   It receives the caller's two ordinary arguments a and b (an argument the
//   caller does not have is passed as 0), followed by its own group and entry
//   numbers, so one function may serve several entries. Its result is the
//   result of the forwarder that called it, unchanged.
//
// host_context (an array of pointer-sized members; the module uses three):
//
//   offset   0  member  0  services      pointer to the group tables, indexed
//                                        by group number; each group table is
//                                        an array of service entry points,
//                                        indexed by entry number
//   offset   8  member  1  status_block  the host's status bytes; before a
//                                        forwarder calls a service it sets the
//                                        status byte whose index is the group
//   offset  80  member 10  allocator     the host allocator: an object whose
//                                        first member is its allocation function
//   members 2 to 9 and any beyond 10 are the host's and are never touched.
//
// Allocation: allocate(allocator object, 32-bit size in bytes, 32-bit flag
// word) returns the block or null. The module always passes the flag word
// HOST_ALLOC_FLAGS. Blocks belong to the host; the module never frees them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbk {

using host_service_fn = intptr_t (*)(intptr_t a, intptr_t b, int32_t group, int32_t entry);

struct host_allocator;
using host_allocate_fn = void* (*)(host_allocator* allocator, uint32_t size, uint32_t flags);

// The allocator object; a host may place its own data after the function.
struct host_allocator {
  host_allocate_fn allocate;  // 0
};
static_assert(offsetof(host_allocator, allocate) == 0);

struct host_context {
  host_service_fn const* const* services;  // 0   member 0
  uint8_t* status_block;                   // 8   member 1
  void* host_members_2_to_9[8];            // 16  members 2 .. 9, the host's
  host_allocator* allocator;               // 80  member 10
};
static_assert(sizeof(void*) == 8 && sizeof(intptr_t) == 8);
static_assert(offsetof(host_context, services) == 0);
static_assert(offsetof(host_context, status_block) == 8);
static_assert(offsetof(host_context, allocator) == 80);
static_assert(sizeof(host_context) == 88);

// The services the module calls, and the status bytes they go with.
inline constexpr int32_t HOST_GROUP_ERROR = 39;
inline constexpr int32_t HOST_ENTRY_ERROR = 4;
inline constexpr int32_t HOST_GROUP_MATH_ERROR = 1;
inline constexpr int32_t HOST_ENTRY_MATH_ERROR = 2;

// The flag word of every allocation request.
inline constexpr uint32_t HOST_ALLOC_FLAGS = 0x2006;

// Error numbers the module reports through the error service.
inline constexpr intptr_t HOST_ERROR_NO_MEMORY = 1016;  // 0x3F8: the allocator failed

// The error record of the math library's error hook (host_math_error).
struct host_math_error_record {
  int32_t type;       // 0   kind of error
  const char* name;   // 8   the function's name
  double arg1;        // 16  first argument
  double arg2;        // 24  second argument
  double retval;      // 32  the value the function returns
};
static_assert(offsetof(host_math_error_record, name) == 8);
static_assert(offsetof(host_math_error_record, arg1) == 16);
static_assert(offsetof(host_math_error_record, arg2) == 24);
static_assert(offsetof(host_math_error_record, retval) == 32);
static_assert(sizeof(host_math_error_record) == 40);

// ---------------------------------------------------------------------------
// The module's forwarders (module/host_services.cpp). Not for hosts.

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
