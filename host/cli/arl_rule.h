// One run length for the design commands (design, profile, plot, table),
// under one of two rules:
//   - accurate: the n-node engine to a relative accuracy eps (accurate_call.h);
//     the cell's accuracy is the engine's error estimate and n its nodes;
//   - 24: the host's EWMAARL through the module's catalogue entry; the cell's
//     accuracy is then measured: the relative deviation of the 24-node value
//     from the accurate one (at eps), and n is 24.
// The accurate rule computes the chart it is given (any_chart.h): the
// two-sided zero-state EWMA chart through accurate_arl, any other EWMA chart
// through chart_arl, a CUSUM or Shewhart chart through its family's arl.
// The 24-node rule has the two-sided zero-state EWMA chart alone.
//
// In words for a quality engineer: the 24-node rule is the module's fixed
// rule, fast, and off by up to about 10 % for small lambda; the accurate
// engine grows the n-node rule until its error estimate meets the accuracy
// asked for (1e-10 relative by default). A 24-node value more than
// RULE_24_WARN_DEVIATION off (relative) from the accurate one is flagged on
// standard error wherever it is printed (rule_24_warning).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "host/cli/accurate_call.h"
#include "host/cli/any_chart.h"
#include "host/reference_host.h"

namespace zbk::cli {

enum class arl_rule { ACCURATE, RULE_24 };

// `take` for --rule: "24" or "accurate" (`target` an arl_rule*).
bool take_rule(const char* value, void* target);
inline constexpr const char* RULE_NEEDS = "24 or accurate";

// The relative deviation above which a printed 24-node value is flagged.
inline constexpr double RULE_24_WARN_DEVIATION = 1e-6;

struct arl_cell {
  bool ok = false;       // arl holds a run length
  bool faulted = false;  // a floating-point fault ended the computation
  double arl = 0.0;
  double rel_err = 0.0;  // its accuracy; a NaN when it could not be had
  int32_t n = 0;         // nodes of the rule
  int32_t panels = 0;    // panels of the accurate rule (0 for the 24-node rule)
  std::string why;       // without a run length: what went wrong
  // The output's status column: "ok", an engine status word
  // (engine_status_word), or for the module's return codes "missing: ...",
  // "invalid argument: ...", and "fault: ..." for a floating-point fault.
  std::string status;
  // A measured 24-node value: the accurate value it was measured against
  // (NaN for every other cell).
  double reference = std::numeric_limits<double>::quiet_NaN();
  bool measured() const { return !std::isnan(reference); }
};

// The warning of a measured 24-node value more than RULE_24_WARN_DEVIATION
// off: "zobekrun COMMAND: warning: the 24-node value V (delta D, lambda L,
// k K) is off by R relative; the accurate value is A", with its line end;
// "" for any other cell. `delta` is the shift EWMAARL was given.
std::string rule_24_warning(const char* command, const any_chart& chart, double delta, const arl_cell& c);

class arl_evaluator {
 public:
  // `entry` is EWMAARL of the module (needed for RULE_24 only).
  arl_evaluator(arl_rule rule, double eps, catalogue_function entry) : rule_(rule), eps_(eps), entry_(entry) {}

  // The run length of `chart` at the shift delta. With `measure` false the
  // 24-node rule's accuracy is not measured (rel_err NaN); start_panels is
  // passed to the accurate engine (0: its own start).
  arl_cell evaluate(const any_chart& chart, double delta, bool measure = true, int32_t start_panels = 0);

  // The accurate run length alone, whatever the rule.
  arl_cell accurate(const any_chart& chart, double delta, int32_t start_panels = 0);
  // The same to the relative accuracy eps in place of the evaluator's (a
  // search's early steps, far from its root; counted as an evaluation).
  arl_cell accurate_to(const any_chart& chart, double delta, double eps, int32_t start_panels = 0);

  // The alpha-quantile of the chart's run length in control, accurate rule:
  // the smallest n with P(RL <= n) >= alpha in *quantile, the distance of
  // alpha from the nearer of P(RL <= n - 1) and P(RL <= n) in *margin; the
  // cell's rel_err holds the probabilities' absolute error estimate (arl is
  // unused).
  arl_cell in_control_quantile(const any_chart& chart, double alpha, int64_t* quantile, double* margin,
                               int32_t start_panels = 0);

  arl_rule rule() const { return rule_; }
  double eps() const { return eps_; }
  long long evaluations() const { return evaluations_; }

 private:
  arl_cell rule_24(const any_chart& chart, double delta);
  arl_rule rule_;
  double eps_;
  catalogue_function entry_;
  accurate_work work_;
  long long evaluations_ = 0;
};

}  // namespace zbk::cli
