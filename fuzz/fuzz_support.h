// Shared pieces of the fuzz targets: calls under the module control state
// with a SIGFPE fixture that records the fault and jumps back, guard-zoned
// blocks that show any byte written (or, under AddressSanitizer, read) outside
// the storage a routine was given, a reader of the fuzzer's bytes, and the
// failure report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zbk::fuzz {

// What a guarded call ended with.
struct outcome {
  bool faulted = false;        // a fault ended the call (the fixture jumped back)
  uint32_t code = 0;           // its 32-bit code, as a host sees it
  bool trap = false;           // a processor trap rather than a raise of the module
  int resumed = 0;             // raises that the fixture resumed (resume mode only)
  uint32_t first_resumed = 0;  // the code of the first of them
};

// Installs the SIGFPE fixture (once per process; later calls do nothing). The
// targets' LLVMFuzzerInitialize, defined with this file, calls it.
void install_fault_fixture();

// Runs fn(context) with MXCSR exactly 0x1900 (invalid operation, division by
// zero and overflow trap, flags clear) and sets 0x1F80 again afterwards, so
// the checks of the caller run with every exception masked. A SIGFPE during
// the call is recorded and the fixture jumps back here. With resume_raised, a
// fault the module raises itself (and so can be resumed) is counted and
// resumed instead; a processor trap always ends the call.
outcome call_guarded(void (*fn)(void*), void* context, bool resume_raised = false);

template <class F>
outcome guarded(F&& f, bool resume_raised = false) {
  auto thunk = [](void* p) { (*static_cast<F*>(p))(); };
  return call_guarded(thunk, &f, resume_raised);
}

// True for the module's documented floating-point fault codes (never the
// integer ones, never an unknown kind).
bool documented_fault(uint32_t code);

// Reports a broken contract on standard error and aborts, so the fuzzer keeps
// the input that did it.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Bytes of the fuzzer's input, taken front to back; zeros once they run out.
class reader {
 public:
  reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
  uint64_t u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }
  double bits_double() {
    const uint64_t u = u64();
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  // A double shaped for matrices and weights: mostly small integers times
  // moderate powers of two, with rarer zeros, huge and tiny magnitudes,
  // subnormals, infinities and NaNs.
  double shaped_double();
  bool empty() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A block of `bytes` payload bytes between two guard zones of GUARD bytes,
// all filled with a pattern from `seed`. Under AddressSanitizer the guard
// zones are poisoned while the block is armed, so a routine that reads or
// writes them is reported at once; in every build `intact()` compares them
// with their pattern afterwards.
class guarded_block {
 public:
  static constexpr size_t GUARD = 64;

  guarded_block(size_t bytes, uint8_t seed);
  ~guarded_block();
  guarded_block(const guarded_block&) = delete;
  guarded_block& operator=(const guarded_block&) = delete;

  unsigned char* data() { return storage_ + GUARD; }
  const unsigned char* data() const { return storage_ + GUARD; }
  template <class T>
  T* as() {
    return reinterpret_cast<T*>(data());
  }
  size_t size() const { return bytes_; }

  void arm();     // poisons the guard zones (AddressSanitizer builds)
  void disarm();  // makes them readable again
  bool intact() const;

 private:
  unsigned char pattern(size_t i) const { return static_cast<unsigned char>(seed_ + 131 * i + (i >> 8)); }
  unsigned char* storage_;
  size_t bytes_;
  uint8_t seed_;
  bool armed_ = false;
};

// Arms every block for the duration of a scope.
class armed {
 public:
  template <class... B>
  explicit armed(B&... blocks) : blocks_{&blocks...} {
    for (guarded_block* b : blocks_) b->arm();
  }
  ~armed() {
    for (guarded_block* b : blocks_) b->disarm();
  }
  armed(const armed&) = delete;
  armed& operator=(const armed&) = delete;

 private:
  std::vector<guarded_block*> blocks_;
};

// A design value for the run-length engines: mostly in [lo, hi] (evenly, or
// at one of its ends), sometimes a shaped double or a raw bit pattern, so
// that the argument checks see values outside the domains too.
double design_double(reader& in, double lo, double hi);
// An EWMA weight: 2^(-20 t) for t in [0, 1] (2^-20 is the engines' least),
// sometimes just outside, a shaped double or a raw bit pattern.
double design_weight(reader& in);

// An accuracy eps: 10^-(2 + 13 t), sometimes the ends of its range (1e-15,
// and just below 1), the refined solves' floor ACCURATE_ARL_MIN_EPS or the
// double below it, or a raw bit pattern.
double design_eps(reader& in);

// A work area short of `need` doubles: just short for small rules, about a
// thousand doubles for large ones (which would be filled in vain).
int64_t short_area(int64_t need, uint8_t shape);

// A set of statuses, bit s for status s (0 .. 31).
constexpr uint32_t status_bit(int32_t status) { return uint32_t{1} << status; }
// The statuses OK .. last.
constexpr uint32_t statuses_to(int32_t last) { return (uint32_t{2} << last) - 1; }

// The checks of every call of the run-length engines: no fault at all;
// a status of the set `allowed`; exactly the refusal `expected`
// (BAD_ARGUMENT, BAD_NODES, SMALL_WORK, BELOW_FLOOR), or none of them where
// `expected` is OK.
void check_engine_call(const outcome& out, int32_t status, uint32_t allowed, int32_t expected, const char* which);

// The rule an accurate engine's result names, beside the panels of 12: one
// Gauss-Legendre rule over the whole interval (panels 1), of an even
// tabulated order from 8 on, with `atom` further states (the one-sided
// chart's barrier), within `largest` nodes.
bool whole_rule(int32_t nodes, int32_t panels, int32_t atom, int32_t largest);

inline uint64_t bits_of(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

inline bool is_nan_bits(uint64_t u) { return (u & 0x7FF0000000000000u) == 0x7FF0000000000000u && (u << 12) != 0; }
inline bool is_nan(double d) { return is_nan_bits(bits_of(d)); }
// Finite: the exponent field is not all ones (tested on the bits, quietly).
inline bool is_finite(double d) { return (bits_of(d) & 0x7FF0000000000000u) != 0x7FF0000000000000u; }

}  // namespace zbk::fuzz
