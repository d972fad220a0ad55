// The processor's features that the module's instruction-set variants need,
// in one word read once per process.
#pragma once

#include <cstdint>

namespace zbk {

// AVX: the processor has it (CPUID leaf 1, ECX bit 28) and the operating
// system saves the 256-bit registers (ECX bit 27, OSXSAVE, and XCR0 bits 1
// and 2, SSE and AVX state).
inline constexpr uint32_t CPU_FEATURE_AVX = 0x1;

// AVX-512F: the processor has it (CPUID leaf 7, EBX bit 16) besides AVX, and
// the operating system saves the opmask and 512-bit registers (XCR0 bits 5,
// 6 and 7).
inline constexpr uint32_t CPU_FEATURE_AVX512F = 0x2;

// The feature word. Worked out at the first call; concurrent first calls may
// each work it out, and all store the same value. Never changes afterwards.
uint32_t cpu_features();

// The feature word computed now, without the cache (for tests of the cache).
uint32_t cpu_features_detect();

}  // namespace zbk
