// The page section of ideal elements: one "MANA:" row per element, with
// its subsystem and the global nodes of its node pairs.

#include <algorithm>
#include <string>

#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/data_lines.hpp"
#include "input/page_map.hpp"
#include "input/section_io.hpp"
#include "network/case_handover.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kMana = "KALVO_MANA";

// The integers of the next line of the unit, read as one value list.
template <class... T>
void read_mana_line(T&... items) {
  const ReadResult r = read_values_unit(CURUNIT, items...);
  if (!r.ok()) input::read_failed(r, kMana, 1, "Error while reading MNA data");
}

}  // namespace

void KALVO_MANA(const PageMapping& PAGE) {
  const std::int32_t base = PAGE.node_offset;
  for (;;) {
    RDCMNT();
    if (SECTIONKEY != "MANA:") return;
    if (!input::at_data_line()) continue;
    const long long rows = MANAROW.allocated() ? MANAROW.ubound(1) : 0;
    if (MANACOUNT >= rows)
      input::stop_with(kMana, 1, "More ideal elements than the NMANA dimension allows:", rows);
    ManaRow& row = MANAROW(++MANACOUNT);
    std::int32_t n = 0;
    read_mana_line(n);
    if (n > 5) input::stop_with(kMana, 1, "An ideal element has more than 5 node pairs:", n);
    row.word(14) = n;
    std::int32_t ss = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
      std::int32_t f = 0;
      std::int32_t t = 0;
      read_mana_line(f, t);
      std::int32_t gf = 0;
      std::int32_t gt = 0;
      KALVO_NODE(base, f, gf);
      KALVO_NODE(base, t, gt);
      row.word(2 * k + 1) = gf;
      row.word(2 * k + 2) = gt;
      if (k == 1) {
        if (f != 0)
          ss = SSNUM(base, f);
        else if (t != 0)
          ss = SSNUM(base, t);
        else
          input::stop_with(kMana, 1, "SS for the Branch Nodes are not defined.");
      }
      for (std::int32_t node : {t, f}) {
        if (node == 0) continue;
        const std::int32_t other = SSNUM(base, node);
        if (other != ss) input::stop_with(kMana, 1, "Branch Nodes are in different SS:", ss, ":", other);
      }
    }
    row.word(1) = n < 1 ? 0 : ss;
  }
}

}  // namespace kalvo
