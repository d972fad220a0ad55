/*
 * Plays the host for a module: it hands over a context of service tables, a status block and an
 * allocator, and records what the module does with them. A service call carries no host pointer,
 * so it runs through a per-slot function to the owning reference_host, whose lock guards the
 * records. A module file is loaded, then bound, then asked for its catalogue; the later steps use
 * pointers that the earlier ones stored. Module code runs under a fault guard, so a floating-point
 * fault comes back as an outcome. Call frames are patterned before a call and compared after it,
 * which shows stray writes.
 */
#include "host/reference_host.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "numeric/bits.h"
#include "platform/fault.h"

namespace zbk::host {

namespace {

// ---------------------------------------------------------------------------
// Service entry points. The convention gives a service no context argument,
// so each live host owns one slot, and the slot's entry point finds it.

std::atomic<reference_host*> slot_owner[HOST_MAX_LIVE];
std::mutex slot_lock;

// One function per index I: the index is fixed in the code address itself, which is how a call
// without a context argument reaches its host. The acquire load pairs with the release store in
// claim_slot.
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

// Takes the lowest free slot, or returns -1 when all are taken. Relaxed loads are enough because
// writers hold slot_lock.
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
  // The destructor does not run after a throw here, and none is needed: no slot was taken.
  if (slot_ < 0) throw std::runtime_error("reference_host: too many hosts alive at once");
  // Every entry of every table leads to this host's slot function, so a call to an entry nobody
  // expects is recorded instead of jumping through null.
  for (auto& table : tables_) {
    for (auto& service : table) service = slot_services[static_cast<size_t>(slot_)];
  }
  for (int g = 0; g < HOST_GROUPS; ++g) groups_[g] = tables_[g];
  allocator_.base.allocate = &reference_host::allocate_entry;
  allocator_.owner = this;
  context_.services = groups_;
  context_.status_block = status_;
  context_.allocator = &allocator_.base;
}

// The slot is given up before the blocks are freed. The module must be done with the context by
// now: its services would find no owner, and its allocated memory is gone.
reference_host::~reference_host() {
  release_slot(slot_);
  for (void* block : blocks_) std::free(block);
}

intptr_t reference_host::serve(intptr_t a, intptr_t b, int32_t group, int32_t entry) {
  // The status byte is sampled at the moment of the call; a group outside the status block is
  // recorded with 0 instead of being used as an index.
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

// The service gets only the base pointer, so the cast back to the whole object relies on base
// lying at its start; owner then leads to the host.
void* reference_host::allocate_entry(host_allocator* allocator, uint32_t size, uint32_t flags) {
  // The module hands back the object it found in the context: ours.
  auto* object = reinterpret_cast<allocator_object*>(allocator);
  return object->owner->allocate(size, flags);
}

// Every request is recorded, failed ones with a null block. fail_all_ is tested first, so the
// fail_next_ countdown stands still while it is on. With fail_next_ at 2 and fail_all_ off, the
// next two requests fail and the third reaches malloc.
void* reference_host::allocate(uint32_t size, uint32_t flags) {
  std::lock_guard<std::mutex> guard(lock_);
  void* block = nullptr;
  if (fail_all_) {
  } else if (fail_next_ > 0) {
    --fail_next_;
  } else {
    // malloc may return null for size 0, which would look like a failure, so one byte is asked
    // for; the fill and the record still use the requested size.
    block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) {
      std::memset(block, HOST_ALLOC_FILL, size);
      blocks_.push_back(block);
    }
  }
  allocations_.push_back({size, flags, block});
  return block;
}

// Returns a copy made under the lock, so the caller can walk it while the module goes on calling.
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

// Forgets the records only: the blocks stay allocated until the destructor, and the failure
// settings and preset results are kept.
void reference_host::clear_records() {
  std::lock_guard<std::mutex> guard(lock_);
  error_calls_.clear();
  math_error_calls_.clear();
  unexpected_calls_.clear();
  allocations_.clear();
}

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

// ---------------------------------------------------------------------------
// The module file.

namespace {

std::string problem(const module_file& m, const std::string& what) { return "module file '" + m.path + "': " + what; }

std::string fault_text(uint32_t code) {
  char buffer[64];
  const char* name = fault_name(code);
  std::snprintf(buffer, sizeof buffer, "0x%08X (%s)", static_cast<unsigned>(code), name ? name : "unknown");
  return buffer;
}

// Tests the first and the last byte of the range, for 16 bytes offsets 0 and 15, so size must be
// at least 1.
bool range_in_module(const module_file& m, const void* start, size_t size) {
  const auto* first = static_cast<const uint8_t*>(start);
  return module_contains(m, first) && module_contains(m, first + size - 1);
}

constexpr int MODULE_LIST_LIMIT = 64;

}  // namespace

std::string quoted_field(const char* field, size_t size) {
  std::string out = "\"";
  for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out + "\"";
}


bool module_contains(const module_file& m, const void* address, uintptr_t* offset) {
  return dynlib_contains(m.lib, address, offset);
}

// Closes and forgets the previous module before the first check, so a failure leaves no pointers
// into a library that is gone. Both exports must be found, or the library is closed again.
bool load_module(module_file& m, const std::string& path, std::string& error) {
  dynlib_close(m.lib);
  m.path = path;
  m.mcn_main = nullptr;
  m.qzvercn1 = nullptr;
  m.image = nullptr;
  m.record = nullptr;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    error = problem(m, "no such file");
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    error = problem(m, "is a directory, not a module file");
    return false;
  }
  std::string why;
  if (!dynlib_open(m.lib, path, why)) {
    error = problem(m, "not a loadable library (" + why + ")");
    return false;
  }
  m.mcn_main = reinterpret_cast<mcn_main_fn>(dynlib_symbol(m.lib, "mcn_main"));
  m.qzvercn1 = reinterpret_cast<qzvercn1_fn>(dynlib_symbol(m.lib, "qzvercn1"));
  const char* missing = m.mcn_main == nullptr ? "mcn_main" : m.qzvercn1 == nullptr ? "qzvercn1" : nullptr;
  if (missing != nullptr) {
    error = problem(m, std::string("not a zobekrun module: missing export '") + missing + "'");
    dynlib_close(m.lib);
    m.mcn_main = nullptr;
    m.qzvercn1 = nullptr;
    return false;
  }
  return true;
}

