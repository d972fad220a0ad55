// The format and write stages of zobekrun batch: CSV rows, and writing a
// chunk's rows on standard output and its messages on standard error.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "host/cli/arl_common.h"
#include "host/cli/batch.h"
#include "host/cli/number_text.h"
#include "host/cli/record_output.h"
#include "numeric/bits.h"
#include "platform/fault.h"

namespace zbk::cli {

namespace {

template <class Int>
void append_integer(std::string& out, Int v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// "0x" and the code in 8 upper-case hex digits, as printf's 0x%08X.
void append_code(std::string& out, uint32_t code) {
  static const char hex[] = "0123456789ABCDEF";
  out += "0x";
  for (int shift = 28; shift >= 0; shift -= 4) out += hex[(code >> shift) & 15];
}

}  // namespace

void append_general(std::string& out, double v, int digits) {
  // to_chars with a precision is printf's %.Ng in the C locale, digit for digit.
  char buf[40];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits).ptr);
}

namespace {

// Run lengths with 10 significant digits (17 with --exact), the relative
// errors with 3 (17).
int value_digits(const batch_settings& s) { return s.exact ? 17 : 10; }
int error_digits(const batch_settings& s) { return s.exact ? 17 : 3; }

// A value, or the missing marker for a missing value or when `have` is false.
void append_value(std::string& out, const batch_settings& s, bool have, double v, int digits) {
  if (have && !exponent_all_ones(as_bits(v))) {
    append_general(out, v, digits);
  } else {
    out += s.na;
  }
}

// ",rc,flagged,fault": the code, or "fault" with the fault's code.
void append_codes(std::string& out, bool faulted, int64_t rc, int flagged, uint32_t fault_code) {
  out += ',';
  if (faulted) {
    out += "fault";
  } else {
    append_integer(out, rc);
  }
  out += ',';
  append_integer(out, flagged);
  out += ',';
  if (faulted) append_code(out, fault_code);
}

}  // namespace

void append_row(std::string& out, const batch_settings& s, const batch_design& d, const host::call_outcome& o,
                const batch_accurate& a, const std::vector<std::string_view>& fields) {
  for (size_t i = 0; i < d.count; ++i) {
    out += d.fields[i];
    out += ',';
  }
  const bool accurate_ok = !a.faulted && a.r.status == ARL_ENGINE_OK;
  if (s.mode == batch_mode::ACCURATE) {
    append_value(out, s, accurate_ok, a.r.arl, value_digits(s));
    append_codes(out, a.faulted, a.r.status, 0, a.fault_code);
    // The rule of the value, or the largest tried when none agreed.
    const bool tried = !a.faulted && (accurate_ok || a.r.status == ARL_ENGINE_NOT_CONVERGED);
    out += ',';
    if (tried) {
      append_integer(out, a.r.nodes);
    } else {
      out += s.na;
    }
    out += ',';
    append_value(out, s, tried, a.r.error, error_digits(s));
  } else {
    const bool have = !o.faulted;
    append_value(out, s, have, o.result, value_digits(s));
    append_codes(out, o.faulted, o.rc, o.flagged_slot, o.fault_code);
    if (s.mode == batch_mode::CHECK) {
      out += ',';
      append_value(out, s, accurate_ok, a.r.arl, value_digits(s));
      out += ',';
      // |arl - arl_accurate| / arl_accurate where both are run lengths.
      const bool both = accurate_ok && have && !exponent_all_ones(as_bits(o.result));
      append_value(out, s, both, both ? std::fabs(o.result - a.r.arl) / a.r.arl : 0.0, error_digits(s));
    }
  }
  for (const size_t column : s.layout.kept) {
    out += ',';
    append_escaped(out, fields[column]);
  }
  out += '\n';
}

namespace {

// The kept columns' names appended to `names`, each made unique (see
// output_header).
void add_kept_names(const batch_settings& s, std::vector<std::string>& names) {
  const auto taken = [&names](const std::string& name) {
    for (const std::string& n : names) {
      if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        return true;
      }
    }
    return false;
  };
  for (const std::string& kept : s.layout.kept_names) {
    const std::string name = escaped_text(kept);
    std::string unique = name;
    for (int n = 1; taken(unique); ++n) unique = name + "_" + std::to_string(n);
    names.push_back(std::move(unique));
  }
}

