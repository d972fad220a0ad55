#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "host/stop_request.h"

namespace zbk::host {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Set by the handler, read by every thread (the workers of a command look at
// it too): a lock-free atomic, which a signal handler may store.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

void on_stop_request(int sig) {
  int none = 0;
  if (!requested.compare_exchange_strong(none, sig)) {
    // A second request: what the signal does without the handler. The signal
    // is held while its handler runs, so it is taken on return.
    (void)signal(sig, SIG_DFL);
    (void)raise(sig);
  }
}

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : STOP_SIGNALS) sigaddset(&set, sig);
  return set;
}

}  // namespace

void catch_stop_requests() {
  for (const int sig : STOP_SIGNALS) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_stop_request;
    sa.sa_mask = stop_set();
    sa.sa_flags = 0;  // no SA_RESTART: a read waiting for input ends with EINTR
    (void)sigaction(sig, &sa, nullptr);
  }
}

int stop_requested() { return requested.load(); }

const char* stop_request_name(int request) {
  switch (request) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a stop request";
  }
}

void hold_stop_requests() {
  const sigset_t set = stop_set();
  (void)pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void release_stop_requests() {
  const sigset_t set = stop_set();
  (void)pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void end_for_stop_request(int request) {
  (void)signal(request, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, request);
  (void)pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  (void)raise(request);
  // Not reached: the default action ends the process (raise returns only
  // when the signal is somehow ignored; the status then says which it was).
  // cppcheck-suppress unreachableCode
  _exit(128 + request);
}

}  // namespace zbk::host
