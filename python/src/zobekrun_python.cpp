// The compiled layer of the Python package zobekrun (module zobekrun._core).
//
// It computes, for arrays of designs, what the library's chart families give
// for one (charts/ewma.h, charts/cusum.h, charts/shewhart.h): the ARL, the
// run-length distribution and its quantiles; the tool's design searches
// (host/cli/design_search.h: design_for_arl0, find_optimal) on the accurate
// engine; and the reference host's call of the module's EWMAARL
// (host/reference_host.h: open_module, read_catalogue, call_function).
//
// The pure-Python layer (zobekrun/_api.py) broadcasts the arguments and hands
// every call here as flat, contiguous arrays: the chart's numeric parameters
// as the rows of an n x 4 array (EWMA lambda, k, barrier, head start; CUSUM
// k, h, head start; Shewhart the limit), its other settings (family, sides,
// rules, steady state) once for all rows. Each element is computed with the
// interpreter's lock released, on up to `threads` threads that claim rows
// from one counter; each thread keeps its own work area, grown to what the
// family's *_work_doubles query asks, and calls the library under the host's
// fault guard (host/guarded.h), so that a floating-point fault ends the one
// element with the status FAULT, never the interpreter. The results are the
// bits of the C++ calls: nothing here computes a number of its own.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "charts/arl_engine.h"
#include "charts/chart.h"
#include "charts/cusum.h"
#include "charts/ewma.h"
#include "charts/run_length.h"
#include "charts/shewhart.h"
#include "host/cli/any_chart.h"
#include "host/cli/arl_rule.h"
#include "host/cli/batch.h"
#include "host/cli/design_search.h"
#include "host/cli/record_output.h"
#include "host/guarded.h"
#include "host/reference_host.h"
#include "host/terminal.h"
#include "platform/daxpy.h"
#include "zobekrun_build_info.h"

namespace py = pybind11;

