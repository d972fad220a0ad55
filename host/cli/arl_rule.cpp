/*
 * Computes run lengths by one of two rules and packs each result, refusal or fault into an
 * arl_cell. evaluate chooses by rule_: the accurate engine takes any chart, while the 24-node rule
 * calls the module's EWMAARL and takes only the chart that function computes. When asked to
 * measure, it runs the accurate engine as well and records the deviation, which rule_24_warning
 * turns into a message. The engine calls share the buffers in work_, and evaluations_ counts
 * engine and module calls alike.
 */
#include "host/cli/arl_rule.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/cli/arl_common.h"
#include "host/cli/record_output.h"
#include "numeric/bits.h"
#include "platform/fault.h"

namespace zbk::cli {

namespace {

// Marks a relative error that is not known, as distinct from an error of zero.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

std::string fault_words(uint32_t code) {
  const char* name = fault_name(code);
  char text[96];
  std::snprintf(text, sizeof text, "fault 0x%08" PRIX32 " (%s)", code, name != nullptr ? name : "unknown fault");
  return text;
}

// The cell of an accurate outcome.
arl_cell accurate_cell(const accurate_outcome& o) {
  arl_cell c;
  // The fault is tested first, so nothing is read from the result of a call that did not finish.
  if (o.faulted) {
    c.faulted = true;
    c.why = fault_words(o.fault_code);
    c.status = "fault: " + c.why;
    c.rel_err = NOT_A_NUMBER;
    return c;
  }
  // Nodes and panels are filled in before the status test, so a refused computation still shows
  // how far it went.
  c.n = o.result.nodes;
  c.panels = o.result.panels;
  c.status = engine_status_word(o.result.status);
  if (o.result.status != ARL_ENGINE_OK) {
    c.why = std::string("accurate engine: ") + chart_status_text(o.result.status);
    c.rel_err = NOT_A_NUMBER;
    return c;
  }
  c.ok = true;
  c.arl = o.result.arl;
  c.rel_err = o.result.error;
  return c;
}

}  // namespace

bool take_rule(const char* value, void* target) {
  if (std::strcmp(value, "24") == 0) {
    *static_cast<arl_rule*>(target) = arl_rule::RULE_24;
    return true;
  }
  if (std::strcmp(value, "accurate") == 0) {
    *static_cast<arl_rule*>(target) = arl_rule::ACCURATE;
    return true;
  }
  // On any other word the target keeps its value.
  return false;
}

arl_cell arl_evaluator::accurate(const any_chart& chart, double delta, int32_t start_panels) {
  return accurate_to(chart, delta, eps_, start_panels);
}

arl_cell arl_evaluator::accurate_to(const any_chart& chart, double delta, double eps, int32_t start_panels) {
  // Counted before the call, so failed evaluations count too.
  ++evaluations_;
  // The module's chart by accurate_arl, the value EWMAARL is held to; any
  // other by its family's arl.
  if (is_module_chart(chart)) {
    // Both branches end in the same kind of outcome, so accurate_cell treats them alike.
    return accurate_cell(guarded_accurate_arl(delta, chart.ewma.lambda, chart.ewma.k, eps, start_panels, work_));
  }
  return accurate_cell(guarded_chart_arl(chart, delta, eps, start_panels, work_.chart));
}

arl_cell arl_evaluator::in_control_quantile(const any_chart& chart, double alpha, int64_t* quantile, double* margin,
                                            int32_t start_panels) {
  ++evaluations_;
  // quantile and margin are written whatever the outcome; the caller must look at the returned
  // cell's ok before using them.
  const quantile_outcome q = guarded_chart_quantile(chart, alpha, eps_, start_panels, work_.quantile);
  *quantile = q.quantile;
  *margin = q.margin;
  return accurate_cell(q.outcome);
}

// Only lambda and k are passed on, so a side, head start or steady state would be silently
// dropped; evaluate therefore checks is_module_chart before coming here.
arl_cell arl_evaluator::rule_24(const any_chart& chart, double delta) {
  ++evaluations_;
  arl_cell c;
  c.n = 24;
  c.rel_err = NOT_A_NUMBER;
  const double args[3] = {delta, chart.ewma.lambda, chart.ewma.k};
  const host::call_outcome out = host::call_function(entry_, args, 3);
  if (out.faulted) {
    c.faulted = true;
    c.why = "EWMAARL: " + fault_words(out.fault_code);
    c.status = "fault: " + fault_words(out.fault_code);
    return c;
  }
  // A return code of RC_OK is not enough: a result with all exponent bits set is an infinity or
  // NaN pattern, which stands for a missing value, and must not pass as a run length.
  if (out.rc != RC_OK || exponent_all_ones(as_bits(out.result))) {
    const char* name = rc_name(out.rc);
    c.why = std::string("EWMAARL: ") + (name != nullptr ? name : "unknown return code") +
            (out.rc == RC_MISSING ? " (the 24-node rule gives no usable run length)" : "");
    if (out.rc == RC_INVALID_ARG) {
      c.status = "invalid argument: EWMAARL refused an argument";
    } else if (out.rc == RC_OK || out.rc == RC_MISSING) {
      c.status = "missing: the 24-node rule gives no usable run length";
    } else {
      c.status = std::string("missing: EWMAARL returned ") + (name != nullptr ? name : "an unknown return code");
    }
    return c;
  }
  c.ok = true;
  c.status = STATUS_OK;
  c.arl = out.result;
  return c;
}

arl_cell arl_evaluator::evaluate(const any_chart& chart, double delta, bool measure, int32_t start_panels) {
  if (rule_ == arl_rule::ACCURATE) return accurate(chart, delta, start_panels);
  // Returns before any call, so this refusal does not raise evaluations_.
  if (!is_module_chart(chart)) {
    arl_cell none;
    none.rel_err = NOT_A_NUMBER;
    none.why = "the 24-node rule computes the two-sided zero-state EWMA chart alone";
    none.status = "invalid argument: " + none.why;
    return none;
  }
  arl_cell c = rule_24(chart, delta);
  if (c.ok && measure) {
    // Measuring costs a second evaluation. If the reference fails, the 24-node value remains ok
    // and merely keeps its NaN error.
    const arl_cell ref = accurate(chart, delta, start_panels);
    if (ref.ok) {
      // Relative to the accurate value: 365 against 370 gives 5 / 370, about 0.0135.
      c.rel_err = std::fabs(c.arl - ref.arl) / ref.arl;
      c.reference = ref.arl;
    }
  }
  return c;
}

std::string rule_24_warning(const char* command, const any_chart& chart, double delta, const arl_cell& c) {
  // Written as a negated comparison so that a NaN error gives no warning; an error exactly at the
  // threshold gives none either.
  if (!c.ok || !c.measured() || !(c.rel_err > RULE_24_WARN_DEVIATION)) return "";
  char text[320];
  // The temporary strings behind c_str() live until this full call ends, so the pointers hold
  // while the text is formatted.
  std::snprintf(text, sizeof text,
                "zobekrun %s: warning: the 24-node value %s (delta %.10g, lambda %.10g, k %.10g) is off by %.2e "
                "relative; the accurate value is %s\n",
                command, run_length_text(c.arl, false).c_str(), delta, chart.ewma.lambda, chart.ewma.k, c.rel_err,
                run_length_text(c.reference, false).c_str());
  return text;
}

}  // namespace zbk::cli
