// The reference host's context: the service vector, status block and
// allocator a host hands to mcn_main, with a record of every call the module
// makes.
#include "host/reference_host.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace zbk::host {

namespace {

// ---------------------------------------------------------------------------
// Service entry points. The convention gives a service no context argument,
// so each live host owns one slot, and the slot's entry point finds it.

std::atomic<reference_host*> slot_owner[HOST_MAX_LIVE];
// Serialises claiming and releasing slots. The service entry points read a slot without it,
// through the acquire load that pairs with the release stores.
std::mutex slot_lock;

// Each instantiation is a separate function with its own address, so the bare function pointer
// alone identifies the host. The host must stay alive for as long as the module may call its
// services, since the slot is null afterwards.
template <size_t I>
intptr_t slot_service(intptr_t a, intptr_t b, int32_t group, int32_t entry) {
  return slot_owner[I].load(std::memory_order_acquire)->serve(a, b, group, entry);
}

template <size_t... I>
constexpr std::array<host_service_fn, sizeof...(I)> make_slot_services(std::index_sequence<I...>) {
  return {&slot_service<I>...};
}

constexpr std::array<host_service_fn, HOST_MAX_LIVE> slot_services =
    make_slot_services(std::make_index_sequence<HOST_MAX_LIVE>{});

// Search and store happen under one lock, so two hosts constructed at the same time cannot take
// the same slot. Returns -1 when no slot is free.
int claim_slot(reference_host* host) {
  std::lock_guard<std::mutex> guard(slot_lock);
  for (int i = 0; i < HOST_MAX_LIVE; ++i) {
    if (slot_owner[i].load(std::memory_order_relaxed) == nullptr) {
      slot_owner[i].store(host, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void release_slot(int slot) {
  std::lock_guard<std::mutex> guard(slot_lock);
  slot_owner[slot].store(nullptr, std::memory_order_release);
}

}  // namespace

reference_host::reference_host() {
  slot_ = claim_slot(this);
  // A constructor that throws is not followed by its destructor, so release_slot is not called
  // with -1.
  if (slot_ < 0) throw std::runtime_error("reference_host: too many hosts alive at once");
  // Each entry of each group gets the same function, because group and entry arrive as arguments.
  // Calls the host does not expect therefore reach serve too and are recorded.
  for (auto& table : tables_) {
    for (auto& service : table) service = slot_services[static_cast<size_t>(slot_)];
  }
  for (int g = 0; g < HOST_GROUPS; ++g) groups_[g] = tables_[g];
  // The context and the allocator point into this object, so what the module was given is valid
  // only while this host lives.
  allocator_.base.allocate = &reference_host::allocate_entry;
  allocator_.owner = this;
  context_.services = groups_;
  context_.status_block = status_;
  context_.allocator = &allocator_.base;
}

reference_host::~reference_host() {
  // Blocks handed to the module are freed here, so it must not use them once the host is gone.
  release_slot(slot_);
  for (const auto& block : blocks_) std::free(const_cast<void*>(block.first));
}

intptr_t reference_host::serve(intptr_t a, intptr_t b, int32_t group, int32_t entry) {
  // The status byte is captured at the call, so a later clear_status does not change the record. A
  // group outside the status block records 0.
  const uint8_t status = group >= 0 && static_cast<size_t>(group) < HOST_STATUS_BYTES ? status_[group] : 0;
  const service_call call{a, b, group, entry, status};
  std::lock_guard<std::mutex> guard(lock_);
  if (group == HOST_GROUP_ERROR && entry == HOST_ENTRY_ERROR) {
    error_calls_.push_back(call);
    return error_result_;
  }
  if (group == HOST_GROUP_MATH_ERROR && entry == HOST_ENTRY_MATH_ERROR) {
    math_error_calls_.push_back(call);
    return math_error_result_;
  }
  unexpected_calls_.push_back(call);
  return 0;
}

void* reference_host::allocate_entry(host_allocator* allocator, uint32_t size, uint32_t flags) {
  // The module hands back the object it found in the context: ours.
  auto* object = reinterpret_cast<allocator_object*>(allocator);
  // The cast needs `base` to sit at the very start of allocator_object.
  return object->owner->allocate(size, flags);
}

void* reference_host::allocate(uint32_t size, uint32_t flags) {
  std::lock_guard<std::mutex> guard(lock_);
  void* block = nullptr;
  // Failing everything is tested first, so such requests do not use up the count in fail_next_.
  if (fail_all_) {
  } else if (fail_next_ > 0) {
    --fail_next_;
  } else {
    // malloc(0) may return null, which would look like a failure; one byte gives a real address.
    block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) {
      std::memset(block, HOST_ALLOC_FILL, size);
      blocks_.emplace(block, size);
    }
  }
  // Refused requests are recorded as well, with a null block.
  allocations_.push_back({size, flags, block});
  return block;
}

bool reference_host::owns_block(const void* block, size_t size) const {
  std::lock_guard<std::mutex> guard(lock_);
  // Only the start address of a block is found, not a pointer into its middle. A size smaller than
  // the one requested is accepted.
  const auto found = blocks_.find(block);
  return found != blocks_.end() && found->second >= size;
}

// Returns a copy made under the lock, so the caller can read it while the module makes further
// calls.
std::vector<service_call> reference_host::error_calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return error_calls_;
}

std::vector<service_call> reference_host::math_error_calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return math_error_calls_;
}

std::vector<service_call> reference_host::unexpected_calls() const {
  std::lock_guard<std::mutex> guard(lock_);
  return unexpected_calls_;
}

std::vector<allocation_request> reference_host::allocations() const {
  std::lock_guard<std::mutex> guard(lock_);
  return allocations_;
}

size_t reference_host::allocation_count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return allocations_.size();
}

// blocks_ is left alone: owns_block still knows earlier blocks, and the destructor can still free
// them.
void reference_host::clear_records() {
  std::lock_guard<std::mutex> guard(lock_);
  error_calls_.clear();
  math_error_calls_.clear();
  unexpected_calls_.clear();
  allocations_.clear();
}

// Replaces what is left of an earlier count rather than adding to it; 0 cancels it.
void reference_host::fail_next_allocations(int n) {
  std::lock_guard<std::mutex> guard(lock_);
  fail_next_ = n;
}

void reference_host::fail_all_allocations(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  fail_all_ = on;
}

void reference_host::set_error_result(intptr_t result) {
  std::lock_guard<std::mutex> guard(lock_);
  error_result_ = result;
}

void reference_host::set_math_error_result(intptr_t result) {
  std::lock_guard<std::mutex> guard(lock_);
  math_error_result_ = result;
}

void reference_host::clear_status() { std::memset(status_, 0, sizeof status_); }

}  // namespace zbk::host