namespace zbk::python {

namespace {

// The status of an element that a floating-point fault ended.
constexpr int32_t STATUS_FAULT = GUARDED_FAULT;

// Columns of the parameter rows.
constexpr int PARAMETER_COLUMNS = 4;

using double_array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// What the rows of one call share: the family and its non-numeric settings.
struct chart_shape {
  int family = 0;  // 0 EWMA, 1 CUSUM, 2 Shewhart (cli::chart_family's order)
  int32_t sided = CHART_TWO_SIDED;
  uint32_t rules = SHEWHART_RULE_1;
  bool steady_state = false;
};

cli::any_chart chart_at(const chart_shape& s, const double* p) {
  cli::any_chart c;
  switch (s.family) {
    case 1:
      c.family = cli::chart_family::CUSUM;
      c.cusum.k = p[0];
      c.cusum.h = p[1];
      c.cusum.sided = s.sided;
      c.cusum.head_start = p[2];
      c.cusum.steady_state = s.steady_state;
      break;
    case 2:
      c.family = cli::chart_family::SHEWHART;
      c.shewhart.rules = s.rules;
      c.shewhart.limit = p[0];
      c.shewhart.steady_state = s.steady_state;
      break;
    default:
      c.family = cli::chart_family::EWMA;
      c.ewma.lambda = p[0];
      c.ewma.k = p[1];
      c.ewma.sided = s.sided;
      c.ewma.barrier = p[2];
      c.ewma.head_start = p[3];
      c.ewma.steady_state = s.steady_state;
      break;
  }
  return c;
}

chart_shape shape_of(int family, int32_t sided, uint32_t rules, bool steady_state) {
  if (family < 0 || family > 2) throw py::value_error("family needs 0 (EWMA), 1 (CUSUM) or 2 (Shewhart)");
  chart_shape s;
  s.family = family;
  s.sided = sided;
  s.rules = rules;
  s.steady_state = steady_state;
  return s;
}

// The parameter rows of a call: n x PARAMETER_COLUMNS.
const double* rows_of(const double_array& params, py::ssize_t n) {
  if (params.ndim() != 2 || params.shape(1) != PARAMETER_COLUMNS || params.shape(0) != n)
    throw py::value_error("the parameters need one row of 4 values per element");
  return params.data();
}

const double* values_of(const double_array& a, py::ssize_t n, const char* what) {
  if (a.ndim() != 1 || a.shape(0) != n) throw py::value_error(std::string(what) + " needs one value per element");
  return a.data();
}

// A work area that grows to the largest size asked and keeps it; the doubles
// are not initialised (the library writes what it reads), so that pages of a
// large area are touched only as far as a rule uses them.
class work_area {
 public:
  double* get(int64_t doubles) {
    if (doubles > size_) {
      data_.reset(new double[static_cast<size_t>(doubles)]);
      size_ = doubles;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<double[]> data_;
  int64_t size_ = 0;
};

// The threads of a call: `threads`, or for 0 as the tool's batch chooses
// them: the processors this process may run on (at most BATCH_MAX_THREADS),
// and for the accurate engine at most BATCH_ACCURATE_DEFAULT_THREADS, whose
// largest work areas fit in 1 GiB together; at most one per element, at
// least one.
int thread_count(int threads, int64_t n, bool accurate) {
  int64_t t = threads;
  if (t <= 0) {
    t = std::min(host::available_processors(), cli::BATCH_MAX_THREADS);
    if (accurate) t = std::min<int64_t>(t, cli::BATCH_ACCURATE_DEFAULT_THREADS);
  }
  t = std::min<int64_t>(t, n);
  return static_cast<int>(std::max<int64_t>(t, 1));
}

// The host's fault guard takes SIGFPE with one process-wide handler,
// installed at its first guarded call (host/fault_guard.h), and hands a
// foreign SIGFPE on to the disposition from before. A program that sets a
// handler of its own afterwards (faulthandler.enable(), signal.signal)
// displaces it, and a trap inside a guarded call would then reach that
// handler: faulthandler ends the process, a Python handler is never run and
// the trap repeats for ever. So while any call of this extension runs, the
// guard's disposition is put back where it was displaced, and the program's
// is restored when the last call ends.
struct sigaction guard_disposition;

void record_guard_disposition() {
  (void)with_fault_guard([] {});  // installs the guard's handler
  (void)sigaction(SIGFPE, nullptr, &guard_disposition);
}

class guard_disposition_hold {
 public:
  guard_disposition_hold() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (active_++ > 0) return;
    struct sigaction now;
    (void)sigaction(SIGFPE, nullptr, &now);
    const bool ours = (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == guard_disposition.sa_sigaction;
    if (!ours) swapped_ = sigaction(SIGFPE, &guard_disposition, &displaced_) == 0;
  }
  ~guard_disposition_hold() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (--active_ > 0 || !swapped_) return;
    (void)sigaction(SIGFPE, &displaced_, nullptr);
    swapped_ = false;
  }
  guard_disposition_hold(const guard_disposition_hold&) = delete;
  guard_disposition_hold& operator=(const guard_disposition_hold&) = delete;

 private:
  static inline std::mutex lock_;
  static inline int active_ = 0;
  static inline bool swapped_ = false;
  static inline struct sigaction displaced_;
};

// What a call's elements see of its caller: a stop flag, set when the
// caller is interrupted (Ctrl-C: KeyboardInterrupt), which the elements not
// yet begun, the design searches (search_limits::stop) and the long
// distribution and quantile walks (rl_monitor) heed; the values of the
// elements that end are unchanged by it.
struct call_control {
  volatile std::sig_atomic_t stop = 0;
  rl_monitor monitor{&proceed, this};
  static bool proceed(void* context, int32_t, int64_t) { return static_cast<call_control*>(context)->stop == 0; }
};

// How often a waiting caller looks for an interrupt.
constexpr std::chrono::milliseconds INTERRUPT_POLL{50};

// f(scratch, i) for every i in [0, n), on `threads` threads claiming runs of
// `run` elements from one counter (`accurate`: the accurate engine, for the
// default count), each with a Scratch of its own, with the interpreter's
// lock released. The calling thread waits for them and looks for an
// interrupt every INTERRUPT_POLL: on one, the workers are told to stop
// (control.stop) and claim nothing more, and the interrupt is raised once
// they have ended. An exception of one element (memory for a work area)
// stops the others and is thrown here after all have ended.
template <class Scratch, class F>
void for_each_element(int64_t n, int threads, int64_t run, bool accurate, call_control& control, F&& f) {
  if (n <= 0) return;
  const int t = thread_count(threads, n, accurate);
  std::atomic<int64_t> next{0};
  std::mutex lock;
  std::condition_variable ended;
  int running = t;
  std::exception_ptr failure;
  auto worker = [&]() {
    try {
      Scratch scratch;
      for (;;) {
        if (control.stop != 0) break;
        const int64_t first = next.fetch_add(run);
        if (first >= n) break;
        const int64_t last = std::min(first + run, n);
        for (int64_t i = first; i < last && control.stop == 0; ++i) f(scratch, i);
      }
    } catch (...) {
      const std::lock_guard<std::mutex> hold(lock);
      if (!failure) failure = std::current_exception();
      next.store(n);
    }
    const std::lock_guard<std::mutex> hold(lock);
    if (--running == 0) ended.notify_all();
  };
  bool interrupted = false;
  {
    const guard_disposition_hold guard;
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(t));
    {
      py::gil_scoped_release release;
      for (int i = 0; i < t; ++i) pool.emplace_back(worker);
    }
    for (;;) {
      bool done = false;
      {
        py::gil_scoped_release release;
        std::unique_lock<std::mutex> hold(lock);
        done = ended.wait_for(hold, INTERRUPT_POLL, [&] { return running == 0; });
      }
      if (done) break;
      if (!interrupted && PyErr_CheckSignals() != 0) {
        interrupted = true;
        control.stop = 1;
      }
    }
    py::gil_scoped_release release;
    for (std::thread& th : pool) th.join();
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
}

rl_accuracy accuracy_of(double eps) {
  rl_accuracy acc;
  acc.eps = eps;
  return acc;
}

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// The rows of one call: the chart of each and the value given with it (the
// shift, or a design's target), n of each.
struct call_rows {
  py::ssize_t n = 0;
  chart_shape shape;
  const double* params = nullptr;
  const double* values = nullptr;
  cli::any_chart chart(int64_t i) const { return chart_at(shape, params + i * PARAMETER_COLUMNS); }
};

call_rows rows_for(int family, int32_t sided, uint32_t rules, bool steady_state, const double_array& params,
                   const double_array& values, const char* what) {
  call_rows r;
  r.n = values.ndim() == 1 ? values.shape(0) : -1;
  r.shape = shape_of(family, sided, rules, steady_state);
  r.params = rows_of(params, r.n);
  r.values = values_of(values, r.n, what);
  return r;
}

// The family's function on the chart's record under the fault guard, with
// `work` grown to size(record) doubles: call(record, work, doubles).
template <class Size, class Call>
guarded_outcome_code family_call(const cli::any_chart& chart, work_area& work, Size&& size, Call&& call) {
  return cli::visit_record(chart, [&](const auto& record) {
    const int64_t doubles = std::max<int64_t>(size(record), 0);
    double* w = work.get(doubles);
    return with_fault_guard([&]() { call(record, w, doubles); });
  });
}

// ---------------------------------------------------------------------------
// The ARL: arl(record, delta, acc, ...) of the family.

py::tuple arl_many(int family, int32_t sided, uint32_t rules, bool steady_state, const double_array& params,
                   const double_array& delta, double eps, int threads) {
  const call_rows rows = rows_for(family, sided, rules, steady_state, params, delta, "delta");
  const py::ssize_t n = rows.n;
  py::array_t<double> value(n), error(n);
  py::array_t<int32_t> nodes(n), status(n);
  double* v = value.mutable_data();
  double* e = error.mutable_data();
  int32_t* nd = nodes.mutable_data();
  int32_t* st = status.mutable_data();
  const rl_accuracy acc = accuracy_of(eps);
  call_control control;
  for_each_element<work_area>(n, threads, 1, true, control, [&](work_area& work, int64_t i) {
    chart_arl_result r{NOT_A_NUMBER, NOT_A_NUMBER, 0, 0, ARL_ENGINE_BAD_ARGUMENT};
    const guarded_outcome_code g = family_call(
        rows.chart(i), work, [&](const auto& record) { return arl_work_doubles(record, acc); },
        [&](const auto& record, double* w, int64_t doubles) { arl(record, rows.values[i], acc, w, doubles, &r); });
    v[i] = g.faulted ? NOT_A_NUMBER : r.arl;
    e[i] = g.faulted ? NOT_A_NUMBER : r.error;
    nd[i] = g.faulted ? 0 : r.nodes;
    st[i] = g.faulted ? STATUS_FAULT : r.status;
  });
  return py::make_tuple(value, error, nodes, status);
}

// ---------------------------------------------------------------------------
// The run-length distribution: P(RL > m) and P(RL <= m), m = 1..upto.

py::tuple distribution_many(int family, int32_t sided, uint32_t rules, bool steady_state, const double_array& params,
                            const double_array& delta, int64_t upto, double eps, int threads) {
  const call_rows rows = rows_for(family, sided, rules, steady_state, params, delta, "delta");
  const py::ssize_t n = rows.n;
  if (upto < 1) throw py::value_error("n needs n >= 1, not " + std::to_string(upto));
  py::array_t<double> survival({n, static_cast<py::ssize_t>(upto)});
  py::array_t<double> distribution({n, static_cast<py::ssize_t>(upto)});
  py::array_t<double> error(n), mean(n);
  py::array_t<int32_t> nodes(n), status(n);
  double* sv = survival.mutable_data();
  double* dv = distribution.mutable_data();
  double* e = error.mutable_data();
  double* mv = mean.mutable_data();
  int32_t* nd = nodes.mutable_data();
  int32_t* st = status.mutable_data();
  call_control control;
  rl_accuracy acc = accuracy_of(eps);
  acc.monitor = &control.monitor;
  for_each_element<work_area>(n, threads, 1, true, control, [&](work_area& work, int64_t i) {
    double* srow = sv + i * upto;
    double* drow = dv + i * upto;
    rl_distribution_result r{};
    r.status = ARL_ENGINE_BAD_ARGUMENT;
    const guarded_outcome_code g = family_call(
        rows.chart(i), work, [&](const auto& record) { return rl_distribution_work_doubles(record, acc, upto); },
        [&](const auto& record, double* w, int64_t doubles) {
          rl_distribution(record, rows.values[i], acc, upto, srow, drow, w, doubles, &r);
        });
    const bool ok = !g.faulted && r.status == ARL_ENGINE_OK;
    if (!ok) {
      std::fill(srow, srow + upto, NOT_A_NUMBER);
      std::fill(drow, drow + upto, NOT_A_NUMBER);
    }
    e[i] = ok ? r.error : NOT_A_NUMBER;
    mv[i] = ok ? r.mean : NOT_A_NUMBER;
    nd[i] = g.faulted ? 0 : r.nodes;
    st[i] = g.faulted ? STATUS_FAULT : r.status;
  });
  return py::make_tuple(survival, distribution, error, mean, nodes, status);
}

// ---------------------------------------------------------------------------
// Quantiles of the run length at the levels alpha.

py::tuple quantiles_many(int family, int32_t sided, uint32_t rules, bool steady_state, const double_array& params,
                         const double_array& delta, const double_array& alpha, double eps, int threads) {
  const call_rows rows = rows_for(family, sided, rules, steady_state, params, delta, "delta");
  const py::ssize_t n = rows.n;
  if (alpha.ndim() != 1 || alpha.shape(0) < 1 || alpha.shape(0) > INT32_MAX)
    throw py::value_error("alpha needs at least one level");
  const int32_t count = static_cast<int32_t>(alpha.shape(0));
  const double* a = alpha.data();
  const py::ssize_t m = count;
  py::array_t<int64_t> quantile({n, m});
  py::array_t<double> margin({n, m});
  py::array_t<double> level_error({n, m});
  py::array_t<double> error(n);
  py::array_t<int32_t> nodes(n), status(n);
  int64_t* qv = quantile.mutable_data();
  double* mg = margin.mutable_data();
  double* le = level_error.mutable_data();
  double* e = error.mutable_data();
  int32_t* nd = nodes.mutable_data();
  int32_t* st = status.mutable_data();
  call_control control;
  rl_accuracy acc = accuracy_of(eps);
  acc.monitor = &control.monitor;
  for_each_element<work_area>(n, threads, 1, true, control, [&](work_area& work, int64_t i) {
    int64_t* qrow = qv + i * count;
    double* mrow = mg + i * count;
    double* lrow = le + i * count;
    rl_quantile_result r{};
    r.status = ARL_ENGINE_BAD_ARGUMENT;
    const guarded_outcome_code g = family_call(
        rows.chart(i), work, [&](const auto& record) { return rl_quantile_work_doubles(record, acc, count); },
        [&](const auto& record, double* w, int64_t doubles) {
          rl_quantiles(record, rows.values[i], acc, a, count, qrow, mrow, lrow, w, doubles, &r);
        });
    const bool ok = !g.faulted && r.status == ARL_ENGINE_OK;
    if (!ok) {
      std::fill(qrow, qrow + count, int64_t{-1});
      std::fill(mrow, mrow + count, NOT_A_NUMBER);
      std::fill(lrow, lrow + count, NOT_A_NUMBER);
    }
    e[i] = ok ? r.error : NOT_A_NUMBER;
    nd[i] = g.faulted ? 0 : r.nodes;
    st[i] = g.faulted ? STATUS_FAULT : r.status;
  });
  return py::make_tuple(quantile, margin, level_error, error, nodes, status);
}

// ---------------------------------------------------------------------------
// Design searches: the tool's own (host/cli/design_search.h) on the accurate
// engine at the accuracy asked.

// One evaluator per thread: it keeps the accurate engine's work areas.
struct search_scratch {
  std::unique_ptr<cli::arl_evaluator> eval;
  double eps = 0.0;
  cli::arl_evaluator& at(double e) {
    if (!eval || eps != e) {
      eval = std::make_unique<cli::arl_evaluator>(cli::arl_rule::ACCURATE, e, nullptr);
      eps = e;
    }
    return *eval;
  }
};

// The solved parameter (EWMA k, CUSUM h, Shewhart c) of each row's chart
// with in-control ARL arl0[i].
py::tuple design_many(int family, int32_t sided, uint32_t rules, bool steady_state, const double_array& params,
                      const double_array& arl0, double eps, int threads) {
  const call_rows rows = rows_for(family, sided, rules, steady_state, params, arl0, "arl0");
  const py::ssize_t n = rows.n;
  py::array_t<double> x(n), value(n), error(n);
  py::array_t<int32_t> nodes(n), found(n);
  py::array_t<int64_t> evaluations(n);
  std::vector<std::string> why(static_cast<size_t>(n));
  double* xv = x.mutable_data();
  double* v = value.mutable_data();
  double* e = error.mutable_data();
  int32_t* nd = nodes.mutable_data();
  int32_t* fd = found.mutable_data();
  int64_t* ev = evaluations.mutable_data();
  call_control control;
  cli::search_limits limits;
  limits.stop = &control.stop;
  for_each_element<search_scratch>(n, threads, 1, true, control, [&](search_scratch& s, int64_t i) {
    const cli::parameter_design r = cli::design_for_arl0(s.at(eps), rows.chart(i), rows.values[i], limits);
    xv[i] = r.found ? r.x : NOT_A_NUMBER;
    v[i] = r.found ? r.at_value.arl : NOT_A_NUMBER;
    e[i] = r.found ? r.at_value.rel_err : NOT_A_NUMBER;
    nd[i] = r.found ? r.at_value.n : 0;
    fd[i] = r.found ? 1 : 0;
    ev[i] = r.evaluations;
    why[static_cast<size_t>(i)] = r.found ? std::string() : r.why;
  });
  return py::make_tuple(x, value, error, nodes, found, evaluations, why);
}

// The optimised parameter (EWMA lambda, CUSUM k) in [lo, hi] whose design
// with in-control ARL arl0[i] signals shift[i] soonest, for each row:
// find_optimal, the tool's `design --optimal-for`.
py::tuple optimal_many(int family, int32_t sided, uint32_t rules, bool steady_state, const double_array& params,
                       const double_array& arl0, const double_array& shift, double lo, double hi, double eps,
                       int threads) {
  const call_rows rows = rows_for(family, sided, rules, steady_state, params, arl0, "arl0");
  const py::ssize_t n = rows.n;
  const double* d = values_of(shift, n, "shift");
  py::array_t<double> optimised(n), solved(n), at_zero(n), value(n), error(n);
  py::array_t<int32_t> found(n);
  std::vector<std::string> why(static_cast<size_t>(n));
  double* ov = optimised.mutable_data();
  double* sv = solved.mutable_data();
  double* zv = at_zero.mutable_data();
  double* v = value.mutable_data();
  double* e = error.mutable_data();
  int32_t* fd = found.mutable_data();
  call_control control;
  cli::search_limits limits;
  limits.stop = &control.stop;
  for_each_element<search_scratch>(n, threads, 1, true, control, [&](search_scratch& s, int64_t i) {
    const cli::optimal_design r = cli::find_optimal(s.at(eps), rows.chart(i), rows.values[i], d[i], lo, hi, limits);
    ov[i] = r.found ? r.optimised : NOT_A_NUMBER;
    sv[i] = r.found ? r.solved.x : NOT_A_NUMBER;
    zv[i] = r.found ? r.solved.at_value.arl : NOT_A_NUMBER;
    v[i] = r.found ? r.at_shift.arl : NOT_A_NUMBER;
    e[i] = r.found ? r.at_shift.rel_err : NOT_A_NUMBER;
    fd[i] = r.found ? 1 : 0;
    why[static_cast<size_t>(i)] = r.found ? std::string() : r.why;
  });
  return py::make_tuple(optimised, solved, at_zero, value, error, found, why);
}

// ---------------------------------------------------------------------------
// The reference host: one host context, the module file bound to it, its
// catalogue and the EWMAARL entry.

std::string field_text(const char* field, size_t size) {
  size_t length = 0;
  while (length < size && field[length] != '\0') ++length;
  return std::string(field, length);
}

// A text the module points to, read within its readable segment (at most
// 256 bytes), or None.
py::object module_text(const host::module_file& m, const void* p) {
  if (p == nullptr) return py::none();
  const size_t readable = host::module_readable_bytes(m, p);
  if (readable == 0) return py::none();
  return py::str(field_text(static_cast<const char*>(p), std::min<size_t>(readable, 256)));
}

py::object offset_of(const host::module_file& m, const void* p) {
  uintptr_t offset = 0;
  if (p == nullptr || !host::module_contains(m, p, &offset)) return py::none();
  return py::int_(offset);
}

class module_host {
 public:
  explicit module_host(const std::string& path) {
    std::string error;
    if (!host::open_module(file_, path, host_, error)) throw py::value_error(error);
    if (!host::read_catalogue(file_, catalogue_, error)) throw py::value_error(error);
    const host::function_info* f = host::find_function(catalogue_, "EWMAARL");
    if (f == nullptr || f->entry == nullptr)
      throw py::value_error("module file '" + path + "': the catalogue has no function EWMAARL");
    entry_ = f->entry;
  }

