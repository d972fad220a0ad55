// The routines that `zobekrun eval` can evaluate, one table per family.
//
// The driver splits an argument list, hands each argument to the entry as a
// double (a decimal, or 0x and 16 hex digits for a bit pattern) and as the
// text it was written as, and prints what the entry appends to `out`.
// The driver runs `run` under run_guarded, so `run` must keep no local object
// with a destructor (a fault jumps past it): scratch storage comes from
// `scratch`/`iscratch`, which the driver owns and `check` sizes, and `out` has
// room reserved for 64 more values than there are arguments or scratch
// doubles, whichever is more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zbk::cli {

// The longest argument list, in bytes, that eval reads: a line of standard
// input without its line end, or the argument words of the command line
// together. A longer line is one malformed line. It bounds what one list
// may ask for: at most half as many arguments, and outputs of the same order.
inline constexpr size_t EVAL_LINE_LIMIT = size_t{1} << 20;  // 1 MiB

struct eval_value {
  enum kind_t { DOUBLE, INTEGER, UNTOUCHED } kind;
  double d;
  int64_t i;
};

struct eval_call {
  std::vector<double> args;            // each argument as a double (0 for text arguments)
  std::vector<std::string_view> text;  // each argument as written
  std::vector<eval_value> out;
  std::vector<double> scratch;
  std::vector<int32_t> iscratch;
  std::string error;  // set with a false return: the argument list is malformed

  void put(double v) { out.push_back({eval_value::DOUBLE, v, 0}); }
  void put_int(int64_t v) { out.push_back({eval_value::INTEGER, 0.0, v}); }
  void put_untouched() { out.push_back({eval_value::UNTOUCHED, 0.0, 0}); }
};

struct eval_entry {
  const char* name;
  const char* usage;  // "x", "x n", "mode n nrhs a00 .. b00 ..", ...
  // Checks the argument count and shape (before any evaluation) and returns
  // false with call.error set when they are wrong. Runs outside the guard.
  bool (*check)(eval_call& call);
  // Evaluates and appends the results. Runs under the guard.
  void (*run)(eval_call& call);
  // When true the driver does not read the arguments as numbers: `check`
  // gets them in `text` (args holds zeros) and reads them itself, for
  // routines whose arguments are not numbers (a character, a name).
  bool text_arguments = false;
};

// One table per family, each defined in its own eval_<family>.cpp.
std::span<const eval_entry> eval_entries_numeric();
std::span<const eval_entry> eval_entries_linear();
std::span<const eval_entry> eval_entries_normal();
std::span<const eval_entry> eval_entries_module();

// Argument helpers for `check` (defined in eval_args.cpp). Each returns false
// with call.error set to a message that names the argument.

// Reads a number as the driver does: a decimal ([+-]digits[.digits][e[+-]digits],
// also inf, infinity and nan in any case), or 0x/0X and exactly 16 hex digits
// taken as the bit pattern of a double. Nothing else.
bool eval_parse_number(std::string_view text, double& out);

// Argument text for a message: in single quotes, at most its first 40 bytes
// (then "..."), a NUL as \0, a CR as \r, a backslash or quote with a
// backslash before it, other control bytes and every byte from 0x7F up as
// \xHH, so that the message is one whole line of printable ASCII.
std::string eval_quoted(std::string_view s);

// The call has exactly `count` arguments; `usage` names them for the message
// "expected 2 arguments (x n), got 3" (`lead` in place of "expected").
bool eval_expect_count(eval_call& call, size_t count, const char* usage, std::string_view lead = "expected");

// Sets call.error to "LEAD N argument(s) (USAGE), got M", M the number of
// arguments given, and returns false: the one wording of a wrong count.
bool eval_count_error(eval_call& call, std::string_view lead, size_t expected, std::string_view usage);

// A double argument that is a whole number in [lo, hi] (a NaN is not), into
// *out.
bool eval_whole_number(double v, int64_t lo, int64_t hi, int64_t* out);

// Argument `index` written as a decimal integer ([+-]digits) in [lo, hi]. A
// fraction, an exponent or a bit pattern is refused, never rounded.
bool eval_integer_arg(eval_call& call, size_t index, const char* name, int64_t lo, int64_t hi, int64_t& out);

}  // namespace zbk::cli
