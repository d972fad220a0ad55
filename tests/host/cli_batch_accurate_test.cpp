// zobekrun batch --check and --accuracy: the engine's run lengths beside or in
// place of EWMAARL's, against the committed independent reference.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "numeric/bits.h"

namespace zbk {
namespace {

using test::run_cli;

std::vector<std::string> batch(std::vector<std::string> args) {
  args.insert(args.begin(), {"batch", "--module", ZBK_MODULE_PATH});
  return args;
}

// The zero-state rows of the reference: delta, lambda, k and the run length.
struct reference_row {
  uint64_t args[3];
  uint64_t arl;
};

std::vector<reference_row> read_reference() {
  std::ifstream in(ZBK_TEST_DATA_DIR "/ewma_accurate_reference.txt");
  std::vector<reference_row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string f[5];
    for (std::string& x : f) fields >> x;
    if (std::strtoull(f[3].c_str(), nullptr, 16) != 0) continue;  // a head start
    reference_row r{};
    for (int i = 0; i < 3; ++i) r.args[i] = std::strtoull(f[i].c_str(), nullptr, 16);
    r.arl = std::strtoull(f[4].c_str(), nullptr, 16);
    rows.push_back(r);
  }
  return rows;
}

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
    std::snprintf(buf, sizeof buf, "0x%016" PRIX64 ",0x%016" PRIX64 ",0x%016" PRIX64 "\n", r.args[0], r.args[1],
                  r.args[2]);
    input += buf;
  }
  const auto accurate = run_cli(batch({"--accuracy", "1e-10", "--exact", "--threads", "4"}), input);
  const auto check = run_cli(batch({"--check", "--exact", "--threads", "4"}), input);
  const auto plain = run_cli(batch({"--exact", "--threads", "4"}), input);
  ASSERT_EQ(accurate.status, 0) << accurate.err;
  ASSERT_EQ(check.status, 0) << check.err;
  const auto a = csv_rows(accurate.out), c = csv_rows(check.out), p = csv_rows(plain.out);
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
    EXPECT_LE(std::fabs(value - expected), 1e-9 * expected) << ar[3];
    EXPECT_LE(number(ar[8]), 1e-10);
    EXPECT_EQ(number(ar[7]) == 0.0, ar[1] == "0x3FF0000000000000") << "nodes only off the Shewhart chart";
    // --check: EWMAARL's columns as a plain run, and the accurate value beside them.
    for (int f = 0; f < 7; ++f) EXPECT_EQ(cr[f], pr[f]);
    EXPECT_EQ(cr[7], ar[3]);
    if (pr[4] == "0") {
      const double arl = number(pr[3]);
      EXPECT_EQ(as_bits(number(cr[8])), as_bits(std::fabs(arl - value) / value)) << cr[8];
    } else {
      EXPECT_EQ(cr[8], ".");
    }
  }
}

// Designs the engine refuses, the marker, and the option's values.
TEST(CliBatchAccurate, StatusesMarkersAndOptionValues) {
  const std::string input = "0,.,3\n-1,0.5,3\n0,0.5,1e200\n0,1,3\n";
  const auto check = run_cli(batch({"--check", "--na", "NA"}), input);
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out,
            "delta,lambda,k,arl,rc,flagged,fault,arl_accurate,rel_err\n"
            "0,.,3,NA,120833,0,,NA,NA\n"
            "-1,0.5,3,NA,120836,1,,NA,NA\n"
            "0,0.5,1e200,NA,fault,0,0xC0000091,NA,NA\n"
            "0,1,3,370.3983473,0,0,,370.3983473,4.93e-14\n");
  const auto accurate = run_cli(batch({"--accuracy", "1e-8"}), input);
  EXPECT_EQ(accurate.status, 0) << accurate.err;
  EXPECT_EQ(accurate.out,
            "delta,lambda,k,arl,rc,flagged,fault,n,err\n"
            "0,.,3,.,1,0,,.,.\n"
            "-1,0.5,3,.,1,0,,.,.\n"
            "0,0.5,1e200,.,1,0,,.,.\n"
            "0,1,3,370.3983473,0,0,,0,4.88e-15\n");
  // Kept columns come after the columns of the mode.
  const auto kept = run_cli(batch({"--keep", "--check", "--accuracy", "1e-6"}), "id,delta,lambda,k\nA,0,1,3\n");
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.out,
            "delta,lambda,k,arl,rc,flagged,fault,arl_accurate,rel_err,id\n"
            "0,1,3,370.3983473,0,0,,370.3983473,4.93e-14,A\n");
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

}  // namespace
}  // namespace zbk
