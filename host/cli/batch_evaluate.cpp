// The evaluate stage of zobekrun batch: the designs of a chunk on worker
// threads, each taking the next record not yet taken. Every call runs on a
// fresh frame of its own under the module control state of its own thread,
// so a record's result does not depend on which thread evaluates it.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "host/cli/batch.h"

namespace zbk::cli {

void evaluate_chunk(std::span<batch_record> records, catalogue_function entry, int threads) {
  const size_t n = records.size();
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      batch_record& r = records[i];
      if (!r.malformed) r.out = host::call_function(entry, r.args, 3);
    }
  };
  const size_t helpers = std::min(static_cast<size_t>(threads), n);
  if (helpers <= 1) {
    work();
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(helpers - 1);
  for (size_t t = 1; t < helpers; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace zbk::cli
