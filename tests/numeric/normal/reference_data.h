// Reader for tests/data/normal_reference.txt (written by
// tools/normal_reference.py): one case per line, a tag, then doubles as hex
// bit patterns and integers in decimal.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "numeric/bits.h"

namespace zbk::test {

struct reference_row {
  std::vector<std::string> fields;  // after the tag

  double d(size_t i) const { return from_bits(std::strtoull(fields.at(i).c_str(), nullptr, 16)); }
  int i(size_t k) const { return std::atoi(fields.at(k).c_str()); }
};

// All rows with the given tag, in file order (empty if the file is missing).
inline std::vector<reference_row> reference_rows(const std::string& tag) {
  std::vector<reference_row> rows;
  std::ifstream in(std::string(ZBK_TEST_DATA_DIR) + "/normal_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first != tag) continue;
    reference_row row;
    for (std::string w; words >> w;) row.fields.push_back(w);
    rows.push_back(row);
  }
  return rows;
}

// Distance in units in the last place between two finite doubles of the same sign.
inline int64_t ulp_distance(double a, double b) {
  const int64_t ia = static_cast<int64_t>(as_bits(a) & 0x7FFFFFFFFFFFFFFF);
  const int64_t ib = static_cast<int64_t>(as_bits(b) & 0x7FFFFFFFFFFFFFFF);
  return ia > ib ? ia - ib : ib - ia;
}

}  // namespace zbk::test
