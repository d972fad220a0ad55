// CPUID and XCR0 behind one cached word: a variant compiled for AVX is only
// chosen where the processor has AVX and the operating system has enabled the
// saving of its registers (otherwise the first AVX instruction faults).
#include "platform/cpu_features.h"

#include <cpuid.h>
#include <atomic>

namespace zbk {

namespace {

constexpr uint32_t CPUID_ECX_OSXSAVE = 1u << 27;
constexpr uint32_t CPUID_ECX_AVX = 1u << 28;
constexpr uint64_t XCR0_SSE_AVX = 0x6;  // XMM and YMM state
constexpr uint64_t XCR0_AVX512 = 0xE0;  // opmask, ZMM0-15 upper halves, ZMM16-31
constexpr uint32_t CPUID7_EBX_AVX512F = 1u << 16;
// Set in the cached word once it holds the detected features.
constexpr uint32_t FEATURES_KNOWN = 0x80000000u;

uint64_t read_xcr0() {
  uint32_t low = 0;
  uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

std::atomic<uint32_t> cached_word{0};

}  // namespace

uint32_t cpu_features_detect() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
  uint32_t word = 0;
  // xgetbv is only defined where OSXSAVE is set.
  if ((ecx & CPUID_ECX_OSXSAVE) != 0 && (ecx & CPUID_ECX_AVX) != 0 && (read_xcr0() & XCR0_SSE_AVX) == XCR0_SSE_AVX) {
    word |= CPU_FEATURE_AVX;
    unsigned int a7 = 0, b7 = 0, c7 = 0, d7 = 0;
    if (__get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) != 0 && (b7 & CPUID7_EBX_AVX512F) != 0 &&
        (read_xcr0() & XCR0_AVX512) == XCR0_AVX512) {
      word |= CPU_FEATURE_AVX512F;
    }
  }
  return word;
}

uint32_t cpu_features() {
  uint32_t word = cached_word.load(std::memory_order_acquire);
  if ((word & FEATURES_KNOWN) == 0) {
    word = cpu_features_detect() | FEATURES_KNOWN;
    cached_word.store(word, std::memory_order_release);
  }
  return word & ~FEATURES_KNOWN;
}

}  // namespace zbk
