// One checked call of a catalogue function: a fresh, patterned frame, the call
// under the module control state, and the frame compared afterwards.
#include "host/reference_host.h"

#include <cstddef>
#include <cstring>

#include "numeric/bits.h"

namespace zbk::host {

namespace {

struct frame_storage {
  uint8_t header[sizeof(call_frame::header)];
  argument_slot slots[CALL_MAX_ARGS];
};
static_assert(offsetof(frame_storage, slots) == offsetof(call_frame, args));
static_assert(sizeof(frame_storage) == call_frame_size(CALL_MAX_ARGS));

constexpr size_t SLOTS_OFFSET = offsetof(call_frame, args);

// The offset of the flag byte of slot `slot` (0-based).
constexpr size_t flag_offset(int slot) { return call_frame_size(slot) + offsetof(argument_slot, arg_flags); }

// Byte k of a fresh frame: no two neighbours alike, and no byte repeats
// within a slot, so a shifted or misplaced write shows.
constexpr uint8_t frame_pattern(size_t k) { return static_cast<uint8_t>(0x3C + 0x9D * k); }

}  // namespace

call_outcome call_function(catalogue_function entry, const double* args, int nargs) {
  call_outcome out;
  if (nargs < 1 || nargs > CALL_MAX_ARGS || entry == nullptr) {
    out.frame_intact = false;
    return out;
  }
  const size_t size = call_frame_size(nargs);
  uint8_t before[call_frame_size(CALL_MAX_ARGS)] = {};
  for (size_t k = 0; k < size; ++k) before[k] = frame_pattern(k);
  double values[CALL_MAX_ARGS];
  for (int i = 0; i < nargs; ++i) {
    values[i] = args[i];
    before[flag_offset(i)] &= static_cast<uint8_t>(~ARG_INVALID);
    const double* value_ptr = &values[i];
    std::memcpy(before + call_frame_size(i) + offsetof(argument_slot, value_ptr), &value_ptr, sizeof value_ptr);
  }
  frame_storage frame;
  std::memcpy(&frame, before, size);
  double result = from_bits(CALL_RESULT_PRESET);
  int64_t rc = 0;

  auto* frame_ptr = reinterpret_cast<call_frame*>(&frame);
  double* result_ptr = &result;
  const guarded_outcome fault = run_guarded_fn([&] { rc = entry(frame_ptr, result_ptr); });

  out.rc = rc;
  out.faulted = fault.faulted;
  out.fault_code = fault.code;
  out.result = result;
  out.result_written = as_bits(result) != CALL_RESULT_PRESET;

  uint8_t after[call_frame_size(CALL_MAX_ARGS)];
  std::memcpy(after, &frame, size);
  for (size_t k = 0; k < size; ++k) {
    if (after[k] == before[k]) continue;
    const bool flag_byte =
        k >= SLOTS_OFFSET && (k - SLOTS_OFFSET) % sizeof(argument_slot) == offsetof(argument_slot, arg_flags);
    if (flag_byte && (after[k] ^ before[k]) == ARG_INVALID) {
      const int slot = static_cast<int>((k - SLOTS_OFFSET) / sizeof(argument_slot));
      out.arg_invalid[slot] = 1;
      if (out.flagged_slot == 0) {
        out.flagged_slot = slot + 1;
        continue;
      }
    }
    if (out.frame_intact) out.damaged_offset = static_cast<int>(k);
    out.frame_intact = false;
  }
  for (int i = 0; i < nargs; ++i) {
    if (as_bits(values[i]) != as_bits(args[i])) out.args_intact = false;
  }
  return out;
}

}  // namespace zbk::host
