// The read stage of zobekrun batch: the header, the lines of a chunk, and a
// line split and parsed into a design.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "host/cli/any_chart.h"
#include "host/cli/arl_common.h"
#include "host/cli/batch.h"
#include "host/cli/number_text.h"
#include "host/stop_request.h"
#include "numeric/bits.h"

namespace zbk::cli {

// Splits at every comma, with no quoting, and trims each piece. The views point into `text`, which
// must outlive them. There is always at least one field: empty text gives one empty field, and "a,
// b," gives "a", "b" and "".
void split_fields(std::string_view text, std::vector<std::string_view>& fields) {
  fields.clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const size_t end = comma == std::string_view::npos ? text.size() : comma;
    fields.push_back(trim_blanks(text.substr(start, end - start)));
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

namespace {

// A family's header names: the argument (EWMA: 0 delta, 1 lambda, 2 k) each
// stands for, and the names of the arguments for the messages, from the
// family's parameters (any_chart.h).
struct role_name {
  const char* name;
  int role;
};

struct family_names {
  std::vector<role_name> names;
  const char* listed;                  // "delta, shift, mu, lambda, lam, k, L, c"
  std::vector<std::string> roles;      // "delta (named delta, shift or mu)", ...
  std::vector<const char*> arguments;  // "delta", "lambda", "k"
};

family_names names_of(chart_family f) {
  const family_traits& t = traits_of(f);
  family_names n;
  n.names = {{"delta", 0}, {"shift", 0}, {"mu", 0}};
  n.listed = t.header_listed;
  n.roles = {"delta (named delta, shift or mu)"};
  n.arguments = argument_names(f);
  // The family's own count leaves delta out, so parameter i becomes role i + 1; the count in
  // batch_layout includes delta.
  for (size_t i = 0; i < t.arguments; ++i) {
    const family_parameter& p = t.parameters[i];
    for (const char* name : p.header_names) {
      if (name != nullptr) n.names.push_back({name, static_cast<int>(i + 1)});
    }
    n.roles.emplace_back(p.header_role);
  }
  return n;
}

// "3 fields delta,lambda,k": what a line without a header holds.
std::string line_fields(const batch_layout& l) {
  const std::vector<const char*> names = argument_names(l.family);
  std::string listed;
  for (size_t i = 0; i < l.arguments; ++i) {
    // Arguments fixed by an option take no column: with lambda constant, an EWMA line holds "2
    // fields delta,k".
    if (l.constant[i]) continue;
    if (!listed.empty()) listed += ',';
    listed += names[i];
  }
  return std::to_string(l.columns) + (l.columns == 1 ? " field " : " fields ") + listed;
}

// The argument a header name stands for, or -1.
int role_of(const family_names& f, std::string_view name) {
  for (const role_name& n : f.names) {
    if (equals_ignoring_case(name, n.name)) return n.role;
  }
  return -1;
}

std::string column_text(size_t column, std::string_view name) {
  return "column " + std::to_string(column + 1) + " '" + escaped_text(name) + "'";
}

}  // namespace

// The option that fixes an argument for the whole input, or null where there is none: delta in
// either table, and every argument of a Shewhart chart.
const char* constant_option(chart_family f, size_t argument) {
  static const char* const ewma[3] = {nullptr, "--lambda", "--k"};
  static const char* const cusum[3] = {nullptr, "--reference", "--interval"};
  if (argument >= 3 || f == chart_family::SHEWHART) return nullptr;
  return f == chart_family::CUSUM ? cusum[argument] : ewma[argument];
}

// Numbers the columns in argument order and skips the constants. With lambda constant, delta gets
// column 0, k column 1, and columns ends at 2. The role of a constant is left as it was, since
// parse_design does not read it.
void set_plain_layout(batch_layout& layout) {
  layout.header = false;
  layout.columns = 0;
  for (size_t i = 0; i < layout.arguments; ++i) {
    if (!layout.constant[i]) layout.role[i] = layout.columns++;
  }
  layout.kept.clear();
  layout.kept_names.clear();
}

// Decides whether the first line is a header and, if so, maps its columns to arguments. The new
// layout is built in a local copy and moved out at the end, so `layout` is unchanged after DATA
// and BAD_HEADER.
first_line read_header(std::string_view text, batch_layout& layout, std::string& error) {
  std::vector<std::string_view> fields;
  split_fields(text, fields);
  const family_names family = names_of(layout.family);
  bool named = false;
  // One recognised name is enough to make the line a header; the faults below are then errors and
  // no longer a reason to read it as data.
  for (std::string_view f : fields) named = named || role_of(family, f) >= 0;
  if (!named) return first_line::DATA;

  batch_layout l;
  l.family = layout.family;
  l.arguments = layout.arguments;
  std::copy(std::begin(layout.constant), std::end(layout.constant), std::begin(l.constant));
  std::copy(std::begin(layout.value), std::end(layout.value), std::begin(l.value));
  l.header = true;
  l.columns = fields.size();
  bool seen[3] = {};
  for (size_t i = 0; i < fields.size(); ++i) {
    const int role = role_of(family, fields[i]);
    if (role < 0) {
      // A column with an unknown name is no error; its index and name are recorded in the layout.
      l.kept.push_back(i);
      l.kept_names.emplace_back(fields[i]);
      continue;
    }
    // Synonyms share a role, so "delta,shift" is refused just as "delta,delta" is.
    if (seen[role]) {
      error = "header: " + column_text(l.role[role], fields[l.role[role]]) + " and " + column_text(i, fields[i]) +
              " both name " + family.arguments[role];
      return first_line::BAD_HEADER;
    }
    if (l.constant[role]) {
      error = "header: " + column_text(i, fields[i]) + " names " + family.arguments[role] + ", which " +
              constant_option(l.family, static_cast<size_t>(role)) + " gives";
      return first_line::BAD_HEADER;
    }
    seen[role] = true;
    l.role[role] = i;
  }
  // Each argument needs exactly one source, a column or an option; the loop above refused two,
  // this one refuses none.
  for (size_t role = 0; role < l.arguments; ++role) {
    if (!seen[role] && !l.constant[role]) {
      error = "header: no column for " + family.roles[role];
      return first_line::BAD_HEADER;
    }
  }
  layout = std::move(l);
  return first_line::HEADER;
}

// Turns one line into the arguments of a design, or returns false with the reason in
// scratch.error. The fields of `d` are views into `text`, so the line's text must stay in place
// while they are used.
bool parse_design(const batch_settings& s, std::string_view text, bool too_long, batch_scratch& scratch,
                  batch_design& d) {
  std::string& error = scratch.error;
  if (too_long) {
    error = "line longer than " + std::to_string(BATCH_LINE_LIMIT) + " bytes";
    return false;
  }
  if (trim_blanks(text).empty()) {
    error = "blank line";
    return false;
  }
  const batch_layout& l = s.layout;
  split_fields(text, scratch.fields);
  const size_t count = scratch.fields.size();
  // Checked before any field is read, so the column indexes in role are within scratch.fields
  // below.
  if (count != l.columns) {
    error = l.header ? "expected " + std::to_string(l.columns) + " fields as the header names, found "
                     : "expected " + line_fields(l) + ", found ";
    error += std::to_string(count);
    return false;
  }
  d.count = l.arguments;
  for (size_t i = 0; i < l.arguments; ++i) {
    if (l.constant[i]) {
      // A constant has a value but no text from the line.
      d.fields[i] = {};
      d.args[i] = l.value[i];
      continue;
    }
    const size_t column = l.role[i];
    const std::string_view field = scratch.fields[column];
    uint64_t bits = 0;
    // The marker is compared exactly with the trimmed field, before number parsing, so it may be
    // text that is no number.
    if (s.na_given && field == s.na) {
      bits = missing_value_for('.');
    } else if (!parse_arl_field(field, &bits, &error)) {
      // `error` holds the parser's reason and is also the destination, so the longer message is
      // built apart and moved in last.
      std::string message = "field ";
      message += std::to_string(column + 1);
      message += " (";
      message += names_of(l.family).arguments[i];
      message += "): ";
      message += error;
      error = std::move(message);
      return false;
    }
    d.fields[i] = field;
    d.args[i] = from_bits(bits);
  }
  return true;
}

// Refills `c` from the pending line, if there is one, and then from the reader. Fewer than
// BATCH_CHUNK_LINES lines means that the reader gave no more or a stop was requested; 0 means
// there is nothing to process.
size_t read_chunk(line_reader& reader, const std::string* pending, bool pending_too_long, long long next_number,
                  batch_chunk& c) {
  c.first_number = next_number;
  c.text.clear();
  c.lines.clear();
  std::string line;
  bool too_long = false;
  const auto add = [&](const std::string& t, bool long_line) {
    batch_line bl;
    // Lines are kept as offsets, since appending to the text may move its storage.
    bl.begin = c.text.size();
    bl.too_long = long_line;
    if (!long_line) {
      bl.size = t.size();
      c.text += t;
    }
    // An overlong line is listed without its text, so it keeps its place in the count and
    // parse_design can report it.
    c.lines.push_back(bl);
  };
  if (pending != nullptr) add(*pending, pending_too_long);
  // The reader comes last in the condition, so no line is taken from it that the chunk has no room
  // for or that a stop would discard.
  while (c.lines.size() < BATCH_CHUNK_LINES && host::stop_requested() == 0 && reader.next(line, too_long)) {
    add(line, too_long);
  }
  return c.lines.size();
}

}  // namespace zbk::cli
