// The routines against an independent model: every row of
// tests/data/normal_model_table.txt, written by tools/normal_model.py, is run
// the way a host runs the module (under the module control state, with the
// module's own raises resumed where the row says so) and compared with the
// model's outcome: the fault that ended the call, the resumed raises, and the
// results bit for bit, or within the row's tolerance in units in the last
// place where the path takes a platform logarithm (whose last bit differs
// between math libraries and between processor variants of one library).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/fault_guard.h"
#include "numeric/bits.h"
#include "numeric/normal/cdf_difference.h"
#include "numeric/normal/inverse_gaussian.h"
#include "numeric/normal/quantile.h"
#include "numeric/normal/tails.h"
#include "numeric/pow.h"
#include "platform/log.h"
#include "support/bits.h"

namespace zbk {
namespace {

using host::run_guarded_fn;

struct model_row {
  int line = 0;
  std::string text;
  std::string routine;
  bool resume = false;
  bool through_log = false;
  uint64_t tol = 0;
  std::vector<std::pair<double, double>> logs;  // the model's logarithms: argument, result
  std::vector<uint32_t> raised;
  bool faulted = false;
  uint32_t fault = 0;
  std::vector<std::string> rest;  // arguments, then results
};

std::vector<model_row> model_rows(const std::string& routine) {
  std::vector<model_row> rows;
  std::ifstream in(std::string(ZBK_TEST_DATA_DIR) + "/normal_model_table.txt");
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    model_row row;
    std::string resume, through_log, tol, logs, raised, fault;
    words >> row.routine >> resume >> through_log >> tol >> logs >> raised >> fault;
    if (row.routine != routine) continue;
    row.line = number;
    row.text = line;
    row.resume = resume == "1";
    row.through_log = through_log == "1";
    row.tol = std::strtoull(tol.c_str(), nullptr, 10);
    if (logs != "-") {
      std::istringstream pairs(logs);
      for (std::string pair; std::getline(pairs, pair, ',');) {
        const size_t eq = pair.find('=');
        row.logs.emplace_back(from_bits(std::strtoull(pair.substr(0, eq).c_str(), nullptr, 16)),
                              from_bits(std::strtoull(pair.substr(eq + 1).c_str(), nullptr, 16)));
      }
    }
    if (raised != "-") {
      std::istringstream codes(raised);
      for (std::string code; std::getline(codes, code, ',');)
        row.raised.push_back(static_cast<uint32_t>(std::strtoul(code.c_str(), nullptr, 16)));
    }
    row.faulted = fault != "-";
    if (row.faulted) row.fault = static_cast<uint32_t>(std::strtoul(fault.c_str(), nullptr, 16));
    for (std::string w; words >> w;) row.rest.push_back(w);
    rows.push_back(row);
  }
  return rows;
}

// A fault code as the table writes it.
std::string code_hex(uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(code));
  return buf;
}

// An output the routine must leave alone keeps this pattern.
constexpr uint64_t UNTOUCHED = 0x5A5A5A5A5A5A5A5A;

struct results {
  int status = 0;
  double value[3] = {from_bits(UNTOUCHED), from_bits(UNTOUCHED), from_bits(UNTOUCHED)};
};

// Position on the line of doubles ordered by value (-0 and +0 together).
int64_t ordered(uint64_t u) {
  return (u >> 63) != 0 ? -static_cast<int64_t>(u & UINT64_C(0x7FFFFFFFFFFFFFFF)) : static_cast<int64_t>(u);
}

void expect_double(double got, const std::string& want, uint64_t tol, const model_row& row) {
  const uint64_t g = as_bits(got);
  if (want == "nan") {
    EXPECT_TRUE(exponent_all_ones(g) && (g & UINT64_C(0x000FFFFFFFFFFFFF)) != 0)
        << "line " << row.line << ": " << row.text << "\n  got " << test::hex(got);
    return;
  }
  const uint64_t w = want == "." ? UNTOUCHED : std::strtoull(want.c_str(), nullptr, 16);
  if (tol == 0 || want == "." || exponent_all_ones(w) || exponent_all_ones(g)) {
    EXPECT_EQ(test::hex(got), test::hex(from_bits(w))) << "line " << row.line << ": " << row.text;
    return;
  }
  const uint64_t distance = static_cast<uint64_t>(ordered(g)) - static_cast<uint64_t>(ordered(w));
  const uint64_t magnitude = static_cast<int64_t>(distance) < 0 ? 0 - distance : distance;
  EXPECT_LE(magnitude, tol) << "line " << row.line << ": " << row.text << "\n  got " << test::hex(got);
}

