// The dimension report: the "DIMENSIONS:" block with the used and available
// count of every keyword, on the console or in a snapshot file, where the
// dimension reader reads it back.
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/units.hpp"
#include "include/nd.hpp"
#include "input/dimensions.hpp"

namespace kalvo {

namespace {

struct Group {
  std::string_view comment;
  std::initializer_list<int> entries;
};

// Data line: the keyword in columns 2-23, "=" in 24, the used count in
// 25-32, the available count in 41-48.
std::string data_line(int k) {
  std::string line = " ";
  line += nd_keyword_of(k);
  line.resize(23, ' ');
  line += '=';
  put_i(line, ND(k), 8);
  line.append(8, ' ');
  put_i(line, NDAVAIL(k), 8);
  return line;
}

}  // namespace

void WRITEDIM(const std::int32_t& UNIT) {
  const std::int32_t unit = UNIT;
  static const Group groups[] = {
      {"! ELECTRICAL SYSTEM DIMENSIONS", {1, 2, 3, 4, 7, 9, 15, 19, 72, 73}},
      {"! CONTROL/SIGNALS DIMENSIONS", {10, 11, 12, 13, 16, 17, 21, 22, 23, 24, 25, 26, 27,
                                        28, 29, 30, 37, 38, 61, 62, 63, 64, 51, 52, 59, 60}},
      {"! BERGERON AND MODAL FRE-DEP TLINE DIMENSIONS", {5, 6, 8, 31, 32, 33, 34, 35, 36}},
      {"! PHASE DOMAIN FRE-DEP TLINE DIMENSIONS", {41, 42, 43, 44, 45, 46, 47, 48, 49}},
      {"! MFDTD TLINE DIMENSIONS", {53, 54, 55, 56, 57, 58}},
      {"! KNI TLINE DIMENSIONS", {69, 70, 14, 20}},
  };
  write_line(unit, "");
  write_free(unit, "DIMENSIONS:", "                Used       Available");
  for (const Group& g : groups) {
    write_free(unit, g.comment);
    for (int k : g.entries) write_line(unit, data_line(k));
  }
  write_free(unit, " ");
}

}  // namespace kalvo