  py::dict info() const {
    const image_information& im = *file_.image;
    const module_record& r = *file_.record;
    py::dict out;
    out["path"] = file_.path;
    py::dict image;
    image["tag"] = field_text(im.tag, sizeof im.tag);
    image["magic"] = im.magic;
    image["field_28"] = im.field_28;
    image["short_release"] = field_text(im.short_release, sizeof im.short_release);
    image["long_release"] = field_text(im.long_release, sizeof im.long_release);
    image["build_date"] = field_text(im.build_date, sizeof im.build_date);
    image["copyright"] = module_text(file_, im.copyright);
    image["level"] = field_text(im.level, sizeof im.level);
    image["address"] = offset_of(file_, &im);
    out["image"] = image;
    py::dict record;
    record["address"] = offset_of(file_, &r);
    record["field_0"] = r.field_0;
    record["field_2"] = r.field_2;
    record["field_4"] = r.field_4;
    record["field_8"] = r.field_8;
    record["name"] = field_text(r.name, sizeof r.name);
    record["catalogue"] = offset_of(file_, reinterpret_cast<const void*>(r.catalogue));
    record["field_32"] = r.field_32;
    record["field_36"] = r.field_36;
    record["field_40"] = r.field_40;
    record["field_44"] = r.field_44;
    out["record"] = record;
    version_record v;
    int64_t rc = 0;
    std::string error;
    if (!host::read_version(file_, v, rc, error)) throw py::value_error(error);
    py::dict version;
    version["rc"] = rc;
    uint64_t slots[VERSION_SLOTS];
    std::memcpy(slots, &v, sizeof slots);
    py::list texts;
    for (int i = 0; i < VERSION_SLOTS; ++i) {
      if (i == VERSION_SLOT_BUILD_TIME) {
        texts.append(py::none());
      } else {
        texts.append(module_text(file_, reinterpret_cast<const void*>(slots[i])));
      }
    }
    version["slots"] = texts;
    version["build_time"] = v.build_time;
    out["version"] = version;
    py::dict daxpy;
    daxpy["name"] = platform_daxpy_name();
    daxpy["rounding"] = platform_daxpy_rounding() == DAXPY_FUSED ? "fused (one rounding)" : "two roundings";
    out["daxpy"] = daxpy;
    py::list functions;
    for (const host::function_info& f : catalogue_.functions) {
      py::dict fn;
      fn["name"] = f.name;
      fn["descriptor"] = offset_of(file_, f.descriptor);
      fn["count_24"] = f.count_24;
      fn["count_26"] = f.count_26;
      fn["letter_28"] = f.letter_28;
      fn["field_32"] = f.field_32;
      fn["letter_36"] = f.letter_36;
      fn["entry"] = offset_of(file_, reinterpret_cast<const void*>(f.entry));
      functions.append(fn);
    }
    out["catalogue"] = functions;
    return out;
  }

