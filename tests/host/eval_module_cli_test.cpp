// zobekrun eval missing_value_for: the host missing value of a character.
#include <gtest/gtest.h>

#include <string>

#include "cli_runner.h"

namespace zbk {
namespace {

// Both cases of a letter share one pattern, dash and underscore share another, and the other
// characters tried here share a third.
TEST(EvalMissingValueFor, EveryLetterBothCasesDashUnderscoreAndOthers) {
  struct row {
    std::string c;
    const char* pattern;
  };
  // The characters @ and [ stand just outside A to Z in ASCII, and ` and { just outside a to z, so
  // a range test off by one is caught. The bytes C3 A9 are one character in UTF-8 and are
  // accepted, although AB, also two bytes, is refused below.
  std::vector<row> rows = {{"-", "FFFFD20000000000"}, {"_", "FFFFD20000000000"}, {".", "FFFFD10000000000"},
                           {"?", "FFFFD10000000000"}, {"0", "FFFFD10000000000"}, {"\xC3\xA9", "FFFFD10000000000"},
                           {"@", "FFFFD10000000000"}, {"[", "FFFFD10000000000"}, {"`", "FFFFD10000000000"},
                           {"{", "FFFFD10000000000"}};
  // Indexed by distance from A; the third byte falls by one per letter, from BE for A to A5 for Z.
  static const char* letters[26] = {"FFFFBE0000000000", "FFFFBD0000000000", "FFFFBC0000000000", "FFFFBB0000000000",
                                    "FFFFBA0000000000", "FFFFB90000000000", "FFFFB80000000000", "FFFFB70000000000",
                                    "FFFFB60000000000", "FFFFB50000000000", "FFFFB40000000000", "FFFFB30000000000",
                                    "FFFFB20000000000", "FFFFB10000000000", "FFFFB00000000000", "FFFFAF0000000000",
                                    "FFFFAE0000000000", "FFFFAD0000000000", "FFFFAC0000000000", "FFFFAB0000000000",
                                    "FFFFAA0000000000", "FFFFA90000000000", "FFFFA80000000000", "FFFFA70000000000",
                                    "FFFFA60000000000", "FFFFA50000000000"};
  for (int i = 0; i < 26; ++i) {
    rows.push_back({std::string(1, static_cast<char>('A' + i)), letters[i]});
    rows.push_back({std::string(1, static_cast<char>('a' + i)), letters[i]});
  }
  for (const row& r : rows) {
    const auto result = test::run_cli({"eval", "missing_value_for", r.c});
    EXPECT_EQ(result.status, 0) << r.c << ": " << result.err;
    // The full pattern is compared because these values are all NaN and would not compare equal as
    // numbers.
    EXPECT_EQ(result.out, std::string("nan(0x") + r.pattern + ")\n") << r.c;
  }
}

// Two letters in one argument, an empty argument and two separate arguments must each fail with a
// reason on standard error.
TEST(EvalMissingValueFor, RefusesAnythingButOneCharacter) {
  // The first element spells out its type, from which the list's element type is deduced; the
  // other two convert to it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"eval", "missing_value_for", "AB"},
                                               {"eval", "missing_value_for", ""},
                                               {"eval", "missing_value_for", "A", "B"}}) {
    const auto result = test::run_cli(args);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "error\n");
    EXPECT_NE(result.err, "");
  }
}

}  // namespace
}  // namespace zbk