// Calls mcn_main with the host's context and checks the answer from the outside in: image, tag,
// magic, list, record. image and record are set only when all have passed, so a null record means
// unbound.
bool bind_module(module_file& m, reference_host& host, std::string& error) {
  m.image = nullptr;
  m.record = nullptr;
  if (m.mcn_main == nullptr) {
    error = problem(m, "not loaded");
    return false;
  }
  const image_information* image = nullptr;
  host_context* context = host.context();
  const mcn_main_fn entry = m.mcn_main;
  const guarded_outcome fault = module_call([&] { image = entry(context, 0); });
  if (fault.faulted) {
    error = problem(m, "mcn_main raised the floating-point fault " + fault_text(fault.code));
    return false;
  }
  if (image == nullptr) {
    error = problem(m, "mcn_main returned null");
    return false;
  }
  if (!range_in_module(m, image, sizeof(image_information))) {
    error = problem(m, "mcn_main returned a pointer outside the module");
    return false;
  }
  char expected_tag[sizeof image->tag] = {};
  std::memcpy(expected_tag, IMAGE_TAG, sizeof IMAGE_TAG);
  if (std::memcmp(image->tag, expected_tag, sizeof expected_tag) != 0) {
    error = problem(m, "wrong tag in the image information: " + quoted_field(image->tag, sizeof image->tag) +
                           ", expected \"" + IMAGE_TAG + "\"");
    return false;
  }
  if (image->magic != IMAGE_MAGIC) {
    char text[96];
    std::snprintf(text, sizeof text, "wrong magic number 0x%08X in the image information, expected 0x%08X",
                  static_cast<unsigned>(image->magic), static_cast<unsigned>(IMAGE_MAGIC));
    error = problem(m, text);
    return false;
  }
  const module_record* const* list = image->module_list;
  if (list == nullptr) {
    error = problem(m, "the image information has no module list");
    return false;
  }
  int count = 0;
  // Counts the records up to the closing null. The limit keeps a list without one from running on:
  // after entries 0 to 63 it gives up.
  for (;; ++count) {
    if (count == MODULE_LIST_LIMIT) {
      error = problem(m, "the module list has no end within " + std::to_string(MODULE_LIST_LIMIT) + " entries");
      return false;
    }
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the size of one entry, a pointer
    if (!range_in_module(m, list + count, sizeof *list)) {
      error = problem(m, "the module list lies outside the module");
      return false;
    }
    const module_record* record = list[count];
    if (record == nullptr) break;
    if (!range_in_module(m, record, sizeof(module_record))) {
      error = problem(m, "module record " + std::to_string(count) + " lies outside the module");
      return false;
    }
  }
  if (count != 1) {
    error = problem(m, "not exactly one module record (found " + std::to_string(count) + ")");
    return false;
  }
  m.image = image;
  m.record = list[0];
  return true;
}

