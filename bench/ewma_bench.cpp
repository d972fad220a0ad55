// Per-call costs of EWMAARL and of its parts, with Google Benchmark.
//
// Every benchmark runs under the module control state (MXCSR 0x1900), as the
// module's code runs in a host. The "literal" and "reference" variants are
// the computation without its shortcuts (every row update through the
// bracket, every entry and density computed): the same bits, and the cost
// before the shortcuts. EWMAARL through the catalogue loads the module file
// (ZBK_BENCH_MODULE names another one, e.g. an earlier build, for a
// before-and-after comparison) and calls the entry point that the catalogue
// gives, without the host's guard ("guarded" adds it).
//
//   bench_ewma [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ewma/ewma_arl.h"
#include "ewma/ewma_assembly.h"
#include "host/reference_host.h"
#include "module/ewma_arl_function.h"
#include "numeric/erf.h"
#include "numeric/exp.h"
#include "numeric/lin_factor.h"
#include "numeric/lin_solve.h"
#include "numeric/normal_cdf.h"
#include "numeric/vec.h"
#include "platform/mxcsr.h"

namespace zbk {
namespace {

struct design {
  double delta, lambda, k;
};

// The fixed set: lambda from 0.03 to 1, k of usual in-control run lengths,
// half of the designs in control (delta = 0), half shifted.
std::vector<design> design_set(int which) {
  static const double lambdas[] = {0.03, 0.05, 0.1, 0.15, 0.2, 0.3, 0.5, 0.75, 1.0};
  static const double ks[] = {2.2, 2.5, 2.7, 2.85, 2.95, 3.0, 3.05, 3.08, 3.09};
  static const double shifts[] = {0.25, 0.5, 1.0, 1.5, 2.0, 3.0};
  std::vector<design> out;
  for (int i = 0; i < 9; ++i) {
    for (int s = 0; s < 6; ++s) {
      if (which != 2) out.push_back({0.0, lambdas[i], ks[i] - 0.05 * s});
      if (which != 1) out.push_back({shifts[s], lambdas[i], ks[i] - 0.05 * s});
    }
  }
  return out;
}

const char* set_name(int which) { return which == 0 ? "mixed" : (which == 1 ? "delta=0" : "shifted"); }

// MXCSR 0x1900 for the benchmark's lifetime.
struct module_state {
  uint32_t saved = mxcsr_read();
  module_state() { mxcsr_write(MXCSR_MODULE_STATE); }
  ~module_state() { mxcsr_write(saved); }
};

// A frame of three argument slots: flags at offset 1, value pointer at 8.
struct frame3 {
  alignas(16) unsigned char bytes[88] = {};
  double values[3];
  explicit frame3(const design& d) : values{d.delta, d.lambda, d.k} {
    for (int i = 0; i < 3; ++i) {
      const double* p = &values[i];
      std::memcpy(bytes + 40 + 16 * i + 8, &p, 8);
    }
  }
  call_frame* frame() { return reinterpret_cast<call_frame*>(bytes); }
};

struct loaded_module {
  host::reference_host reference;
  host::module_file module;
  host::catalogue_view catalogue;
  catalogue_function entry = nullptr;
  std::string error;
  loaded_module() {
    const char* path = std::getenv("ZBK_BENCH_MODULE");
    if (path == nullptr || *path == 0) path = ZBK_MODULE_PATH;
    if (!host::open_module(module, path, reference, error) || !host::read_catalogue(module, catalogue, error)) return;
    const host::function_info* f = host::find_function(catalogue, "EWMAARL");
    if (f != nullptr) entry = f->entry;
  }
};

loaded_module& the_module() {
  static loaded_module m;
  return m;
}

void BM_EwmaArlCatalogue(benchmark::State& state) {
  loaded_module& m = the_module();
  if (m.entry == nullptr) {
    state.SkipWithError(("module: " + m.error).c_str());
    return;
  }
  const auto designs = design_set(static_cast<int>(state.range(0)));
  std::vector<frame3> frames;
  for (const auto& d : designs) frames.emplace_back(d);
  const bool guarded = state.range(1) != 0;
  module_state ms;
  size_t i = 0;
  for (auto _ : state) {
    double result = 0.0;
    if (guarded) {
      host::module_call([&] { m.entry(frames[i].frame(), &result); });
    } else {
      m.entry(frames[i].frame(), &result);
    }
    benchmark::DoNotOptimize(result);
    i = (i + 1 == frames.size()) ? 0 : i + 1;
  }
  state.SetLabel(std::string(set_name(static_cast<int>(state.range(0)))) + (guarded ? ", guarded" : ""));
}
BENCHMARK(BM_EwmaArlCatalogue)->ArgsProduct({{0, 1, 2}, {0, 1}});

// Steps 7 to 11 the reference way, in process: the cost without shortcuts.
void BM_EwmaArlReferencePaths(benchmark::State& state) {
  const auto designs = design_set(static_cast<int>(state.range(0)));
  module_state ms;
  size_t i = 0;
  double scratch[ARL_SCRATCH_DOUBLES];
  for (auto _ : state) {
    const design& d = designs[i];
    if (d.lambda == 1.0) {
      benchmark::DoNotOptimize((2.0 - normal_cdf(d.k - d.delta)) - normal_cdf(d.delta + d.k));
    } else {
      ewma_build_system_with(d.delta, d.lambda, d.k, scratch, EWMA_ASSEMBLY_REFERENCE);
      lin_solve_literal(scratch + ARL_SCRATCH_MATRIX, scratch + ARL_SCRATCH_RHS, ARL_NODES, 1,
                        scratch + ARL_SCRATCH_WORK, LIN_FACTOR_SOLVE);
      benchmark::DoNotOptimize(ewma_run_length_with(scratch, d.delta, d.lambda, EWMA_ASSEMBLY_REFERENCE));
    }
    i = (i + 1 == designs.size()) ? 0 : i + 1;
  }
  state.SetLabel(set_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_EwmaArlReferencePaths)->Arg(0)->Arg(1)->Arg(2);

const char* assembly_name(int v) { return v == 0 ? "reference" : (v == 1 ? "generic" : "avx"); }

// The matrix assembly alone, per variant, for delta = 0 and shifted designs
// (lambda = 1 left out: it has no system).
void BM_Assembly(benchmark::State& state) {
  const auto variant = static_cast<ewma_assembly>(state.range(0));
  if (!ewma_assembly_available(variant)) {
    state.SkipWithError("variant not available here");
    return;
  }
  std::vector<design> designs;
  for (const auto& d : design_set(static_cast<int>(state.range(1))))
    if (d.lambda < 1.0) designs.push_back(d);
  module_state ms;
  double scratch[ARL_SCRATCH_DOUBLES];
  size_t i = 0;
  for (auto _ : state) {
    const design& d = designs[i];
    ewma_build_system_with(d.delta, d.lambda, d.k, scratch, variant);
    benchmark::DoNotOptimize(scratch);
    benchmark::ClobberMemory();
    i = (i + 1 == designs.size()) ? 0 : i + 1;
  }
  state.SetLabel(std::string(assembly_name(static_cast<int>(state.range(0)))) + ", " +
                 set_name(static_cast<int>(state.range(1))));
}
BENCHMARK(BM_Assembly)->ArgsProduct({{0, 1, 2}, {1, 2}});

// The EWMAARL systems of the set, assembled once.
std::vector<std::vector<double>> systems() {
  std::vector<std::vector<double>> out;
  for (const auto& d : design_set(0)) {
    if (d.lambda == 1.0) continue;
    std::vector<double> scratch(ARL_SCRATCH_DOUBLES);
    ewma_build_system_with(d.delta, d.lambda, d.k, scratch.data(), EWMA_ASSEMBLY_REFERENCE);
    out.push_back(scratch);
  }
  return out;
}

// lin_factor on the 24 x 24 systems, literal bracket or shortcut; the copy
// of the matrix (BM_MatrixCopy) is included.
void BM_LinFactor(benchmark::State& state) {
  const bool literal = state.range(0) != 0;
  const auto sys = systems();
  module_state ms;
  std::vector<double> scratch(ARL_SCRATCH_DOUBLES);
  double* const a = scratch.data() + ARL_SCRATCH_MATRIX;
  const lin_work_blocks w = lin_work_split(scratch.data() + ARL_SCRATCH_WORK, ARL_NODES);
  size_t i = 0;
  for (auto _ : state) {
    std::memcpy(a, sys[i].data() + ARL_SCRATCH_MATRIX, sizeof(double) * ARL_NODES * ARL_NODES);
    int32_t sign = 0;
    benchmark::DoNotOptimize(literal ? lin_factor_literal(a, ARL_NODES, w.row_scale, w.row_perm, &sign)
                                     : lin_factor(a, ARL_NODES, w.row_scale, w.row_perm, &sign));
    benchmark::ClobberMemory();
    i = (i + 1 == sys.size()) ? 0 : i + 1;
  }
  state.SetLabel(literal ? "literal bracket" : "tracked bounds");
}
BENCHMARK(BM_LinFactor)->Arg(1)->Arg(0);

void BM_MatrixCopy(benchmark::State& state) {
  const auto sys = systems();
  double a[ARL_NODES * ARL_NODES];
  size_t i = 0;
  for (auto _ : state) {
    std::memcpy(a, sys[i].data(), sizeof a);
    benchmark::ClobberMemory();
    i = (i + 1 == sys.size()) ? 0 : i + 1;
  }
}
BENCHMARK(BM_MatrixCopy);

// lin_solve n = 24: factorisation and one right-hand side.
void BM_LinSolve24(benchmark::State& state) {
  const bool literal = state.range(0) != 0;
  const auto sys = systems();
  module_state ms;
  std::vector<double> scratch(ARL_SCRATCH_DOUBLES);
  size_t i = 0;
  for (auto _ : state) {
    std::memcpy(scratch.data(), sys[i].data(), sizeof(double) * ARL_SCRATCH_DOUBLES);
    double* s = scratch.data();
    benchmark::DoNotOptimize(
        literal ? lin_solve_literal(s + ARL_SCRATCH_MATRIX, s + ARL_SCRATCH_RHS, ARL_NODES, 1, s + ARL_SCRATCH_WORK, 0)
                : lin_solve(s + ARL_SCRATCH_MATRIX, s + ARL_SCRATCH_RHS, ARL_NODES, 1, s + ARL_SCRATCH_WORK, 0));
    benchmark::ClobberMemory();
    i = (i + 1 == sys.size()) ? 0 : i + 1;
  }
  state.SetLabel(literal ? "literal bracket" : "tracked bounds");
}
BENCHMARK(BM_LinSolve24)->Arg(1)->Arg(0);

// Forward and back substitution alone, with the factors of a solved system.
void BM_Substitution24(benchmark::State& state) {
  const auto sys = systems();
  module_state ms;
  std::vector<std::vector<double>> factored = sys;
  for (auto& s : factored)
    lin_solve(s.data() + ARL_SCRATCH_MATRIX, s.data() + ARL_SCRATCH_RHS, ARL_NODES, 1, s.data() + ARL_SCRATCH_WORK, 0);
  double rhs[ARL_NODES];
  size_t i = 0;
  for (auto _ : state) {
    for (double& v : rhs) v = -1.0;
    double* s = factored[i].data();
    benchmark::DoNotOptimize(
        lin_solve(s + ARL_SCRATCH_MATRIX, rhs, ARL_NODES, 1, s + ARL_SCRATCH_WORK, LIN_SOLVE_ONLY));
    benchmark::ClobberMemory();
    i = (i + 1 == factored.size()) ? 0 : i + 1;
  }
}
BENCHMARK(BM_Substitution24);

// The final sum on solved systems, all densities or the mirrored half.
void BM_RunLength(benchmark::State& state) {
  const auto variant = static_cast<ewma_assembly>(state.range(0));
  const auto designs = design_set(1);
  std::vector<std::vector<double>> solved;
  std::vector<design> used;
  module_state ms;
  for (const auto& d : designs) {
    if (d.lambda == 1.0) continue;
    std::vector<double> s(ARL_SCRATCH_DOUBLES);
    ewma_build_system(d.delta, d.lambda, d.k, s.data());
    lin_solve(s.data() + ARL_SCRATCH_MATRIX, s.data() + ARL_SCRATCH_RHS, ARL_NODES, 1, s.data() + ARL_SCRATCH_WORK, 0);
    solved.push_back(s);
    used.push_back(d);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ewma_run_length_with(solved[i].data(), used[i].delta, used[i].lambda, variant));
    i = (i + 1 == solved.size()) ? 0 : i + 1;
  }
  state.SetLabel(std::string(assembly_name(static_cast<int>(state.range(0)))) + ", delta=0");
}
BENCHMARK(BM_RunLength)->Arg(0)->Arg(1);

// One in-place update of length 12 (the average of the factorisation), literal
// bracket or shortcut.
void BM_VecAxpy12(benchmark::State& state) {
  const bool literal = state.range(0) != 0;
  module_state ms;
  double y[12], x[12];
  for (int i = 0; i < 12; ++i) {
    y[i] = 0.1 * i;
    x[i] = 1.0 / (i + 1);
  }
  for (auto _ : state) {
    if (literal) {
      vec_axpy_literal(y, y, x, 12, 1e-9);
    } else {
      vec_axpy(y, y, x, 12, 1e-9);
    }
    benchmark::ClobberMemory();
  }
  state.SetLabel(literal ? "literal bracket" : "shortcut");
}
BENCHMARK(BM_VecAxpy12)->Arg(1)->Arg(0);

std::vector<double> arguments(double lo, double hi) {
  std::vector<double> out;
  for (int i = 0; i < 256; ++i) out.push_back(lo + (hi - lo) * (i + 0.5) / 256);
  return out;
}

void BM_NumExp(benchmark::State& state) {
  const auto xs = arguments(-700.0, 700.0);
  module_state ms;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(num_exp(xs[i]));
    i = (i + 1) & 255;
  }
}
BENCHMARK(BM_NumExp);

void BM_NormalCdf(benchmark::State& state) {
  const auto xs = arguments(-8.0, 8.0);
  module_state ms;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(normal_cdf(xs[i]));
    i = (i + 1) & 255;
  }
}
BENCHMARK(BM_NormalCdf);

}  // namespace
}  // namespace zbk

BENCHMARK_MAIN();