// Runs every row of `routine`: `arity` arguments, results of the given shape
// ('i' the status, 'd' the next double output).
void check_routine(const std::string& routine, size_t arity, const std::string& shape,
                   const std::function<results(const double*)>& call) {
  const auto rows = model_rows(routine);
  ASSERT_FALSE(rows.empty()) << "no rows for " << routine;
  for (const auto& row : rows) {
    ASSERT_GE(row.rest.size(), arity) << "line " << row.line;
    double args[3] = {};
    for (size_t k = 0; k < arity; ++k) args[k] = from_bits(std::strtoull(row.rest[k].c_str(), nullptr, 16));
    results got;
    const auto outcome = run_guarded_fn([&] { got = call(args); }, row.resume);
    if (outcome.faulted != row.faulted) {
      ADD_FAILURE() << "line " << row.line << ": " << row.text << "\n  "
                    << (outcome.faulted ? "faulted with " + code_hex(outcome.code) : std::string("no fault"));
      continue;
    }
    if (row.faulted) {
      EXPECT_EQ(code_hex(outcome.code), code_hex(row.fault)) << "line " << row.line << ": " << row.text;
    }
    if (static_cast<size_t>(outcome.resumed) != row.raised.size()) {
      ADD_FAILURE() << "line " << row.line << ": " << row.text << "\n  " << outcome.resumed << " raises resumed";
      continue;
    }
    for (size_t k = 0; k < row.raised.size(); ++k) {
      EXPECT_EQ(code_hex(outcome.resumed_codes[k]), code_hex(row.raised[k])) << "line " << row.line << ": " << row.text;
    }
    if (row.faulted) continue;
    ASSERT_EQ(row.rest.size(), arity + shape.size()) << "line " << row.line;
    // Bit for bit unless this platform's logarithm differs from the model's
    // on one of the row's arguments.
    bool same_logs = true;
    for (const auto& [argument, result] : row.logs)
      same_logs = same_logs && as_bits(platform_log(argument)) == as_bits(result);
    const uint64_t tol = row.through_log && !same_logs ? row.tol : 0;
    size_t next_double = 0;
    for (size_t k = 0; k < shape.size(); ++k) {
      const std::string& want = row.rest[arity + k];
      if (shape[k] == 'i') {
        EXPECT_EQ(got.status, std::atoi(want.c_str())) << "line " << row.line << ": " << row.text;
      } else {
        expect_double(got.value[next_double++], want, tol, row);
      }
    }
  }
}

TEST(ModelTable, MillsRatio) {
  check_routine("mills_ratio", 1, "id", [](const double* a) {
    results r;
    r.status = mills_ratio(a[0], &r.value[0]);
    return r;
  });
}

TEST(ModelTable, Log1p) {
  check_routine("num_log1p", 1, "d", [](const double* a) {
    results r;
    r.value[0] = num_log1p(a[0]);
    return r;
  });
}

TEST(ModelTable, LogTails) {
  check_routine("normal_log_tails", 1, "iddd", [](const double* a) {
    results r;
    r.status = normal_log_tails(a[0], &r.value[0], &r.value[1], &r.value[2]);
    return r;
  });
}

TEST(ModelTable, Quantile) {
  check_routine("normal_quantile", 1, "d", [](const double* a) {
    results r;
    r.value[0] = normal_quantile(a[0]);
    return r;
  });
}

TEST(ModelTable, CdfDifference) {
  check_routine("normal_cdf_difference", 3, "d", [](const double* a) {
    results r;
    r.value[0] = normal_cdf_difference(a[0], a[1], a[2]);
    return r;
  });
}

TEST(ModelTable, InverseGaussian) {
  check_routine("inverse_gaussian_cdf", 2, "d", [](const double* a) {
    results r;
    r.value[0] = inverse_gaussian_cdf(a[0], a[1]);
    return r;
  });
}

TEST(ModelTable, Pow) {
  check_routine("num_pow", 2, "d", [](const double* a) {
    results r;
    r.value[0] = num_pow(a[0], a[1]);
    return r;
  });
}

}  // namespace
}  // namespace zbk
