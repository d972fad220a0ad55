/*
 * Turns a column of measurements into the points of a control chart. The whole input is first
 * parsed into a list of observations, one for each data line, and only then are points formed:
 * single values, runs of one group name, or blocks of a fixed size. Missing observations stay in
 * that list as NaN, so they keep their place in the numbering and in the blocks. On failure `why`
 * is set and the result may be partly filled.
 */
#include "host/cli/monitor_input.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "host/cli/design_options.h"
#include "host/cli/line_reader.h"
#include "host/cli/number_text.h"
#include "host/system_io.h"

namespace zbk::cli {

namespace {

constexpr size_t LINE_LIMIT = 1 << 20;
// NaN compares unequal even to itself, so a missing value has to be tested with std::isnan, not
// with ==.
constexpr double MISSING = std::numeric_limits<double>::quiet_NaN();

// The fields of a CSV line: split at commas outside quotes, a quoted field
// unquoted ("" a quote).
std::vector<std::string> split_fields(const std::string& line) {
  // Starting with one empty field keeps back() valid and makes an empty line one empty field. As
  // an example of the quoting, "x, ""y""",2 gives the two fields x, "y" and 2. An unclosed quote
  // ends with the line.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

bool missing_field(std::string_view f) {
  f = trim_blanks(f);
  if (f.empty()) return true;
  for (const char* word : {"na", "n/a", "nan", "null"}) {
    if (equals_ignoring_case(f, word)) return true;
  }
  if (f[0] != '.') return false;
  if (f.size() == 1) return true;
  const char c = f[1];
  // A point and one letter, underscore or hyphen, such as .A, is a missing value; .5 is not and
  // goes on to read_decimal.
  return f.size() == 2 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-');
}

// A field as a number, a missing value (NaN), or false for neither.
bool field_value(std::string_view f, double& x) {
  if (missing_field(f)) {
    x = MISSING;
    return true;
  }
  return read_decimal(f, x);
}

// One observation as read: its value (NaN: missing) and its line.
struct observation {
  double x;
  int64_t line;
  std::string group;
};

// The header's columns: where the observations and the groups are; false
// with `why` for a column not there, or several without --column.
bool read_header(const monitor_input_options& o, const std::vector<std::string>& fields, const std::string& input,
                 size_t& value_at, size_t& group_at, std::string& why) {
  // With duplicate column names the first match wins. Blanks are trimmed from the header's names,
  // not from the wanted one.
  const auto find = [&](const char* wanted, size_t& at) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (trim_blanks(fields[i]) == wanted) {
        at = i;
        return true;
      }
    }
    return false;
  };
  std::string names;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) names += ", ";
    names += escaped_text(trim_blanks(fields[i]));
  }
  if (o.column != nullptr) {
    if (!find(o.column, value_at)) {
      why = "no column '" + escaped_text(o.column) + "' in " + input + " (its columns: " + names + ")";
      return false;
    }
  } else if (fields.size() == 1) {
    value_at = 0;
  } else {
    why = input + " has the columns " + names + ": name the one to monitor with --column NAME";
    return false;
  }
  if (o.group != nullptr && !find(o.group, group_at)) {
    why = "no column '" + escaped_text(o.group) + "' in " + input + " for --group (its columns: " + names + ")";
    return false;
  }
  return true;
}

