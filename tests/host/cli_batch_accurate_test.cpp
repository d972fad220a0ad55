// zobekrun batch --check and --accuracy: the engine's run lengths beside or in
// place of EWMAARL's, against the committed independent reference.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_records.h"
#include "cli_runner.h"
#include "numeric/bits.h"

namespace zbk {
namespace {

using test::run_cli;

// Takes the options by value so that the subcommand and the module path can go in front of them:
// {"--exact"} becomes batch --module <path> --exact.
std::vector<std::string> batch(std::vector<std::string> args) {
  args.insert(args.begin(), {"batch", "--module", ZBK_MODULE_PATH});
  return args;
}

// The zero-state rows of the reference: delta, lambda, k and the run length.
struct reference_row {
  // Bit patterns of doubles in the order delta, lambda, k, kept as integers so that the designs
  // reach the tool without a decimal rounding.
  uint64_t args[3];
  uint64_t arl;
};

// A file that cannot be opened gives an empty vector, not an error; the caller's lower bound on
// the row count catches that.
std::vector<reference_row> read_reference() {
  std::ifstream in(ZBK_TEST_DATA_DIR "/ewma_accurate_reference.txt");
  std::vector<reference_row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    // Five hex fields to a line: delta, lambda, k, head start, run length.
    std::string f[5];
    for (std::string& x : f) fields >> x;
    // The test is on the bits, so only +0.0, whose pattern is all zeros, counts as the zero state.
    if (std::strtoull(f[3].c_str(), nullptr, 16) != 0) continue;  // a head start
    reference_row r{};
    for (int i = 0; i < 3; ++i) r.args[i] = std::strtoull(f[i].c_str(), nullptr, 16);
    r.arl = std::strtoull(f[4].c_str(), nullptr, 16);
    rows.push_back(r);
  }
  return rows;
}

// Splits at every comma and knows no quoting, so it suits only output without quoted fields. Row 0
// is the header. Empty fields are kept, which holds the column indexes steady: "0,,3" gives "0",
// "" and "3", and a trailing comma gives a last empty field.
std::vector<std::vector<std::string>> csv_rows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
      const size_t comma = line.find(',', start);
      f.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    rows.push_back(f);
  }
  return rows;
}

