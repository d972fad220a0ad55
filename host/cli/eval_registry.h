// The routines that `zobekrun eval` can evaluate, one table per family.
//
// An entry parses nothing itself: the driver hands it the arguments as
// doubles (decimals or 0x bit patterns) and prints what it appends to `out`.
// The driver runs the whole entry under run_guarded, so an entry must keep no
// local object with a destructor (a fault jumps past it): scratch storage
// comes from `scratch`/`iscratch`, which the driver owns, and `out` has room
// reserved for everything an entry appends.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zbk::cli {

struct eval_value {
  enum kind_t { DOUBLE, INTEGER, UNTOUCHED } kind;
  double d;
  int64_t i;
};

struct eval_call {
  std::vector<double> args;
  std::vector<std::string> text;  // the arguments as typed, for entries with text_args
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
  // The driver leaves the arguments unparsed, in call.text (call.args stays
  // empty), for routines whose arguments are not numbers.
  bool text_args = false;
};

// One table per family, each defined in its own eval_<family>.cpp.
std::span<const eval_entry> eval_entries_numeric();
std::span<const eval_entry> eval_entries_linear();
std::span<const eval_entry> eval_entries_normal();
std::span<const eval_entry> eval_entries_module();

}  // namespace zbk::cli
