// The process stage of zobekrun batch: each line of a run parsed, evaluated
// and formatted by the worker that claimed the run. Every call runs on a
// fresh frame of its own under the module control state of its own thread,
// so a line's row does not depend on which thread processed it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "host/cli/accurate_call.h"
#include "host/cli/batch.h"
#include "host/stop_request.h"

namespace zbk::cli {

namespace {

// accurate_arl on `work` with rules of up to max_nodes nodes, under the
// host's fault guard as a call of the module runs: the engine refuses with a
// status what could fault, and a fault that came all the same is caught and
// reported in its row.
batch_accurate guarded_accurate(const batch_settings& s, const batch_design& d, int32_t max_nodes,
                                std::vector<double>& work) {
  const auto doubles = static_cast<size_t>(accurate_arl_work_doubles(max_nodes));
  if (work.size() < doubles) work.resize(doubles);
  batch_accurate a;
  double* area = work.data();
  const auto size = static_cast<int64_t>(work.size());
  const host::guarded_outcome g = host::run_guarded_fn(
      [&] { accurate_arl(d.args[0], d.args[1], d.args[2], 0.0, s.accuracy, 0, max_nodes, area, size, &a.r); });
  a.faulted = g.faulted;
  a.fault_code = g.code;
  return a;
}

// The family's arl of a chart other than the module's at the line's
// parameters, under the guard, on the worker's work area.
batch_accurate guarded_family(const batch_settings& s, const batch_design& d, std::vector<double>& work) {
  any_chart c = s.chart;
  set_arguments(c, d.args + 1);
  const accurate_outcome o = guarded_chart_arl(c, d.args[0], s.accuracy, 0, work);
  batch_accurate a;
  a.faulted = o.faulted;
  a.fault_code = o.fault_code;
  a.r = o.result;
  return a;
}

}  // namespace

batch_accurate batch_accurate_value(const batch_settings& s, const batch_design& d, batch_scratch& scratch) {
  if (!is_module_chart(s.chart)) {
    // A missing value is outside every chart's domain, as the module's chart
    // reports it (status 1), without a call.
    for (size_t i = 0; i < d.count; ++i) {
      if (!std::isfinite(d.args[i])) {
        batch_accurate missing;
        missing.r.status = ARL_ENGINE_BAD_ARGUMENT;
        return missing;
      }
    }
    return guarded_family(s, d, scratch.work);
  }
  // The rules tried with a smaller largest rule are the same as with the
  // default one as long as neither is reached (the panels double from the
  // same start), so a value found on fewer than BATCH_FIRST_MAX_NODES nodes
  // is the default's value, and an argument outside the domain is refused
  // the same way; anything else is computed again with the default largest
  // rule. A worker thus holds the large work area only once a design has
  // needed it.
  const batch_accurate first = guarded_accurate(s, d, BATCH_FIRST_MAX_NODES, scratch.work);
  const bool settled = !first.faulted && ((first.r.status == ARL_ENGINE_OK && first.r.nodes < BATCH_FIRST_MAX_NODES) ||
                                          first.r.status == ARL_ENGINE_BAD_ARGUMENT);
  if (settled) return first;
  return guarded_accurate(s, d, ACCURATE_ARL_MAX_NODES, scratch.work);
}

bool process_line(const batch_settings& s, std::string_view text, bool too_long, long long number,
                  batch_scratch& scratch, std::string& out, batch_values& values) {
  batch_design d;
  if (!parse_design(s, text, too_long, scratch, d)) {
    char digits[24];
    const char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out += "zobekrun batch: ";
    out += s.input_name;
    out += ": line ";
    out.append(digits, static_cast<size_t>(end - digits));
    out += ": ";
    out += scratch.error;
    out += '\n';
    return true;
  }
  if (!s.exact) {
    // The record is formatted by the writer; the chart sees the shift of
    // its plotted statistic.
    std::copy(std::begin(d.args), std::end(d.args), std::begin(values.args));
    d.args[0] = statistic_shift(d.args[0], s.sampling);
    values.module = host::call_outcome{};
    if (s.rule == arl_rule::RULE_24) values.module = host::call_function(s.entry, d.args, 3);
    values.accurate = batch_accurate_value(s, d, scratch);
    return false;
  }
  host::call_outcome o;
  if (s.mode != batch_mode::ACCURATE) o = host::call_function(s.entry, d.args, 3);
  batch_accurate a;
  if (s.mode != batch_mode::PLAIN) a = batch_accurate_value(s, d, scratch);
  append_row(out, s, d, o, a, scratch.fields);
  return false;
}

void process_run(const batch_settings& s, batch_chunk& c, size_t run, batch_scratch& scratch) {
  std::string& out = c.run_out[run];
  out.clear();
  const size_t first = run * BATCH_RUN_LINES;
  const size_t last = std::min(first + BATCH_RUN_LINES, c.size());
  for (size_t i = first; i < last; ++i) {
    // After a stop request the chunk is dropped (batch_pool::finish): the
    // rest of the run is not worth computing.
    if (host::stop_requested() != 0) return;
    const batch_line& l = c.lines[i];
    batch_result& r = c.results[i];
    r.begin = out.size();
    r.message = process_line(s, std::string_view(c.text).substr(l.begin, l.size), l.too_long,
                             c.first_number + static_cast<long long>(i), scratch, out, r.values);
    r.end = out.size();
  }
}

}  // namespace zbk::cli
