// The reference host: what a host of the module does, written once and used
// by the tests and the command-line tool.
//
//   reference_host       the host_context with its services, status block and
//                        allocator; records every call the module makes
//   module_file          a loaded module file: load_module, bind_module
//                        (open_module does both), read_version
//   catalogue_view       the catalogue as the host sees it: read_catalogue,
//                        find_function
//   call_function        one call of a catalogue function on a fresh frame,
//                        under the module control state, with faults caught
//                        and the frame checked afterwards
//
// Every call into the module runs under run_guarded: MXCSR is exactly 0x1900
// (status flags clear) when the module is entered, a floating-point fault
// comes back as its code, and the caller's MXCSR is restored afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dynlib.h"
#include "host/fault_guard.h"
#include "zobekrun/host_abi.h"

namespace zbk::host {

// ---------------------------------------------------------------------------
// The host context.

// One call of a service, as the service received it.
struct service_call {
  intptr_t a;
  intptr_t b;
  int32_t group;
  int32_t entry;
  uint8_t status_byte;  // status byte `group` at the moment the service ran
};

// One request to the allocator.
struct allocation_request {
  uint32_t size;
  uint32_t flags;
  void* block;  // null when the request was refused
};

inline constexpr int HOST_GROUPS = 40;        // groups 0 .. 39
inline constexpr int HOST_GROUP_ENTRIES = 8;  // entries 0 .. 7 in each group
inline constexpr size_t HOST_STATUS_BYTES = 64;
inline constexpr uint8_t HOST_ALLOC_FILL = 0xA5;  // every new block is filled with it
inline constexpr int HOST_MAX_LIVE = 16;          // reference hosts alive at one time

// A host_context with a full service vector: groups 0 to 39, each with
// entries 0 to 7. The error service (39, 4) and the math-error service (1, 2)
// record their calls and return a settable result; every other entry records
// its call as unexpected and returns 0. Each host's services are entry points
// of their own, so calls reach the host whose context the module holds.
// Blocks from the allocator belong to the host and are freed with it.
// Thread-safe: the module may call the services and the allocator from
// several threads at once.
class reference_host {
 public:
  reference_host();  // throws std::runtime_error when HOST_MAX_LIVE are alive
  ~reference_host();
  reference_host(const reference_host&) = delete;
  reference_host& operator=(const reference_host&) = delete;

  // What mcn_main receives.
  host_context* context() { return &context_; }

  std::vector<service_call> error_calls() const;
  std::vector<service_call> math_error_calls() const;
  std::vector<service_call> unexpected_calls() const;
  std::vector<allocation_request> allocations() const;
  // Requests made so far, granted or refused.
  size_t allocation_count() const;
  void clear_records();

  // Failure injection: refuse the next n requests, or every request.
  void fail_next_allocations(int n);
  void fail_all_allocations(bool on);

  // What the error and math-error services return (0 at first).
  void set_error_result(intptr_t result);
  void set_math_error_result(intptr_t result);

  uint8_t status_byte(size_t index) const { return status_[index]; }
  void clear_status();

  // Whether `block` is the start of a block this host's allocator handed out
  // (and has not freed) with at least `size` bytes: the test the host makes
  // on every block the module answers with.
  bool owns_block(const void* block, size_t size) const;

  // The service and allocator entry points (the module calls them through
  // the context; public for the dispatch tables).
  intptr_t serve(intptr_t a, intptr_t b, int32_t group, int32_t entry);
  void* allocate(uint32_t size, uint32_t flags);

 private:
  struct allocator_object {
    host_allocator base;  // must come first: the module sees this object
    reference_host* owner;
  };
  static void* allocate_entry(host_allocator* allocator, uint32_t size, uint32_t flags);

  host_context context_{};
  host_service_fn tables_[HOST_GROUPS][HOST_GROUP_ENTRIES];
  const host_service_fn* groups_[HOST_GROUPS];
  uint8_t status_[HOST_STATUS_BYTES] = {};
  allocator_object allocator_{};
  int slot_ = -1;

  mutable std::mutex lock_;
  std::vector<service_call> error_calls_;
  std::vector<service_call> math_error_calls_;
  std::vector<service_call> unexpected_calls_;
  std::vector<allocation_request> allocations_;
  std::unordered_map<const void*, uint32_t> blocks_;  // every live block and its size
  int fail_next_ = 0;
  bool fail_all_ = false;
  intptr_t error_result_ = 0;
  intptr_t math_error_result_ = 0;
};

// ---------------------------------------------------------------------------
// The module file.

struct module_file {
  std::string path;
  dynlib lib;
  mcn_main_fn mcn_main = nullptr;
  qzvercn1_fn qzvercn1 = nullptr;
  // Found by bind_module.
  const reference_host* host = nullptr;  // the host bound last: its allocator's blocks are the answers
  const image_information* image = nullptr;
  const module_record* record = nullptr;