bool read_observations(const monitor_input_options& o, monitor_data& d, std::vector<observation>& obs,
                       std::string& why) {
  FILE* in = stdin;
  const bool from_file = o.path != nullptr && std::strcmp(o.path, "-") != 0;
  const std::string name = from_file ? escaped_text(o.path) : "standard input";
  if (from_file) {
    in = host::open_file(o.path, "rb");
    if (in == nullptr) {
      why = "cannot open " + name + ": " + std::strerror(errno);
      return false;
    }
  }
  line_reader reader(in, LINE_LIMIT);
  std::string line;
  bool too_long = false;
  int64_t number = 0;
  bool header_seen = false;
  size_t value_at = 0, group_at = 0;
  // Errors inside the loop clear `ok` and leave by break rather than return, so that an opened
  // file is still closed at the end.
  bool ok = true;
  while (ok && reader.next(line, too_long)) {
    ++number;
    if (too_long) {
      why =
          "line " + std::to_string(number) + " of " + name + " is longer than " + std::to_string(LINE_LIMIT) + " bytes";
      ok = false;
      break;
    }
    std::vector<std::string> fields = split_fields(line);
    if (!header_seen) {
      // Set whether or not the line proves to be a header, so only the first line is ever tried as
      // one.
      header_seen = true;
      double x = 0.0;
      const bool needs_header = o.column != nullptr || o.group != nullptr;
      // An empty first line also counts as data here, since a blank field is a missing value. The
      // x read is only a probe: the line falls through and is parsed again below.
      if (!needs_header && fields.size() == 1 && field_value(fields[0], x)) {
        // No header: one number a line, this the first.
      } else {
        if (!read_header(o, fields, name, value_at, group_at, why)) {
          ok = false;
          break;
        }
        d.column = std::string(trim_blanks(fields[value_at]));
        continue;
      }
    }
    // The value starts as missing, so a line too short to reach the value column counts as a
    // missing observation, not as an error.
    observation ob{MISSING, number, {}};
    if (value_at < fields.size() && !field_value(fields[value_at], ob.x)) {
      why = "line " + std::to_string(number) + ": '" + escaped_text(trim_blanks(fields[value_at])) + "'" +
            (d.column.empty() ? "" : " in column " + escaped_text(d.column)) + " is not a number";
      ok = false;
      break;
    }
    if (o.group != nullptr) {
      // Unlike a value, a group may not be missing: a blank or absent field ends the read.
      if (group_at >= fields.size() || trim_blanks(fields[group_at]).empty()) {
        why = "line " + std::to_string(number) + " has no group in column " + escaped_text(o.group);
        ok = false;
        break;
      }
      ob.group = std::string(trim_blanks(fields[group_at]));
    }
    if (std::isnan(ob.x)) d.missing.push_back(number);
    obs.push_back(std::move(ob));
  }
  if (ok && reader.failed()) {
    why = "cannot read " + name + ": " + std::strerror(reader.failure() != 0 ? reader.failure() : EIO);
    ok = false;
  }
  if (from_file) (void)std::fclose(in);
  return ok;
}

// A group of observations obs[from .. from + size) as one point, or left out
// when one of them is missing.
void add_group(const std::vector<observation>& obs, size_t from, int32_t size, int64_t number, monitor_data& d) {
  double sum = 0.0;
  for (int32_t j = 0; j < size; ++j) {
    if (std::isnan(obs[from + j].x)) {
      ++d.dropped_groups;
      return;
    }
    sum += obs[from + j].x;
  }
  // Nothing is stored until the whole group is known to be complete, so d.raw gains exactly `size`
  // values for each mean in d.values.
  for (int32_t j = 0; j < size; ++j) d.raw.push_back(obs[from + j].x);
  d.values.push_back(sum / static_cast<double>(size));
  // The number counts dropped groups too: if the second of three is dropped, the index holds 1 and
  // 3.
  d.index.push_back(number);
}

}  // namespace

bool read_monitor_data(const monitor_input_options& o, monitor_data& d, std::string& why) {
  d = monitor_data{};
  std::vector<observation> obs;
  if (!read_observations(o, d, obs, why)) return false;
  if (o.group != nullptr) {
    int64_t number = 0;
    for (size_t from = 0; from < obs.size();) {
      // Only neighbouring lines form a group: the names A A B B A A make three groups, not two.
      size_t to = from;
      while (to < obs.size() && obs[to].group == obs[from].group) ++to;
      const auto size = static_cast<int32_t>(to - from);
      // The first group fixes the size that the later ones are held to, even if it is then dropped
      // for a missing value.
      if (number == 0) {
        d.size = size;
        if (size < 2) {
          why = "group '" + escaped_text(obs[from].group) + "' (line " + std::to_string(obs[from].line) +
                ") has one observation: a subgroup needs at least two";
          return false;
        }
      } else if (size != d.size) {
        why = "group '" + escaped_text(obs[from].group) + "' (line " + std::to_string(obs[from].line) + ") has " +
              std::to_string(size) + " observations, the first group " + std::to_string(d.size) +
              ": every subgroup needs the same size";
        return false;
      }
      add_group(obs, from, size, ++number, d);
      from = to;
    }
    return true;
  }
  d.size = o.subgroup;
  if (d.size <= 1) {
    d.size = 1;
    for (const observation& ob : obs) {
      if (std::isnan(ob.x)) continue;
      d.values.push_back(ob.x);
      // The position in obs, counted from 1 with missing values included: 5, NA, 7 gives the
      // indices 1 and 3.
      d.index.push_back(static_cast<int64_t>(&ob - obs.data()) + 1);
    }
    return true;
  }
  // Only full blocks become points: 23 observations in subgroups of 5 give 4 blocks and 3 left
  // over.
  const size_t whole = obs.size() / static_cast<size_t>(d.size);
  for (size_t g = 0; g < whole; ++g) add_group(obs, g * d.size, d.size, static_cast<int64_t>(g) + 1, d);
  d.left_over = static_cast<int64_t>(obs.size() - whole * static_cast<size_t>(d.size));
  return true;
}

}  // namespace zbk::cli
