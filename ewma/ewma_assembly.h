// The assembly of the Nystrom system of EWMAARL in its variants, and the
// final sum with the same choice. Every variant gives the same bits, flags
// and faults; they differ in the work done.
#pragma once

#include <cstdint>

namespace zbk {

enum ewma_assembly : int32_t {
  // Every entry computed, row by row: the reference of the others.
  EWMA_ASSEMBLY_REFERENCE = 0,
  // Scalar, with the mirror symmetry of delta = 0 (rows 0..11 give 12..23).
  EWMA_ASSEMBLY_GENERIC = 1,
  // The generic one with four densities at a time, compiled for AVX alone.
  EWMA_ASSEMBLY_AVX = 2,
};

// True when the variant can run here: AVX needs the processor feature and is
// not used on Windows (GCC's mingw-w64 target does not align the stack for
// 32-byte spills), where the generic assembly is the default.
bool ewma_assembly_available(ewma_assembly variant);

// The variant ewma_build_system uses: AVX where available, else generic.
ewma_assembly ewma_assembly_default();

// ewma_build_system with a chosen variant (an unavailable AVX runs generic).
void ewma_build_system_with(double delta, double lambda, double k, double* scratch, ewma_assembly variant);

// ewma_run_length with a chosen variant: the reference computes all 24
// densities, the others take the second half from the first where delta = 0.
double ewma_run_length_with(const double* scratch, double delta, double lambda, ewma_assembly variant);

// The rows 0..rows-1 of the Nystrom matrix, four entries at a time (defined
// in ewma_assembly_avx.cpp, compiled for AVX). Call it only where AVX is
// available and ewma_avx_range holds.
void ewma_rows_avx(const double* y, const double* v, double d, double lambda, double r, double delta, double* a,
                   int rows);

// True when no operation of the matrix assembly can overflow (so nothing
// traps and the order of the operations is free): h and delta below 2^400,
// lambda at least 2^-60. Integer tests on the bit patterns.
bool ewma_avx_range(double delta, double lambda, double h);

}  // namespace zbk
