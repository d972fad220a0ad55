// The options of the design commands (design, profile, plot, table): number
// lists, ranges, designs (EWMA lambda:k, CUSUM k:h), runs rules, shifts,
// output forms. Each `take_*` reads
// one option value for the option table of options.h.
#pragma once

#include <string_view>
#include <vector>

namespace zbk::cli {

// A design by its two parameters: the optimised one and the solved one
// (any_chart.h; EWMA lambda:k, CUSUM k:h).
struct chart_design {
  double optimised;
  double solved;
};

struct number_range {
  double lo;
  double hi;
};

enum class output_format { TEXT, CSV, JSON };

// One decimal (blanks trimmed); false for anything else.
bool read_decimal(std::string_view text, double& x);

// A decimal above 1 (a target run length), `target` a double*.
bool take_target_arl(const char* value, void* target);
// A decimal from 0 to 1024 (a shift), `target` a double*.
bool take_shift(const char* value, void* target);
// Weights: "L[,L...]" with 0 < L <= 1, appended to a std::vector<double>*.
bool take_lambdas(const char* value, void* target);
// A range of weights "A:B" with 0 < A < B <= 1, `target` a number_range*.
bool take_lambda_range(const char* value, void* target);
// Designs: "L:K[,L:K...]" with 0 < L <= 1 and 0 < K <= 1024, appended to a
// std::vector<chart_design>*.
bool take_designs(const char* value, void* target);
// CUSUM reference values "K[,K...]" with 0 <= K <= 1024, appended to a
// std::vector<double>*.
bool take_references(const char* value, void* target);
// EWMA limit widths k or CUSUM decision intervals h "X[,X...]" with
// 0 < X <= 1024, appended to a std::vector<double>*.
bool take_widths(const char* value, void* target);
// A range of reference values "A:B" with 0 <= A < B <= 1024, `target` a
// number_range*.
bool take_reference_range(const char* value, void* target);
// CUSUM designs "K:H[,K:H...]" with 0 <= K <= 1024 and 0 < H <= 1024,
// appended to a std::vector<chart_design>*.
bool take_cusum_designs(const char* value, void* target);
// Runs rules as the digits of a non-empty subset of 1234 ("1", "234"), each
// digit once, into the uint32_t* target as SHEWHART_RULE_* bits.
bool take_rules(const char* value, void* target);
// A Shewhart limit c with 0 < c <= 37.5 (SHEWHART_MAX_LIMIT), `target` a double*.
bool take_limit(const char* value, void* target);
// Shifts: "FROM:TO:STEP" (0 <= FROM <= TO <= 1024, STEP > 0; FROM + i STEP
// for i = 0, 1, ... while it does not pass TO, and TO itself when the last
// such point falls short of it by more than a millionth of STEP, or in place
// of that point when it is within it) or a list "D[,D...]"; replaces the
// std::vector<double>* target.
bool take_shifts(const char* value, void* target);
// The missing-value text of the CSV: no comma, quote or line end (so the
// rows stay CSV), and nothing that reads as a number (a decimal or 0x..., so
// that it cannot pass for a value), `target` a const char**.
bool take_missing_text(const char* value, void* target);
// "text", "csv" or "json", `target` an output_format*.
bool take_format(const char* value, void* target);

inline constexpr const char* TARGET_ARL_NEEDS = "a run length above 1";
inline constexpr const char* SHIFT_NEEDS = "a shift from 0 to 1024";
inline constexpr const char* LAMBDAS_NEEDS = "weights L[,L...] with 0 < L <= 1";
inline constexpr const char* LAMBDA_RANGE_NEEDS = "a range A:B with 0 < A < B <= 1";
inline constexpr const char* DESIGNS_NEEDS = "designs L:K[,L:K...] with 0 < L <= 1 and 0 < K <= 1024";
inline constexpr const char* REFERENCES_NEEDS = "reference values K[,K...] with 0 <= K <= 1024";
inline constexpr const char* K_VALUES_NEEDS = "limit widths K[,K...] with 0 < K <= 1024";
inline constexpr const char* INTERVALS_NEEDS = "decision intervals H[,H...] with 0 < H <= 1024";
inline constexpr const char* REFERENCE_RANGE_NEEDS = "a range A:B with 0 <= A < B <= 1024";
inline constexpr const char* CUSUM_DESIGNS_NEEDS = "designs K:H[,K:H...] with 0 <= K <= 1024 and 0 < H <= 1024";
inline constexpr const char* RULES_NEEDS = "the digits of one or more of the rules 1, 2, 3 and 4, each once (1234, 23)";
inline constexpr const char* LIMIT_NEEDS = "a limit from above 0 to 37.5";
inline constexpr const char* SHIFTS_NEEDS =
    "shifts FROM:TO:STEP or D[,D...] from 0 to 1024, at most 100000 steps or shifts";
inline constexpr const char* FORMAT_NEEDS = "text, csv or json";
inline constexpr const char* MISSING_TEXT_NEEDS = "a text without commas, quotes or line ends that is not a number";

}  // namespace zbk::cli
