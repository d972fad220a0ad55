// The statuses of the engine and the charts in words.

#include "charts/chart.h"
#include "charts/monitor.h"

namespace zbk {

// Maps a status number from the engine, the run-length functions or the monitor to a fixed phrase;
// the string literals last for the whole program, so callers must not free them.
const char* chart_status_text(int32_t status) {
  switch (status) {
    case ARL_ENGINE_OK: return "ok";
    case ARL_ENGINE_BAD_ARGUMENT: return "an argument outside the chart's domain";
    case ARL_ENGINE_BAD_NODES: return "node count out of range";
    case ARL_ENGINE_SMALL_WORK: return "work area too small";
    case ARL_ENGINE_SINGULAR: return "the linear system is singular or grows beyond the double range";
    case ARL_ENGINE_UNUSABLE: return "no usable run length (the run length is beyond the double range)";
    case ARL_ENGINE_NOT_CONVERGED: return "no agreement to the accuracy within the largest rule";
    // The 1e-14 is spelled out here, so it has to change together with ACCURATE_ARL_MIN_EPS.
    case ARL_ENGINE_BELOW_FLOOR: return "the accuracy asked for is finer than the engine's floor of 1e-14";
    case ARL_ENGINE_IMPRECISE: return "the rounding of the solve alone exceeds the accuracy asked for";
    case RL_STOPPED: return "stopped on request";
    case RL_WORK_LIMIT: return "the work limit was reached before an answer";
    // Shares one number space with the engine's 0 to 10: an equal value would be a duplicate case
    // label and not compile.
    case MONITOR_MISSING: return "a missing observation (skipped)";
    // A new status without its own case lands here, so the result is never null.
    default: return "unknown status";
  }
}

}  // namespace zbk