  module_file() = default;
  ~module_file() { dynlib_close(lib); }
  module_file(const module_file&) = delete;
  module_file& operator=(const module_file&) = delete;
};

// Checks the module file (a regular file; on Linux a 64-bit ELF shared object
// for this machine, its loadable segments within the file), loads it and
// resolves mcn_main and qzvercn1, which must point to code of the module. On
// failure returns false with a message naming the file and the problem: no
// such file, not a regular file, truncated, built for another machine, not a
// loadable library, a missing export, an export that is not code.
bool load_module(module_file& m, const std::string& path, std::string& error);

// Binds: calls mcn_main(host context, 0), then walks image_information ->
// module_list -> module_record and checks the tag, the magic number, that
// every record lies wholly in one segment of the module and is aligned for
// its type, that the list holds exactly one record, and that the record's
// catalogue query, when it has one, points to code of the module.
bool bind_module(module_file& m, reference_host& host, std::string& error);

// load_module, then bind_module.
bool open_module(module_file& m, const std::string& path, reference_host& host, std::string& error);

// Calls qzvercn1 on a buffer of VERSION_RECORD_SIZE bytes and copies it into
// `out`; `rc` is qzvercn1's result. False (with a message) when it faulted.
bool read_version(const module_file& m, version_record& out, int64_t& rc, std::string& error);

// Whether `address` lies in the module's loaded image; its offset from the
// image's load address in `offset`. (The checks of records use the stricter
// range_in_module of module_file_checks.h: the whole range in one segment.)
bool module_contains(const module_file& m, const void* address, uintptr_t* offset = nullptr);

// The number of bytes from `address` to the end of the readable segment of
// the module that holds it; 0 when no readable segment does. What a host
// may read of a text the module points to.
size_t module_readable_bytes(const module_file& m, const void* address);

// Text of at most `size` bytes (a fixed field, or up to its NUL) in double
// quotes; bytes outside printable ASCII, quotes and backslashes as \xHH.
std::string quoted_field(const char* field, size_t size);

// Runs one entry of the module under the module control state.
template <class F>
guarded_outcome module_call(F&& f) {
  return run_guarded_fn(static_cast<F&&>(f));
}

// ---------------------------------------------------------------------------
// The catalogue.

inline constexpr int32_t CATALOGUE_MAX_FUNCTIONS = 4096;

// One function descriptor (function_descriptor), read byte by byte:
//   0 24 name, NUL-padded   24 2 count   26 2 count
//   28 4 letter             32 4 value   36 4 letter
struct function_info {
  std::string name;
  uint16_t count_24 = 0;
  uint16_t count_26 = 0;
  uint32_t letter_28 = 0;
  uint32_t field_32 = 0;
  uint32_t letter_36 = 0;
  const uint8_t* descriptor = nullptr;  // the descriptor's 40 bytes in the module
  catalogue_function entry = nullptr;   // from the entry block
};

struct catalogue_view {
  // The raw answers: null when the module answered null.
  const uint8_t* descriptor_block = nullptr;  // type 1: int32 count at 0, pointer at 8
  const uint8_t* entry_block = nullptr;       // type 2: entry i at 8 + 8i
  int32_t count = 0;
  std::vector<function_info> functions;
};

// Calls catalogue_query(type) under the module control state; the outcome of
// the guarded call in `fault` when given.
void* query_catalogue(const module_file& m, int32_t type, guarded_outcome* fault = nullptr);

// Queries types 1 and 2 and reads both blocks. Both answers null is an empty
// catalogue. Each answer must be a block the bound host's allocator handed
// out, large enough for its layout (16 bytes for type 1; 8 + 8 * count for
// type 2); the descriptors must lie in one segment of the module, aligned,
// and every entry point in code of the module. False with a message when
// the answers do not fit together or fail one of these checks, the count is
// out of range, or a query faulted.
bool read_catalogue(const module_file& m, catalogue_view& out, std::string& error);

// The function named `name`, or null.
const function_info* find_function(const catalogue_view& catalogue, std::string_view name);

// ---------------------------------------------------------------------------
// Calling a catalogue function.

inline constexpr int CALL_MAX_ARGS = 16;
// The result double is preset with this signalling-NaN pattern, so an
// untouched result is seen as such.
inline constexpr uint64_t CALL_RESULT_PRESET = UINT64_C(0x7FF4A5A5A5A5A5A5);

struct call_outcome {
  int64_t rc = 0;                           // the return code, all 64 bits
  double result = 0.0;                      // the result double after the call
  bool result_written = false;              // its bits differ from CALL_RESULT_PRESET
  uint8_t arg_invalid[CALL_MAX_ARGS] = {};  // 1 where the function set ARG_INVALID
  int flagged_slot = 0;                     // the flagged argument (1-based), 0 for none
  bool frame_intact = true;                 // see call_function
  int damaged_offset = -1;                  // first frame byte that changed wrongly, or -1
  bool args_intact = true;                  // the argument values are as they were
  bool faulted = false;                     // a floating-point fault ended the call
  uint32_t fault_code = 0;                  // its code
};

// Calls `entry` once with a fresh frame of `nargs` argument slots whose values
// are copies of args[0 .. nargs-1]. Every byte of the frame's header and of
// the slots' host bytes is filled with a pattern beforehand (the flag bytes
// with ARG_INVALID clear), and checked afterwards: the frame is intact when
// nothing changed but the ARG_INVALID bit of at most one slot (a second
// flagged slot counts as damage), the value pointers included. Runs under the module control
// state; a fault comes back in the outcome and the next call works. The
// argument values themselves are checked as well (args_intact).
// Allocates nothing; safe to call from several threads at once.
// nargs must lie in 1 .. CALL_MAX_ARGS (otherwise: rc 0, frame_intact false).
call_outcome call_function(catalogue_function entry, const double* args, int nargs);

}  // namespace zbk::host