bool open_module(module_file& m, const std::string& path, reference_host& host, std::string& error) {
  return load_module(m, path, error) && bind_module(m, host, error);
}

bool read_version(const module_file& m, version_record& out, int64_t& rc, std::string& error) {
  if (m.qzvercn1 == nullptr) {
    error = problem(m, "not loaded");
    return false;
  }
  alignas(8) unsigned char buffer[VERSION_RECORD_SIZE];
  std::memset(buffer, 0, sizeof buffer);
  int64_t result = 0;
  const qzvercn1_fn entry = m.qzvercn1;
  const guarded_outcome fault = module_call([&] { result = entry(buffer); });
  if (fault.faulted) {
    error = problem(m, "qzvercn1 raised the floating-point fault " + fault_text(fault.code));
    return false;
  }
  std::memcpy(&out, buffer, sizeof out);
  rc = result;
  return true;
}

// ---------------------------------------------------------------------------
// The catalogue.

void* query_catalogue(const module_file& m, int32_t type, guarded_outcome* fault) {
  // Having no query function is not a fault: the outcome is reset, so a caller that reuses one
  // variable does not see an old fault.
  if (m.record == nullptr || m.record->catalogue == nullptr) {
    if (fault != nullptr) *fault = {};
    return nullptr;
  }
  const catalogue_query_fn query = m.record->catalogue;
  void* answer = nullptr;
  const guarded_outcome outcome = module_call([&] { answer = query(type); });
  if (fault != nullptr) *fault = outcome;
  return outcome.faulted ? nullptr : answer;
}

// Needs a bound module. out is filled step by step and may be partly filled after a failure, so
// use it only when true comes back.
bool read_catalogue(const module_file& m, catalogue_view& out, std::string& error) {
  out = {};
  if (m.record == nullptr) {
    error = problem(m, "not bound");
    return false;
  }
  if (m.record->catalogue == nullptr || !module_contains(m, reinterpret_cast<const void*>(m.record->catalogue))) {
    error = problem(m, "the module record's catalogue query lies outside the module");
    return false;
  }
  guarded_outcome fault;
  const auto* descriptors = static_cast<const uint8_t*>(query_catalogue(m, QUERY_DESCRIPTORS, &fault));
  if (fault.faulted) {
    error = problem(m, "catalogue query type 1 raised the floating-point fault " + fault_text(fault.code));
    return false;
  }
  const auto* entries = static_cast<const uint8_t*>(query_catalogue(m, QUERY_ENTRIES, &fault));
  if (fault.faulted) {
    error = problem(m, "catalogue query type 2 raised the floating-point fault " + fault_text(fault.code));
    return false;
  }
  out.descriptor_block = descriptors;
  out.entry_block = entries;
  // Two null answers are a valid empty catalogue; one null alone is an error, as descriptors and
  // entry points are matched by index.
  if (descriptors == nullptr && entries == nullptr) return true;
  if (descriptors == nullptr || entries == nullptr) {
    error = problem(m, std::string("catalogue query type ") + (descriptors == nullptr ? "1" : "2") +
                           " answered null, the other did not");
    return false;
  }
  int32_t count = 0;
  std::memcpy(&count, descriptors, sizeof count);
  if (count < 0 || count > CATALOGUE_MAX_FUNCTIONS) {
    error = problem(m, "the descriptor block's count " + std::to_string(count) + " is out of range");
    return false;
  }
  out.count = count;
  const uint8_t* first = nullptr;
  std::memcpy(&first, descriptors + 8, sizeof first);
  if (count > 0 && (first == nullptr || !range_in_module(m, first, DESCRIPTOR_SIZE * static_cast<size_t>(count)))) {
    error = problem(m, "the function descriptors lie outside the module");
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* d = first + DESCRIPTOR_SIZE * static_cast<size_t>(i);
    function_info f;
    f.descriptor = d;
    // A name may fill all 24 bytes without a terminator; strnlen then stops at 24.
    f.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 24));
    std::memcpy(&f.count_24, d + 24, 2);
    std::memcpy(&f.count_26, d + 26, 2);
    std::memcpy(&f.letter_28, d + 28, 4);
    std::memcpy(&f.field_32, d + 32, 4);
    std::memcpy(&f.letter_36, d + 36, 4);
    // The entry pointers start 8 bytes into their block, 8 bytes apart: function 2 is read at
    // offset 24. memcpy needs no alignment.
    std::memcpy(&f.entry, entries + 8 + 8 * static_cast<size_t>(i), sizeof f.entry);
    if (!module_contains(m, reinterpret_cast<const void*>(f.entry))) {
      error = problem(m, "the entry point of catalogue function " + std::to_string(i) + " lies outside the module");
      return false;
    }
    out.functions.push_back(std::move(f));
  }
  return true;
}