  // EWMAARL(delta, lambda, k) through the catalogue, one call a row, each on
  // a fresh frame under the module control state (call_function): the
  // result's bits, the return code, the argument the module flagged and a
  // fault's code (0 without one; rc is then -1 and the value NaN).
  py::tuple ewmaarl(const double_array& delta, const double_array& lambda, const double_array& k, int threads) const {
    const py::ssize_t n = delta.ndim() == 1 ? delta.shape(0) : -1;
    const double* d = values_of(delta, n, "delta");
    const double* l = values_of(lambda, n, "lambda");
    const double* w = values_of(k, n, "k");
    py::array_t<double> value(n);
    py::array_t<int64_t> rc(n);
    py::array_t<int32_t> flagged(n);
    py::array_t<uint32_t> fault(n);
    double* v = value.mutable_data();
    int64_t* r = rc.mutable_data();
    int32_t* fl = flagged.mutable_data();
    uint32_t* fc = fault.mutable_data();
    const catalogue_function entry = entry_;
    struct none {};
    call_control control;
    for_each_element<none>(n, threads, 256, false, control, [&](none&, int64_t i) {
      const double args[3] = {d[i], l[i], w[i]};
      const host::call_outcome o = host::call_function(entry, args, 3);
      v[i] = o.faulted ? NOT_A_NUMBER : o.result;
      r[i] = o.faulted ? -1 : o.rc;
      fl[i] = o.flagged_slot;
      fc[i] = o.faulted ? o.fault_code : 0;
    });
    return py::make_tuple(value, rc, flagged, fault);
  }

