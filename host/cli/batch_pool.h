// The worker threads of zobekrun batch, started once for the whole input.
//
// The driver publishes chunks (at most two are in flight: one being
// processed while the other is written and refilled) and finishes them in
// order. Workers claim runs of BATCH_RUN_LINES lines from the oldest chunk
// with runs left and move on to the next chunk when it has none; the driver
// thread claims runs of the chunk it finishes too, so `threads` counts it.
// A line's row does not depend on which thread processed it, so the output
// is the same for every number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/cli/batch.h"

namespace zbk::cli {

class batch_pool {
 public:
  explicit batch_pool(const batch_settings& s) : settings_(s) {}
  ~batch_pool();
  batch_pool(const batch_pool&) = delete;
  batch_pool& operator=(const batch_pool&) = delete;

  // Starts threads - 1 workers beside the calling thread. False with a
  // message when a thread cannot be started or its scratch allocated; the
  // workers started are stopped again.
  bool start(int threads, std::string& error);

  // Makes the runs of `c` (at least one line) claimable.
  void publish(batch_chunk& c);

  // Processes runs of `c`, the oldest chunk published, on the calling thread
  // until none is left to claim, then waits for those the workers claimed.
  // Afterwards c.failed says whether a run could not be completed. Returns 0,
  // or the stop request (host/stop_request.h) taken meanwhile: then the runs
  // not yet claimed, of `c` and of the chunks after it, are dropped (the
  // chunks are incomplete and not to be written) and only the runs under way
  // are waited for.
  int finish(batch_chunk& c);

 private:
  static constexpr size_t QUEUE = 4;
  void work();
  void stop();
  // Runs run `run` of `c` on `scratch`; a failure marks the chunk failed.
  void run_one(batch_chunk& c, size_t run, batch_scratch& scratch);
  // The next run of the front chunk; under the lock, with a chunk queued.
  size_t claim_front();
  // Drops the runs not yet claimed of every chunk queued; under the lock.
  void drop_queued();

  const batch_settings& settings_;
  std::mutex lock_;
  std::condition_variable work_ready_, run_done_;
  batch_chunk* queue_[QUEUE] = {};
  size_t queued_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  batch_scratch own_;
};

}  // namespace zbk::cli
