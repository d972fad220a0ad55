// EWMAARL keeps all its working data on the stack: no call reaches the heap.
// This test program counts every allocation made while a call runs. In an
// ordinary build it replaces the C allocation functions and the global
// operator new with counting versions (glibc's own allocator underneath, so
// the file builds on Linux only). Under AddressSanitizer or ThreadSanitizer
// the sanitizer owns malloc and operator new and a replacement would bypass
// it, so the count comes from the sanitizer's allocation hook instead, which
// sees the same allocations.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "charts/arl_engine.h"
#include "charts/arl_engine_solvers.h"
#include "charts/run_length.h"
#include "module/ewma_arl_function.h"
#include "support/call_frame.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZBK_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZBK_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

inline void note() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(ZBK_SANITIZER_ALLOCATOR)

// The sanitizers' allocator interface (compiler-rt's
// sanitizer/allocator_interface.h, which GCC does not install).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {

void on_allocate(const volatile void*, size_t) { note(); }
void on_free(const volatile void*) {}

// Installed before any test runs; the hook is called for malloc, calloc,
// realloc, the aligned forms and operator new alike.
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_allocate, on_free);

}  // namespace

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

extern "C" {
void* malloc(size_t size) {
  note();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  note();
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  note();
  return __libc_realloc(p, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  note();
  return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
  note();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  note();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}

void* operator new(size_t size) {
  note();
  void* p = __libc_malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

#endif

namespace zbk {
namespace {

int allocations_during(void (*fn)()) {
  allocations = 0;
  counting = true;
  fn();
  counting = false;
  return allocations.load();
}

TEST(EwmaArlHeap, CountingSeesAllocations) {
#if defined(ZBK_SANITIZER_ALLOCATOR)
  ASSERT_NE(hooks_installed, 0) << "the sanitizer refused the allocation hook";
#endif
  // The counter works: one allocation through each route is seen.
  static void* (*volatile allocate)(size_t) = &malloc;
  EXPECT_EQ(allocations_during([] { std::free(allocate(24)); }), 1);
  static int* volatile sink;
  EXPECT_EQ(allocations_during([] {
              sink = new int(3);
              delete sink;
            }),
            1);
}

TEST(EwmaArlHeap, ACallMakesNoHeapAllocation) {
  static const double designs[][3] = {
      {0.0, 0.1, 2.81},  // integral equation
      {1.0, 1.0, 3.0},   // Shewhart
      {-1.0, 0.5, 3.0},  // invalid argument
      {0.0, 0.1, 5.0},   // too coarse
  };
  for (const auto& d : designs) {
    static test::patterned_frame* frame;
    test::patterned_frame f(as_bits(d[0]), as_bits(d[1]), as_bits(d[2]));
    frame = &f;
    static double result;
    EXPECT_EQ(allocations_during([] { ewma_arl(frame->frame(), &result); }), 0)
        << "(" << d[0] << ", " << d[1] << ", " << d[2] << ")";
  }
}

constexpr int64_t accurate_arl_work_doubles_for_test = 3 * 240 * 240 + 13 * 240;

TEST(EwmaArlHeap, TheEngineWorksInTheCallersStorage) {
  // The n-node engine and its accuracy control, converged and not, Shewhart
  // and refused: no heap allocation.
  static double work[accurate_arl_work_doubles_for_test];
  static accurate_arl_result out;
  static double arl;
  EXPECT_EQ(allocations_during([] {
              accurate_arl(0.0, 0.05, 3.0, 0.5, 1e-10, 0, 240, work, accurate_arl_work_doubles_for_test, &out);
              accurate_arl(0.0, 0.005, 3.5, 0.0, 1e-10, 0, 240, work, accurate_arl_work_doubles_for_test, &out);
              ewma_arl_nodes(1.0, 1.0, 3.0, 0.0, 24, work, accurate_arl_work_doubles_for_test, &arl);
              ewma_arl_nodes(-1.0, 0.5, 3.0, 0.0, 24, work, accurate_arl_work_doubles_for_test, &arl);
            }),
            0);
  EXPECT_EQ(accurate_arl_work_doubles(240), accurate_arl_work_doubles_for_test);
}

TEST(EwmaArlHeap, TheRunLengthLibraryWorksInTheCallersStorage) {
  // Steady state (the stationary iteration), one-sided chart, distribution
  // with its geometric tail, quantiles: no heap allocation.
  static std::vector<double> work(static_cast<size_t>(rl_distribution_work_doubles(0, 500) + 64));
  static double survival[500];
  EXPECT_EQ(allocations_during([] {
              const auto size = static_cast<int64_t>(work.size());
              ewma_chart_options c;
              c.steady_state = true;
              chart_arl_result a;
              chart_arl(1.0, 0.1, 3.0, c, rl_accuracy{}, work.data(), size, &a);
              c.sided = EWMA_UPPER;
              c.barrier = -0.5;
              rl_distribution_result d;
              rl_distribution(0.5, 0.05, 3.0, c, rl_accuracy{}, 500, survival, work.data(), size, &d);
              const double alpha[] = {0.5, 0.99};
              int64_t q[2];
              double margin[2];
              rl_quantile_result qr;
              rl_quantiles(0.0, 0.2, 3.0, ewma_chart_options{}, rl_accuracy{}, alpha, 2, q, margin, work.data(), size,
                           &qr);
            }),
            0);
}

}  // namespace
}  // namespace zbk