// The pointer leads into catalogue.functions, so it lasts only while that vector is unchanged;
// with equal names the first wins.
const function_info* find_function(const catalogue_view& catalogue, std::string_view name) {
  for (const function_info& f : catalogue.functions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Calling a catalogue function.

namespace {

struct frame_storage {
  uint8_t header[40];
  argument_slot slots[CALL_MAX_ARGS];
};
static_assert(offsetof(frame_storage, slots) == offsetof(call_frame, args));

constexpr size_t frame_size(int nargs) { return 40 + sizeof(argument_slot) * static_cast<size_t>(nargs); }
// The flag is the second byte of a slot, so slot 0 has it at offset 41.
constexpr size_t flag_offset(int slot) { return 40 + sizeof(argument_slot) * static_cast<size_t>(slot) + 1; }

// Byte k of a fresh frame: no two neighbours alike, and no byte repeats
// within a slot, so a shifted or misplaced write shows.
constexpr uint8_t frame_pattern(size_t k) { return static_cast<uint8_t>(0x3C + 0x9D * k); }

}  // namespace

// Lays out a frame, calls the entry under the guard and compares the frame byte by byte with its
// copy from before. The function gets pointers to copies of the arguments, so a write through them
// shows without touching the caller's array.
call_outcome call_function(catalogue_function entry, const double* args, int nargs) {
  call_outcome out;
  // Refused without a call; frame_intact comes back false as the sign of it.
  if (nargs < 1 || nargs > CALL_MAX_ARGS || entry == nullptr) {
    out.frame_intact = false;
    return out;
  }
  const size_t size = frame_size(nargs);
  uint8_t before[frame_size(CALL_MAX_ARGS)] = {};
  for (size_t k = 0; k < size; ++k) before[k] = frame_pattern(k);
  double values[CALL_MAX_ARGS];
  for (int i = 0; i < nargs; ++i) {
    values[i] = args[i];
    // The fill pattern may already have the invalid bit set; it is cleared here, so that a later
    // difference of just that bit means the function set it.
    before[flag_offset(i)] &= static_cast<uint8_t>(~ARG_INVALID);
    const double* value_ptr = &values[i];
    std::memcpy(before + flag_offset(i) - 1 + offsetof(argument_slot, value_ptr), &value_ptr, sizeof value_ptr);
  }
  frame_storage frame;
  std::memcpy(&frame, before, size);
  // A preset bit pattern marks the result as untouched. It is later compared as bits, since a
  // comparison as doubles would call a NaN different from itself.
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

  uint8_t after[frame_size(CALL_MAX_ARGS)];
  std::memcpy(after, &frame, size);
  for (size_t k = 0; k < size; ++k) {
    if (after[k] == before[k]) continue;
    const bool flag_byte = k >= 40 && (k - 40) % sizeof(argument_slot) == 1;
    if (flag_byte && (after[k] ^ before[k]) == ARG_INVALID) {
      const int slot = static_cast<int>((k - 40) / sizeof(argument_slot));
      out.arg_invalid[slot] = 1;
      // Only one flagged argument is accepted. flagged_slot counts from 1, with 0 for none; a
      // second flag falls through and counts as damage. Flags on slots 0 and 2 alone give
      // flagged_slot 1 and a damaged_offset at the flag of slot 2.
      if (out.flagged_slot == 0) {
        out.flagged_slot = slot + 1;
        continue;
      }
    }
    if (out.frame_intact) out.damaged_offset = static_cast<int>(k);
    out.frame_intact = false;
  }
  for (int i = 0; i < nargs; ++i) {
    // Compared as bits, so an unchanged NaN is equal and 0.0 turned into -0.0 is a change.
    if (as_bits(values[i]) != as_bits(args[i])) out.args_intact = false;
  }
  return out;
}

}  // namespace zbk::host
