// The fast number paths of the tool against the ones they replace: decimals
// read by from_chars against strtod, and run lengths written by to_chars
// against printf's %.10g and %.17g, on millions of strings and values; and
// how messages show offending text.
//
// The default counts keep the suite quick; ZBK_NUMBER_TEXT_SCALE=N runs N
// times as many (N = 10 or more for the millions a change of these paths
// deserves).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "host/cli/batch.h"
#include "host/cli/number_text.h"
#include "numeric/bits.h"

namespace zbk {
namespace {

using cli::decimal_bits;
using cli::decimal_bits_strtod;

long scaled(long n) {
  const char* scale = std::getenv("ZBK_NUMBER_TEXT_SCALE");
  const long k = scale != nullptr ? std::atol(scale) : 1;
  return n * (k > 0 ? k : 1);
}

// Random decimals of every shape the grammar allows: signs, leading zeros,
// points at either end, long mantissas, exponents at and beyond both ends
// of the double range.
std::string random_decimal(std::mt19937_64& g) {
  std::string s;
  const auto pick = [&](int n) { return static_cast<int>(g() % static_cast<uint64_t>(n)); };
  const auto digits = [&](int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(10));
  };
  switch (pick(3)) {
    case 0: s += '+'; break;
    case 1: s += '-'; break;
    default: break;
  }
  if (pick(8) == 0) s += std::string(static_cast<size_t>(pick(30)), '0');
  const int lengths[] = {1, 2, 5, 15, 16, 17, 18, 19, 20, 25, 40, 120, 800};
  const int whole = pick(2) == 0 ? 0 : lengths[pick(13)];
  const int frac = whole == 0 || pick(2) == 0 ? lengths[pick(13)] : 0;
  digits(whole);
  if (frac > 0 || pick(4) == 0) s += '.';
  digits(frac);
  if (pick(3) != 0) {
    s += pick(2) == 0 ? 'e' : 'E';
    if (pick(2) == 0) s += pick(2) == 0 ? '-' : '+';
    const int ranges[] = {10, 30, 300, 330, 400, 1100};
    s += std::to_string(pick(ranges[pick(6)]));
  }
  return s;
}

// The exact decimal of the midpoint between a random double and the next
// one up (in long double, whose 64 bits hold it), nudged by one unit in its
// last digit or not: the ties and near-ties that rounding must get right.
std::string near_tie(std::mt19937_64& g) {
  double x = 0.0;
  do {
    x = from_bits(g() >> 2);  // positive, up to about 1e77
  } while (exponent_all_ones(as_bits(x)));
  const long double mid = (static_cast<long double>(x) + static_cast<long double>(from_bits(as_bits(x) + 1))) / 2;
  char buf[200];
  std::snprintf(buf, sizeof buf, "%.80Le", mid);
  std::string s(buf);
  const size_t e = s.find('e');
  const int nudge = static_cast<int>(g() % 3);  // 0: the tie itself; 1: just below; 2: just above
  if (nudge != 0) {
    size_t i = e - 1;
    if (nudge == 2) {
      while (s[i] == '9') s[i--] = '0';
      s[i] = static_cast<char>(s[i] + 1);
    } else {
      while (s[i] == '0') s[i--] = '9';
      s[i] = static_cast<char>(s[i] - 1);
    }
  }
  return s;
}

TEST(NumberText, FromCharsReadsEveryDecimalAsStrtodDoes) {
  std::mt19937_64 g(20261223);
  const char* fixed[] = {"0",
                         "-0",
                         "+0",
                         "0.",
                         ".0",
                         "+.5",
                         "1e308",
                         "1.7976931348623157e308",
                         "1.7976931348623158e308",
                         "1.797693134862315807e308",
                         "1e309",
                         "-1e400",
                         "4.9e-324",
                         "2.4703282292062327e-324",
                         "2.4703282292062328e-324",
                         "1e-400",
                         "-1e-330",
                         "2.2250738585072011e-308",
                         "2.2250738585072014e-308",
                         "9007199254740993",
                         "0.1",
                         "+000000000000000000000000000001.5e-0000000003"};
  long differ = 0;
  std::string first;
  const auto check = [&](const std::string& s) {
    if (decimal_bits(s) == decimal_bits_strtod(s)) return;
    if (differ++ == 0) first = s;
  };
  for (const char* s : fixed) check(s);
  for (long i = 0; i < scaled(300000); ++i) check(random_decimal(g));
  for (long i = 0; i < scaled(100000); ++i) check(near_tie(g));
  EXPECT_EQ(differ, 0) << "first: " << first;
}

TEST(NumberText, ToCharsWritesRunLengthsAsPrintfDoes) {
  std::mt19937_64 g(3700);
  long differ = 0;
  std::string first;
  char buf[64];
  std::string out;
  const auto check = [&](double v) {
    for (const bool exact : {false, true}) {
      out.clear();
      cli::append_general(out, v, exact ? 17 : 10);
      std::snprintf(buf, sizeof buf, exact ? "%.17g" : "%.10g", v);
      if (out == buf) continue;
      if (differ++ == 0) first = buf;
    }
  };
  for (const uint64_t bits : {0x0000000000000000ull, 0x8000000000000000ull, 0x0000000000000001ull,
                              0x7FEFFFFFFFFFFFFFull, 0x3FF0000000000000ull, 0x4076A00000000000ull}) {
    check(from_bits(bits));
  }
  for (long i = 0; i < scaled(150000); ++i) {
    const uint64_t bits = g();
    if (!exponent_all_ones(bits)) check(from_bits(bits));
    // Run lengths as batch prints them: 1 to about 1e12, and values with
    // few digits that print with trailing zeros removed.
    const double arl = 1.0 + static_cast<double>(g() >> 11) * 0x1p-13;
    check(arl);
    check(static_cast<double>(g() % 100000) / 1000.0);
  }
  EXPECT_EQ(differ, 0) << "first: " << first;
}

TEST(NumberText, EscapedTextShowsEveryByte) {
  struct row {
    std::string text, shown;
  };
  const row rows[] = {
      {"plain 0.5", "plain 0.5"},
      {std::string("0.5\0,x", 6), "0.5\\0,x"},
      {"a\rb\tc\nd", "a\\rb\\tc\\nd"},
      {"back\\slash", "back\\\\slash"},
      {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
      {"\xFF\xFE", "\\xFF\\xFE"},
      {"\xC3\xA9t\xC3\xA9 \xCE\xBC \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\xC3\xA9t\xC3\xA9 \xCE\xBC \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xC3", "\\xC3"},                             // cut short
      {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong
      {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},           // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xC2\x85", "\\xC2\\x85"},                    // C1 control
      {"\xC2\xA0", "\xC2\xA0"},                      // no-break space
      {"\xE2\x82", "\\xE2\\x82"},
  };
  for (const row& r : rows) EXPECT_EQ(cli::escaped_text(r.text), r.shown);
}

}  // namespace
}  // namespace zbk