// For decimal columns only: strtod would read 0x and 16 digits as a hexadecimal number, not as the
// bits of a double. A text without a number, such as the marker ".", gives 0.
double number(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// Every zero-state design of the reference through --accuracy 1e-10 and
// --check: the value within 1e-9 of the reference; --check shows the same
// accurate value beside EWMAARL's row as a plain run prints it, and the
// relative difference of the two.
TEST(CliBatchAccurate, CheckAndAccuracyAgainstTheReference) {
  const std::vector<reference_row> ref = read_reference();
  ASSERT_GT(ref.size(), 400u);
  std::string input;
  char buf[80];
  for (const reference_row& r : ref) {
    // Three times 18 characters, two commas and a line end make 57, plus the terminating NUL,
    // within the 80 of buf.
    std::snprintf(buf, sizeof buf, "0x%016" PRIX64 ",0x%016" PRIX64 ",0x%016" PRIX64 "\n", r.args[0], r.args[1],
                  r.args[2]);
    input += buf;
  }
  // The three runs get the same input, and rows are matched by position alone, so the comparison
  // also relies on four threads keeping the input order.
  const auto accurate = run_cli(batch({"--accuracy", "1e-10", "--exact", "--threads", "4"}), input);
  const auto check = run_cli(batch({"--check", "--exact", "--threads", "4"}), input);
  const auto plain = run_cli(batch({"--exact", "--threads", "4"}), input);
  ASSERT_EQ(accurate.status, 0) << accurate.err;
  ASSERT_EQ(check.status, 0) << check.err;
  const auto a = csv_rows(accurate.out), c = csv_rows(check.out), p = csv_rows(plain.out);
  // One more row than designs, for the header. These must be fatal, as the loop below indexes all
  // three tables by the reference's size.
  ASSERT_EQ(a.size(), ref.size() + 1);
  ASSERT_EQ(c.size(), ref.size() + 1);
  ASSERT_EQ(p.size(), ref.size() + 1);
  EXPECT_EQ(accurate.out.substr(0, accurate.out.find('\n')), "delta,lambda,k,arl,rc,flagged,fault,n,err");
  EXPECT_EQ(check.out.substr(0, check.out.find('\n')), "delta,lambda,k,arl,rc,flagged,fault,arl_accurate,rel_err");
  for (size_t i = 0; i < ref.size(); ++i) {
    const auto& ar = a[i + 1];
    const auto& cr = c[i + 1];
    const auto& pr = p[i + 1];
    SCOPED_TRACE(ar[0] + "," + ar[1] + "," + ar[2]);
    ASSERT_EQ(ar.size(), 9u);
    ASSERT_EQ(cr.size(), 9u);
    EXPECT_EQ(ar[4], "0");
    EXPECT_EQ(ar[5], "0");
    EXPECT_EQ(ar[6], "");
    const double expected = from_bits(ref[i].arl);
    const double value = number(ar[3]);
    // The bound is relative: a run length of 370 may be off by 3.7e-7.
    EXPECT_LE(std::fabs(value - expected), 1e-9 * expected) << ar[3];
    EXPECT_LE(number(ar[8]), 1e-10);
    // --exact echoes the design as it was written, so lambda = 1 is recognized by the text of its
    // bit pattern. The node count must be 0 there and nonzero for every other lambda.
    EXPECT_EQ(number(ar[7]) == 0.0, ar[1] == "0x3FF0000000000000") << "nodes only off the Shewhart chart";
    // --check: EWMAARL's columns as a plain run, and the accurate value beside them.
    for (int f = 0; f < 7; ++f) EXPECT_EQ(cr[f], pr[f]);
    // Compared as text: --check is given no accuracy here, yet must print the very digits of the
    // 1e-10 run.
    EXPECT_EQ(cr[7], ar[3]);
    // EWMAARL's row has a run length to compare only when its rc is 0; otherwise the difference is
    // the missing marker.
    if (pr[4] == "0") {
      const double arl = number(pr[3]);
      // Equality to the last bit, recomputed from printed values. It holds only if the printed
      // decimals read back as the same doubles and the tool divides by the accurate value, not by
      // EWMAARL's.
      EXPECT_EQ(as_bits(number(cr[8])), as_bits(std::fabs(arl - value) / value)) << cr[8];
    } else {
      EXPECT_EQ(cr[8], ".");
    }
  }
}

// Designs the engine refuses, the marker, and the option's values.
TEST(CliBatchAccurate, StatusesMarkersAndOptionValues) {
  // One design for each outcome: a missing lambda, a negative delta, a k that makes the module
  // overflow, and a good one. None is a malformed line, so the exit status stays 0.
  const std::string input = "0,.,3\n-1,0.5,3\n0,0.5,1e200\n0,1,3\n";
  const auto check = run_cli(batch({"--check", "--na", "NA", "--quiet"}), input);
  EXPECT_EQ(check.status, 0) << check.err;
  // In the last row rel_err is the gap between the two run lengths, about 1.82e-11, over 370.398,
  // which is about 4.93e-14.
  EXPECT_EQ(check.out,
            "delta,lambda,k,arl,accurate,rel_err,off,nodes,status,rc,flagged,fault\n"
            "0,NA,3,NA,NA,NA,NA,24,missing: lambda is missing,120833,0,NA\n"
            "-1,0.5,3,NA,NA,NA,NA,24,invalid argument: delta must satisfy delta >= 0 (a delta within "
            "1.110223024625157e-16 of 0 counts as 0),120836,1,NA\n"
            "0,0.5,1e+200,NA,NA,NA,NA,24,fault: EXCEPTION_FLT_OVERFLOW,NA,0,0xC0000091\n"
            "0,1,3,370.39834734494116,370.3983473449594,4.9262469946513615e-14,0,24,ok,0,0,NA\n");
  // Without --check the engine alone judges the designs, so k = 1e200 is an invalid argument here
  // and not the module's overflow fault.
  const auto accurate = run_cli(batch({"--accuracy", "1e-8"}), input);
  EXPECT_EQ(accurate.status, 0) << accurate.err;
  EXPECT_EQ(accurate.out,
            "delta,lambda,k,arl,rel_err,nodes,status\n"
            "0,,3,,,,missing: lambda is missing\n"
            "-1,0.5,3,,,,invalid argument: delta needs 0 <= delta <= 1024\n"
            "0,0.5,1e+200,,,,invalid argument: k needs 0 < k <= 1024\n" +
                test::accurate_record("0,1,3", "1e-8") + "\n");
  // The same under --exact, the module's reference output: its markers and
  // status codes.
  const auto exact = run_cli(batch({"--exact", "--accuracy", "1e-8"}), input);
  // Here the three refused designs all get rc 1 and an empty fault, and the input text comes back
  // unchanged: 1e200, not 1e+200.
  EXPECT_EQ(exact.out,
            "delta,lambda,k,arl,rc,flagged,fault,n,err\n"
            "0,.,3,.,1,0,,.,.\n"
            "-1,0.5,3,.,1,0,,.,.\n"
            "0,0.5,1e200,.,1,0,,.,.\n"
            "0,1,3,370.3983473449594,0,0,,0,4.8849813083506888e-15\n");
  // Kept columns come after the columns of the rule, with --keep or without.
  for (const std::vector<std::string>& keep : {std::vector<std::string>{"--keep"}, {}}) {
    std::vector<std::string> args = keep;
    args.insert(args.end(), {"--check", "--accuracy", "1e-6"});
    // The header puts id first, but the output moves it behind fault; fault is empty, hence the
    // two commas before A.
    const auto kept = run_cli(batch(args), "id,delta,lambda,k\nA,0,1,3\n");
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out,
              "delta,lambda,k,arl,accurate,rel_err,off,nodes,status,rc,flagged,fault,id\n"
              "0,1,3,370.39834734494116,370.3983473449594,4.9262469946513615e-14,0,24,ok,0,0,,A\n");
  }
  // Both ends of the range are covered: 1 itself is refused, and 9.9e-15 lies just under the
  // limit. The 0x form and ".", which design fields accept, are no accuracies.
  for (const char* bad : {"0", "1", "1e-16", "9.9e-15", "x", "0x3DDB7CDFD9D7BDBB", ".", "-1e-10"}) {
    const auto r = run_cli(batch({"--accuracy", bad}), input);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "zobekrun batch: --accuracy needs a number from 1e-14 (the finest accuracy the arithmetic delivers) to "
              "below 1, not '" +
                  std::string(bad) + "'\n");
  }
}

