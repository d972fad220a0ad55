/*
 * Spreads the runs of queued chunks over worker threads and the calling thread. The queue, the
 * chunks' run counters and the stop flag are shared under one mutex. publish queues a chunk and
 * wakes the workers; work and finish claim runs from the front chunk, and run_one processes a run
 * with the mutex released, then counts it done under it.
 */
#include "host/cli/batch_pool.h"

#include <exception>
#include <new>
#include <system_error>

#include "host/stop_request.h"

namespace zbk::cli {

batch_pool::~batch_pool() { stop(); }

void batch_pool::stop() {
  {
    // Set under the lock, so a worker cannot miss the wake-up between testing the flag and going
    // to sleep.
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : threads_) t.join();
  // Lets stop run again, as the destructor does after a failed start, without joining a thread
  // twice.
  threads_.clear();
}

bool batch_pool::start(int threads, std::string& error) {
  try {
    threads_.reserve(static_cast<size_t>(threads > 1 ? threads - 1 : 0));
    for (int t = 1; t < threads; ++t) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error& e) {
    error = "cannot start " + std::to_string(threads - 1) + " worker threads (" + std::to_string(threads_.size()) +
            " started): " + e.what();
  } catch (const std::bad_alloc&) {
    error = "out of memory starting " + std::to_string(threads - 1) + " worker threads";
  }
  if (error.empty()) return true;
  stop();
  return false;
}

size_t batch_pool::claim_front() {
  batch_chunk& c = *queue_[0];
  const size_t run = c.claimed++;
  // The last claim takes the chunk off the queue, though its runs may still be under way.
  if (c.claimed == c.runs) {
    for (size_t i = 1; i < queued_; ++i) queue_[i - 1] = queue_[i];
    --queued_;
  }
  return run;
}

void batch_pool::run_one(batch_chunk& c, size_t run, batch_scratch& scratch) {
  bool ok = true;
  try {
    process_run(settings_, c, run, scratch);
  } catch (const std::exception&) {  // std::bad_alloc, std::length_error
    ok = false;
  }
  std::lock_guard<std::mutex> hold(lock_);
  if (!ok) c.failed = true;
  if (++c.done == c.runs) run_done_.notify_all();
}

void batch_pool::work() {
  batch_scratch scratch;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_ready_.wait(hold, [this] { return stopping_ || queued_ > 0; });
    if (stopping_) return;
    // Taken before the claim, which may move the next chunk into slot 0.
    batch_chunk& c = *queue_[0];
    const size_t run = claim_front();
    hold.unlock();
    run_one(c, run, scratch);
    hold.lock();
  }
}

void batch_pool::publish(batch_chunk& c) {
  const size_t runs = (c.size() + BATCH_RUN_LINES - 1) / BATCH_RUN_LINES;
  c.results.resize(c.size());
  if (c.run_out.size() < runs) c.run_out.resize(runs);
  {
    std::lock_guard<std::mutex> hold(lock_);
    c.runs = runs;
    c.claimed = 0;
    c.done = 0;
    c.failed = false;
    queue_[queued_++] = &c;
  }
  work_ready_.notify_all();
}

void batch_pool::drop_queued() {
  // Lowering runs to claimed lets the wait in finish end: with 4 of 10 runs claimed, it waits for
  // 4.
  for (size_t i = 0; i < queued_; ++i) queue_[i]->runs = queue_[i]->claimed;
  queued_ = 0;
}

int batch_pool::finish(batch_chunk& c) {
  std::unique_lock<std::mutex> hold(lock_);
  int request = host::stop_requested();
  while (request == 0 && queued_ > 0 && queue_[0] == &c) {
    const size_t run = claim_front();
    hold.unlock();
    run_one(c, run, own_);
    hold.lock();
    request = host::stop_requested();
  }
  if (request != 0) drop_queued();
  run_done_.wait(hold, [&c] { return c.done == c.runs; });
  // A run cut short by a request (process_run) leaves the chunk incomplete.
  return request != 0 ? request : host::stop_requested();
}

}  // namespace zbk::cli
