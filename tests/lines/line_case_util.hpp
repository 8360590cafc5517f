#pragma once
// The line cases of tests/cases run whole in console mode: their map files
// with the line section replaced, the line-pair program, the two end
// voltages of the text output file and the dimension report.

#include <cstddef>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/runloop_test_util.hpp"

namespace kalvo::linetest {

namespace fs = std::filesystem;

// Time and the voltages of the two ends.
struct Record {
  double t, v1, v2;
};

inline fs::path Built(const std::string& name) { return fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / name; }

// MAP with its line section (from "GLOBAL_TLINES:" up to "ENDCASE:")
// replaced by SECTION.
inline std::string ReplaceLineSection(const std::string& map, const std::string& section) {
  const std::size_t a = map.find("GLOBAL_TLINES:");
  const std::size_t b = map.find("ENDCASE:");
  return map.substr(0, a) + section + map.substr(b);
}

// MAP asking for the dimension report on the console at the first step.
inline std::string WithDimensionReport(const std::string& map) {
  const std::size_t p = map.find("REMOVE_CHATTER");
  return map.substr(0, p) + "PRINT_DIMENSIONS = YES\n" + map.substr(p);
}

// The records of a text output file (its title line skipped).
inline std::vector<Record> Records(const fs::path& file) {
  std::vector<Record> out;
  const std::vector<std::string> data = test::ReadLines(file);
  for (std::size_t k = 1; k < data.size(); ++k) {
    std::istringstream in(data[k]);
    Record rec{};
    in >> rec.t >> rec.v1 >> rec.v2;
    out.push_back(rec);
  }
  return out;
}

inline std::string TrimBlanks(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  const std::size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The used counts of the dimension report in console output OUT, by
// keyword: the lines " KEYWORD ... =    used    available".
inline std::map<std::string, int> ReportedDimensions(const std::string& out) {
  std::map<std::string, int> dimensions;
  std::istringstream text(out);
  std::string line;
  while (std::getline(text, line)) {
    const std::size_t eq = line.find('=');
    if (line.size() < 32 || eq != 23) continue;
    std::istringstream fields(line.substr(24));
    int used = 0;
    if (fields >> used) dimensions[TrimBlanks(line.substr(1, 22))] = used;
  }
  return dimensions;
}

// The line-pair case program run in FOLDER as a user answers its dialogue.
inline test::ConsoleRun RunLinePair(const fs::path& folder) {
  return test::RunInConsole((Built("line_pair") / "kalvo_case_line_pair").string(), folder,
                            "0\n0\nline_pair.map\n1\n1\nline_pair\n0\n0\n");
}

}  // namespace kalvo::linetest