// EWMA charts other than the module's (one-sided with a barrier, head
// starts, the steady state) through the accurate engine, against the
// independent Markov-chain reference: one batch per shape, the shape from
// the options, the designs as lines.
TEST(CliBatchAccurate, EwmaShapesAgainstTheReference) {
  // One batch: line i of input belongs to value[i] and error[i].
  struct shape_rows {
    std::vector<std::string> options;
    std::string input;
    std::vector<double> value, error;
  };
  std::map<std::string, shape_rows> shapes;
  std::ifstream in(ZBK_TEST_DATA_DIR "/ewma_rl_reference.txt");
  std::string line;
  // Options and designs go in as decimals here; 17 significant digits bring back the same double.
  const auto decimal = [](const std::string& hex) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", from_bits(std::strtoull(hex.c_str(), nullptr, 16)));
    return std::string(text);
  };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string sided, lambda, k, zr, z0, delta, quantity, arg, value, error;
    fields >> sided >> lambda >> k >> zr >> z0 >> delta >> quantity >> arg >> value >> error;
    const bool steady = quantity == "ssarl";
    // Steady-state rows are taken only with a zero z0, since their batch passes no head start;
    // quantities other than arl and ssarl are skipped.
    if (!(quantity == "arl" || (steady && from_bits(std::strtoull(z0.c_str(), nullptr, 16)) == 0.0))) continue;
    shape_rows& r = shapes[sided + " " + zr + " " + z0 + " " + quantity];
    // Empty options mean that the map has just created this shape. Later rows with the same key
    // only add designs.
    if (r.options.empty()) {
      r.options = {"--sided", sided, "--threads", "3"};
      if (sided != "two") r.options.insert(r.options.end(), {"--barrier", decimal(zr)});
      if (steady) r.options.push_back("--steady-state");
      else r.options.insert(r.options.end(), {"--head-start", decimal(z0)});
    }
    // The file has lambda and k before delta; a batch line without a header needs delta first.
    r.input += decimal(delta) + "," + decimal(lambda) + "," + decimal(k) + "\n";
    r.value.push_back(from_bits(std::strtoull(value.c_str(), nullptr, 16)));
    r.error.push_back(std::strtod(error.c_str(), nullptr));
  }
  ASSERT_GE(shapes.size(), 10u);
  size_t checked = 0;
  for (const auto& [name, r] : shapes) {
    SCOPED_TRACE(name);
    const auto out = run_cli(batch(r.options), r.input);
    ASSERT_EQ(out.status, 0) << out.err;
    const auto rows = csv_rows(out.out);
    ASSERT_EQ(rows.size(), r.value.size() + 1);
    // Counted from the end, so that columns ahead of arl do not matter; the assertion below
    // confirms the position.
    const size_t arl = rows[0].size() - 4;  // ...,arl,rel_err,nodes,status
    ASSERT_EQ(rows[0][arl], "arl");
    for (size_t i = 0; i < r.value.size(); ++i) {
      const auto& row = rows[i + 1];
      SCOPED_TRACE(row[0] + "," + row[2] + "," + row[3]);
      ASSERT_EQ(row.back(), "ok");
      // The reference's own error is added to the relative 1e-9, so the engine is not blamed for
      // the reference's uncertainty.
      EXPECT_LE(std::fabs(number(row[arl]) - r.value[i]), r.error[i] + 1e-9 * r.value[i]) << row[arl];
      ++checked;
    }
  }
  // Keeps the test from passing on a handful of rows if the filter or the file changes.
  EXPECT_GT(checked, 250u);
}

}  // namespace
}  // namespace zbk