  const std::string& path() const { return file_.path; }

 private:
  host::reference_host host_;
  host::module_file file_;
  host::catalogue_view catalogue_;
  catalogue_function entry_ = nullptr;
};

std::string status_word(int32_t status) {
  if (status == STATUS_FAULT) return "fault";
  return cli::engine_status_word(status);
}

std::string status_text(int32_t status) {
  if (status == STATUS_FAULT) return "a floating-point fault ended the computation";
  return chart_status_text(status);
}

}  // namespace

}  // namespace zbk::python

PYBIND11_MODULE(_core, m) {
  using namespace zbk;
  using namespace zbk::python;
  m.doc() = "The compiled layer of zobekrun: the library's run lengths over arrays of designs.";
  record_guard_disposition();
  m.attr("VERSION") = ZBK_VERSION;
  m.attr("BUILD_COMMIT") = ZBK_BUILD_COMMIT;
  m.attr("MODULE_FILE_NAME") = ZBK_MODULE_FILE_NAME;
  m.attr("STATUS_OK") = ARL_ENGINE_OK;
  m.attr("STATUS_BAD_ARGUMENT") = ARL_ENGINE_BAD_ARGUMENT;
  m.attr("STATUS_FAULT") = STATUS_FAULT;
  m.attr("STATUS_CODES") = py::make_tuple(STATUS_FAULT, ARL_ENGINE_OK, ARL_ENGINE_BAD_ARGUMENT, ARL_ENGINE_BAD_NODES,
                                          ARL_ENGINE_SMALL_WORK, ARL_ENGINE_SINGULAR, ARL_ENGINE_UNUSABLE,
                                          ARL_ENGINE_NOT_CONVERGED, ARL_ENGINE_BELOW_FLOOR, ARL_ENGINE_IMPRECISE,
                                          RL_STOPPED, RL_WORK_LIMIT);
  // The domains, from the headers.
  m.attr("MIN_LAMBDA") = ARL_ENGINE_MIN_LAMBDA;
  m.attr("MAX_K") = ARL_ENGINE_MAX_K;
  m.attr("MAX_SHIFT") = ARL_ENGINE_MAX_SHIFT;
  m.attr("CUSUM_MAX_K") = CUSUM_MAX_K;
  m.attr("CUSUM_MAX_H") = CUSUM_MAX_H;
  m.attr("SHEWHART_MAX_LIMIT") = SHEWHART_MAX_LIMIT;
  m.attr("MIN_EPS") = ACCURATE_ARL_MIN_EPS;
  m.attr("MAX_THREADS") = cli::BATCH_MAX_THREADS;
  m.attr("ACCURATE_DEFAULT_THREADS") = cli::BATCH_ACCURATE_DEFAULT_THREADS;
  m.attr("RC_OK") = RC_OK;
  m.attr("RC_MISSING") = RC_MISSING;
  m.attr("RC_INVALID_ARG") = RC_INVALID_ARG;

  m.def("status_word", &status_word, "The status in the words of the tool's status column.");
  m.def("status_text", &status_text, "The status in a few words, for a message.");
  m.def("arl", &arl_many);
  m.def("rl_distribution", &distribution_many);
  m.def("rl_quantiles", &quantiles_many);
  m.def("design", &design_many);
  m.def("optimal", &optimal_many);
  py::class_<module_host>(m, "ModuleHost")
      .def(py::init<const std::string&>())
      .def("info", &module_host::info)
      .def("ewmaarl", &module_host::ewmaarl)
      .def_property_readonly("path", &module_host::path);
}
