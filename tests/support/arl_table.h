// Test helper: the committed table of EWMAARL results (tests/data/
// ewma_arl_table.txt), one design per line: three argument bit patterns, the
// return code (or "fault"), the flagged slot, the result bit pattern and the
// fault code (or "-").
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zbk::test {

struct arl_row {
  int line = 0;
  uint64_t args[3] = {};
  bool faults = false;
  int64_t rc = 0;
  int flagged = 0;
  uint64_t result = 0;
  uint32_t fault = 0;

  std::string describe() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "table line %d: (%016" PRIX64 ", %016" PRIX64 ", %016" PRIX64 ")", line, args[0],
                  args[1], args[2]);
    return buf;
  }
};

// The rows of the table; an empty vector (and `error` set) when the file is
// missing or a line does not parse.
inline std::vector<arl_row> read_arl_table(const std::string& path, std::string& error) {
  std::vector<arl_row> rows;
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return {};
  }
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    std::string f[7];
    for (auto& s : f) fields >> s;
    std::string extra;
    if (f[6].empty() || (fields >> extra)) {
      error = path + ":" + std::to_string(line) + ": expected 7 fields";
      return {};
    }
    arl_row row;
    row.line = line;
    try {
      for (int i = 0; i < 3; ++i) row.args[i] = std::stoull(f[i], nullptr, 16);
      row.faults = f[3] == "fault";
      row.rc = row.faults ? -1 : std::stoll(f[3]);
      row.flagged = std::stoi(f[4]);
      row.result = std::stoull(f[5], nullptr, 16);
      row.fault = f[6] == "-" ? 0u : static_cast<uint32_t>(std::stoul(f[6], nullptr, 16));
    } catch (const std::exception&) {
      error = path + ":" + std::to_string(line) + ": malformed field";
      return {};
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace zbk::test