// The names of the output's columns, as output_header says.
std::vector<std::string> output_names(const batch_settings& s) {
  std::vector<std::string> names;
  for (const char* name : argument_names(s.chart.family)) names.emplace_back(name);
  names.insert(names.end(), {"arl", "rc", "flagged", "fault"});
  if (s.mode == batch_mode::CHECK) names.insert(names.end(), {"arl_accurate", "rel_err"});
  if (s.mode == batch_mode::ACCURATE) names.insert(names.end(), {"n", "err"});
  add_kept_names(s, names);
  return names;
}

// The chart's columns of a record, after delta: the module's chart's lambda
// and k; another chart the fields of its JSON (chart_json_fields: the sides,
// the rules, the parameters, the barrier, the head start, the steady state),
// its parameters under the tool's column names (CUSUM reference and h,
// Shewhart limit).
struct batch_column {
  std::string name;
  std::string_view field;  // chart_field's name
  int argument = -1;       // the line's argument it holds (1, 2), or -1: the chart's
};

std::vector<batch_column> batch_columns(const batch_settings& s) {
  const family_traits& t = traits_of(s.chart.family);
  std::vector<std::string_view> fields;
  if (is_module_chart(s.chart)) {
    for (size_t i = 0; i < t.arguments; ++i) fields.emplace_back(t.parameters[i].name);
  } else {
    fields = chart_json_fields(s.chart);
  }
  std::vector<batch_column> columns;
  for (std::string_view f : fields) {
    batch_column c;
    c.field = f;
    c.name = std::string(f);
    for (size_t i = 0; i < t.parameter_count; ++i) {
      if (f != t.parameters[i].name) continue;
      if (i < t.arguments) c.argument = static_cast<int>(i + 1);
      if (s.chart.family == chart_family::CUSUM && f == "k") c.name = "reference";
      if (s.chart.family == chart_family::SHEWHART && f == "c") c.name = "limit";
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

// The column names of the arguments (delta and the chart's), for a status.
std::string argument_column(const batch_settings& s, size_t argument) {
  if (argument == 0) return "delta";
  for (const batch_column& c : batch_columns(s)) {
    if (c.argument == static_cast<int>(argument)) return c.name;
  }
  return "argument";
}

std::string fault_status(uint32_t code) {
  const char* name = fault_name(code);
  if (name != nullptr) return std::string("fault: ") + name;
  std::string text = "fault: ";
  append_code(text, code);
  return text;
}

// "missing: lambda is missing" for the first argument that is a missing
// value (a NaN: an infinity is a number outside the domain), or empty.
std::string missing_argument(const batch_settings& s, const batch_values& v) {
  for (size_t i = 0; i < s.layout.arguments; ++i) {
    if (std::isnan(v.args[i])) return "missing: " + argument_column(s, i) + " is missing";
  }
  return {};
}

bool accurate_ok(const batch_accurate& a) { return !a.faulted && a.r.status == ARL_ENGINE_OK; }

bool module_ok(const host::call_outcome& o) {
  return !o.faulted && o.rc == RC_OK && !exponent_all_ones(as_bits(o.result));
}

// The status of the accurate engine's value, in words.
std::string accurate_status(const batch_settings& s, const batch_values& v) {
  if (v.accurate.faulted) return fault_status(v.accurate.fault_code);
  if (v.accurate.r.status != ARL_ENGINE_OK) {
    std::string missing = missing_argument(s, v);
    if (!missing.empty()) return missing;
  }
  std::string word = engine_status_word(v.accurate.r.status);
  if (v.accurate.r.status != ARL_ENGINE_BAD_ARGUMENT) return word;
  if (is_module_chart(s.chart)) {
    // The argument outside the engine's domain (arl_engine.h), by name.
    const double shift = statistic_shift(v.args[0], s.sampling);
    if (!(shift >= 0.0 && shift <= ARL_ENGINE_MAX_SHIFT)) {
      return word + (s.sampling.subgroup == 1 ? ": delta needs 0 <= delta <= 1024"
                                              : ": delta needs 0 <= delta * sqrt(subgroup) <= 1024");
    }
    if (!(v.args[1] >= ARL_ENGINE_MIN_LAMBDA && v.args[1] <= 1.0)) return word + ": lambda needs 2^-20 <= lambda <= 1";
    if (!(v.args[2] > 0.0 && v.args[2] <= ARL_ENGINE_MAX_K)) return word + ": k needs 0 < k <= 1024";
  }
  const char* domain = s.chart.family == chart_family::EWMA
                           ? "|delta| <= 1024, 2^-20 <= lambda <= 1, 0 < k <= 1024, the head start within the limits"
                           : traits_of(s.chart.family).arl_domain;
  return word + ": the domain is " + domain;
}

// The status of EWMAARL's value, in words, from its return code.
std::string module_status(const batch_settings& s, const batch_values& v) {
  const host::call_outcome& o = v.module;
  if (o.faulted) return fault_status(o.fault_code);
  if (module_ok(o)) return STATUS_OK;
  if (o.rc == RC_INVALID_ARG) return std::string("invalid argument: ") + domain_rule(o.flagged_slot);
  if (o.rc == RC_MISSING || o.rc == RC_OK) {
    std::string missing = missing_argument(s, v);
    return missing.empty() ? "missing: the 24-node rule gives no usable run length" : missing;
  }
  return "unknown return code " + std::to_string(o.rc);
}

// The measured deviation of EWMAARL's value from the accurate one, or a NaN.
double deviation(const batch_values& v) {
  if (!module_ok(v.module) || !accurate_ok(v.accurate)) return std::numeric_limits<double>::quiet_NaN();
  return std::fabs(v.module.result - v.accurate.r.arl) / v.accurate.r.arl;
}

// One line's record, and the kept fields of its line.
void write_record(const batch_settings& s, const batch_values& v, const std::vector<std::string_view>& fields,
                  record_output& out) {
  constexpr double none = std::numeric_limits<double>::quiet_NaN();
  out.number(v.args[0]);
  for (const batch_column& c : batch_columns(s)) {
    if (c.argument > 0) {
      out.number(v.args[c.argument]);
      continue;
    }
    const chart_field_value f = chart_field(s.chart, c.field);
    switch (f.kind) {
      case chart_field_value::WORD: out.text(f.text); break;
      case chart_field_value::FLAG: out.integer(f.flag ? 1 : 0); break;
      case chart_field_value::NUMBER: out.number(std::strtod(f.text.c_str(), nullptr)); break;
      case chart_field_value::NONE: out.missing(); break;
    }
  }
  if (s.sampling.subgroup != 1) out.integer(s.sampling.subgroup);
  const bool rule_24 = s.rule == arl_rule::RULE_24;
  const bool have = rule_24 ? module_ok(v.module) : accurate_ok(v.accurate);
  const double run_length = !have ? none : rule_24 ? v.module.result : v.accurate.r.arl;
  out.number(run_length);
  if (s.sampling.has_time()) out.number(time_to_signal(run_length, s.sampling));
  if (rule_24) {
    out.number(accurate_ok(v.accurate) ? v.accurate.r.arl : none);
    const double d = deviation(v);
    out.number(d);
    if (std::isnan(d)) {
      out.missing();
    } else {
      out.integer(d > BATCH_OFF_LIMIT ? 1 : 0);
    }
    out.integer(24);
    out.text(module_status(s, v));
    if (v.module.faulted) {
      out.missing();
    } else {
      out.integer(v.module.rc);
    }
    out.integer(v.module.flagged_slot);
    if (v.module.faulted) {
      std::string code;
      append_code(code, v.module.fault_code);
      out.text(code);
    } else {
      out.missing();
    }
  } else {
    // The rule of the value, or the largest tried when none agreed.
    const batch_accurate& a = v.accurate;
    const bool tried = !a.faulted && (a.r.status == ARL_ENGINE_OK || a.r.status == ARL_ENGINE_NOT_CONVERGED);
    out.number(tried ? a.r.error : none);
    if (tried) {
      out.integer(a.r.nodes);
    } else {
      out.missing();
    }
    out.text(accurate_status(s, v));
  }
  for (const size_t column : s.layout.kept) out.text(escaped_text(fields[column]));
}

// The warning of a 24-node value off from the accurate one.
std::string off_warning(const batch_settings& s, const batch_values& v, long long number, double d) {
  std::string w = "zobekrun batch: " + s.input_name + ": line " + std::to_string(number) +
                  ": warning: the 24-node value " + significant_text(v.module.result, 10) + " (delta " +
                  significant_text(v.args[0], 10);
  for (const batch_column& c : batch_columns(s)) {
    if (c.argument > 0) w += ", " + c.name + " " + significant_text(v.args[c.argument], 10);
  }
  w += ") is off by " + rel_err_text(d, "") + " relative; the accurate value is " +
       significant_text(v.accurate.r.arl, 10) + "\n";
  return w;
}

}  // namespace

std::vector<output_column> record_columns(const batch_settings& s) {
  std::vector<output_column> columns = {{"delta", column_kind::NUMBER}};
  for (const batch_column& c : batch_columns(s)) {
    const bool words = c.field == "sided" || c.field == "rules";
    const bool flag = c.field == "steady_state";
    columns.push_back({c.name, words ? column_kind::TEXT : flag ? column_kind::INTEGER : column_kind::NUMBER});
  }
  if (s.sampling.subgroup != 1) columns.push_back({"subgroup", column_kind::INTEGER});
  columns.push_back({"arl", column_kind::NUMBER});
  if (s.sampling.has_time()) columns.push_back({"ats", column_kind::NUMBER});
  if (s.rule == arl_rule::RULE_24) {
    columns.insert(columns.end(), {{"accurate", column_kind::NUMBER},
                                   {"rel_err", column_kind::NUMBER},
                                   {"off", column_kind::INTEGER},
                                   {"nodes", column_kind::INTEGER},
                                   {"status", column_kind::TEXT},
                                   {"rc", column_kind::INTEGER},
                                   {"flagged", column_kind::INTEGER},
                                   {"fault", column_kind::TEXT}});
  } else {
    columns.insert(columns.end(),
                   {{"rel_err", column_kind::NUMBER}, {"nodes", column_kind::INTEGER}, {"status", column_kind::TEXT}});
  }
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const output_column& c : columns) names.push_back(c.name);
  const size_t fixed = names.size();
  add_kept_names(s, names);
  for (size_t i = fixed; i < names.size(); ++i) columns.push_back({names[i], column_kind::TEXT});
  return columns;
}

std::string output_header(const batch_settings& s) {
  std::string h;
  for (const std::string& name : output_names(s)) {
    if (!h.empty()) h += ',';
    h += name;
  }
  h += '\n';
  return h;
}

void write_chunk(const batch_settings& s, const batch_chunk& c, bool strict, record_output* records,
                 progress_line& shown, batch_run& run) {
  std::vector<std::string_view> fields;
  // Rows that follow each other in one run's output go out in one write.
  const std::string* pending = nullptr;
  size_t begin = 0, end = 0;
  const auto flush_rows = [&] {
    if (pending != nullptr && end > begin) std::fwrite(pending->data() + begin, 1, end - begin, stdout);
    pending = nullptr;
  };
  for (size_t i = 0; i < c.size() && !run.stop; ++i) {
    const batch_result& r = c.results[i];
    const std::string& out = c.run_out[i / BATCH_RUN_LINES];
    ++run.lines;
    if (!r.message && records != nullptr) {
      const batch_line& l = c.lines[i];
      split_fields(std::string_view(c.text).substr(l.begin, l.size), fields);
      write_record(s, r.values, fields, *records);
      if (s.rule != arl_rule::RULE_24) continue;
      const double d = deviation(r.values);
      if (std::isnan(d)) continue;
      ++run.measured;
      if (!(d > BATCH_OFF_LIMIT)) continue;
      if (++run.off > BATCH_WARNING_LIMIT || s.quiet) continue;
      std::fflush(stdout);
      shown.clear();
      const std::string w = off_warning(s, r.values, c.first_number + static_cast<long long>(i), d);
      std::fwrite(w.data(), 1, w.size(), stderr);
      continue;
    }
    if (!r.message) {
      if (pending != &out || r.begin != end) {
        flush_rows();
        pending = &out;
        begin = r.begin;
      }
      end = r.end;
      continue;
    }
    // Keep the order of output and messages for a reader of both streams.
    flush_rows();
    std::fflush(stdout);
    shown.clear();
    std::fwrite(out.data() + r.begin, 1, r.end - r.begin, stderr);
    ++run.malformed;
    if (strict) run.stop = true;
  }
  flush_rows();
}

}  // namespace zbk::cli
