// Checks of the values a snapshot gives back that name positions in other
// arrays: branch end nodes, branch owners and the records they point to,
// the node map, the ideal elements, the line table with the state of every
// line family, the harmonic table. Each walk follows the routine that uses
// the values later (the network solution, the line solution, the case's
// routines), so that nothing a damaged file holds can index outside an
// array; a value out of range stops the run with the reader's message,
// naming the value and where it stands.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "base/nint.hpp"
#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/radiolinks.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "snapshot/snap_reader.hpp"
#include "snapshot/snapshot.hpp"

namespace kalvo::snap {

namespace {

// Owner kinds of the branch owner records (the first word of the record).
constexpr std::int32_t kSourceRecord = 0;
constexpr std::int32_t kSourceRecordReeval = 101;
constexpr std::int32_t kFirstSwitchKind = 10;
constexpr std::int32_t kLastSwitchKind = 19;
// Words of an owner record: kind, its NSTORL, NSTORF and NSTORC positions,
// subsystem, branch; a power-electronic switch keeps two more.
constexpr std::int64_t kRecordWords = 6;
constexpr std::int64_t kSwitchRecordWords = 8;
// Slots of a re-evaluated source's slices (one logical, eight reals).
constexpr std::int64_t kSourceReals = 8;
// Criterion codes whose data lie in model storage: the surge arrester and
// the multi-segment device.
constexpr std::int32_t kArrester = 5;
constexpr std::int32_t kMultiSegment = 15;

// "NAME(i)" and "NAME(i,j)".
std::string at(std::string_view name, std::int64_t i) {
  std::string s(name);
  s += '(';
  s += std::to_string(i);
  s += ')';
  return s;
}
std::string at(std::string_view name, std::int64_t i, std::int64_t j) {
  std::string s(name);
  s += '(';
  s += std::to_string(i);
  s += ',';
  s += std::to_string(j);
  s += ')';
  return s;
}

void within(const RecordReader& rec, std::string_view name, std::int64_t v, std::int64_t lo, std::int64_t hi) {
  if (v < lo || v > hi) rec.outside(name, v);
}

template <class T, int R>
std::int64_t extent(const Array<T, R>& a, int d) {
  return a.allocated() ? a.extent(d) : 0;
}

// The values of an array that the file filled: the used count of its
// dimension, within what was allocated.
template <class T>
std::int64_t used(int entry, const Array<T, 1>& a) {
  return std::clamp<std::int64_t>(ND(entry), 0, a.allocated() ? static_cast<std::int64_t>(a.size()) : 0);
}

// Subsystems in use, and the nodes and branches of one of them.
std::int64_t subsystems() { return std::clamp<std::int64_t>(NSUBSYS, 0, extent(NBUS, 1)); }
std::int64_t nodes(std::int64_t ss) { return NBUS(static_cast<std::int32_t>(ss)); }
std::int64_t branches(std::int64_t ss) { return NBRANCH(static_cast<std::int32_t>(ss)); }
// The most nodes of a subsystem in use.
std::int64_t most_nodes() {
  std::int64_t n = 0;
  for (std::int64_t ss = 1; ss <= subsystems(); ++ss) n = std::max(n, nodes(ss));
  return n;
}

// A real of the file that the network takes to the nearest integer as a
// position or a count: it must be a whole 32-bit value's worth of a real.
std::int64_t whole(const RecordReader& rec, std::string_view name, double x) {
  if (!(x > -2147483648.5 && x < 2147483647.5)) rec.outside(name, std::isfinite(x) ? nint64(x) : 0);
  return nint(x);
}

// ---- branch owners ------------------------------------------------------------

// The owner record at o (1 or above) of branch b in subsystem ss.
void owner_record(const RecordReader& rec, std::int32_t ss, std::int32_t b, std::int64_t o) {
  const std::int64_t stori = used(nd::STORI, STORI);
  if (o > stori - kRecordWords + 1) rec.outside(at("THISBR", b, ss), o);
  const std::int32_t kind = STORI(static_cast<std::int32_t>(o));
  const bool source = kind == kSourceRecord || kind == kSourceRecordReeval;
  const bool pe_switch = kind >= kFirstSwitchKind && kind <= kLastSwitchKind;
  if (!source && !pe_switch) return;  // an owner of its own kind: only its kind word is read
  if (pe_switch && o > stori - kSwitchRecordWords + 1) rec.outside(at("THISBR", b, ss), o);
  // The record names its own branch: the network's re-evaluation writes the
  // source voltage of the branch the record names.
  const std::int32_t rs = STORI(static_cast<std::int32_t>(o + 4));
  const std::int32_t rb = STORI(static_cast<std::int32_t>(o + 5));
  if (rs != ss) rec.outside(at("STORI", o + 4), rs);
  if (rb != b) rec.outside(at("STORI", o + 5), rb);
  if (kind == kSourceRecordReeval) {
    within(rec, at("STORI", o + 1), STORI(static_cast<std::int32_t>(o + 1)), 1, used(nd::STORL, STORL));
    within(rec, at("STORI", o + 2), STORI(static_cast<std::int32_t>(o + 2)), 1,
           used(nd::STORF, STORF) - kSourceReals + 1);
  }
  if (pe_switch) {
    // The switch update arms STORF(f + 1), STORF(f + 2) and stamps the
    // switching times into STOR(m + 10), STOR(m + 11).
    within(rec, at("STORI", o + 2), STORI(static_cast<std::int32_t>(o + 2)), 0, used(nd::STORF, STORF) - 2);
    within(rec, at("STORI", o + 7), STORI(static_cast<std::int32_t>(o + 7)), -9, used(nd::STOR, STOR) - 11);
  }
}

// The segment record of a multi-segment device at r = -THISBR in RTCI: the
// breakpoint table position t in RTCF, the segment count N, the present
// segment, the last direction and the companion branch.
void segment_record(const RecordReader& rec, std::int32_t ss, std::int32_t b) {
  const std::int64_t r = -static_cast<std::int64_t>(THISBR(b, ss));
  const std::int64_t rtci = used(nd::RTCI, RTCI);
  if (r < 1 || r > rtci - 4) rec.outside(at("THISBR", b, ss), THISBR(b, ss));
  auto word = [&](std::int64_t k) { return static_cast<std::int64_t>(RTCI(static_cast<std::int32_t>(r + k))); };
  const std::int64_t n = word(1);
  within(rec, at("RTCI", r + 1), n, 1, std::numeric_limits<std::int32_t>::max() / 4);
  within(rec, at("RTCI", r), word(0), 1, used(nd::RTCF, RTCF) - 3 * n - 1);
  within(rec, at("RTCI", r + 2), word(2), -(n - 1), n - 1);
  within(rec, at("RTCI", r + 3), word(3), -1, 1);
  within(rec, at("RTCI", r + 4), word(4), 1, branches(ss));
}

// The segment table of a surge arrester in STOR: n segments (EOFF), its
// position p (GOFF), the present signed segment (SWREF); the table runs to
// STOR(p + 3n + 1).
void arrester_table(const RecordReader& rec, std::int32_t ss, std::int32_t b) {
  const std::int64_t n = whole(rec, at("EOFF", b, ss), EOFF(b, ss));
  const std::int64_t p = whole(rec, at("GOFF", b, ss), GOFF(b, ss));
  const std::int64_t m = whole(rec, at("SWREF", b, ss), SWREF(b, ss));
  const std::int64_t stor = used(nd::STOR, STOR);
  within(rec, at("EOFF", b, ss), n, 1, stor);
  within(rec, at("GOFF", b, ss), p, 0, stor - 3 * n - 1);
  within(rec, at("SWREF", b, ss), m, -(n - 1), n - 1);
}

// The energy record of an arrester that has an owner: word o + 1 of the
// record gives w, STOR(w + 1) a further position q, STOR(w + 3) the flag
// that the energy is summed into STOR(q - 2 .. q). The voltage calculation
// sums it for code 5; an arrester saved with code -5 gets code 5 at its
// next move, so its record is checked as well.
void arrester_energy(const RecordReader& rec, std::int64_t o) {
  const std::int64_t stor = used(nd::STOR, STOR);
  const std::int64_t w = STORI(static_cast<std::int32_t>(o + 1));
  within(rec, at("STORI", o + 1), w, 0, stor - 3);
  const std::int64_t flag = whole(rec, at("STOR", w + 3), STOR(static_cast<std::int32_t>(w + 3)));
  if (flag != 1) return;
  const std::int64_t q = whole(rec, at("STOR", w + 1), STOR(static_cast<std::int32_t>(w + 1)));
  within(rec, at("STOR", w + 1), q, 3, stor);
}

}  // namespace

// ---- the network state of one subsystem ------------------------------------------

void check_branches(const RecordReader& rec, std::int32_t ss) {
  const std::int32_t n = NBUS(ss);
  const std::int32_t nb = NBRANCH(ss);
  for (std::int32_t b = 1; b <= nb; ++b) {
    // End nodes: 0 is ground.
    within(rec, at("IEF", b, ss), IEF(b, ss), 0, n);
    within(rec, at("IET", b, ss), IET(b, ss), 0, n);
    // The criterion code is taken by its magnitude.
    if (IORV(b, ss) == std::numeric_limits<std::int32_t>::min()) rec.outside(at("IORV", b, ss), IORV(b, ss));
    // The owner: a record in STORI when positive; none when 0 or negative,
    // except that a negative value names the segment record of a
    // multi-segment device in RTCI.
    const std::int32_t o = THISBR(b, ss);
    if (o > 0) owner_record(rec, ss, b, o);
    if (std::abs(IORV(b, ss)) == kArrester && o > 0) arrester_energy(rec, o);
  }
  // The switches the network monitors and moves.
  for (std::int32_t k = 1; k <= NSWITCH(ss); ++k) {
    const std::int32_t b = SWLIST(k, ss);
    const std::int32_t code = std::abs(IORV(b, ss));
    if (code == kMultiSegment) segment_record(rec, ss, b);
    if (code == kArrester) arrester_table(rec, ss, b);
  }
}

void check_factor_lists(const RecordReader& rec, std::int32_t ss, std::int32_t order) {
  const std::int32_t n = NBUS(ss);
  if (n < 1) return;
  struct List {
    const Array<std::int32_t, 2>& first;
    const Array<std::int32_t, 2>& last;
    const Array<std::int32_t, 2>& list;
    std::string_view first_name, last_name, list_name;
  };
  const List lists[] = {{SPFIRSTB, SPLASTB, SPLISTB, "SPFIRSTB", "SPLASTB", "SPLISTB"},
                        {SPFIRSTA, SPLASTA, SPLISTA, "SPFIRSTA", "SPLASTA", "SPLISTA"}};
  for (const List& l : lists) {
    const std::int64_t length = std::max<std::int64_t>(l.last(n, ss), 0);
    for (std::int32_t r = 1; r <= n; ++r) {
      const std::int64_t last = l.last(r, ss);
      within(rec, at(l.last_name, r, ss), last, 0, length);
      within(rec, at(l.first_name, r, ss), l.first(r, ss), 1, last + 1);
      for (std::int64_t p = l.first(r, ss); p <= last; ++p)
        within(rec, at(l.list_name, p, ss), l.list(static_cast<std::int32_t>(p), ss), 1, order);
    }
  }
}

// ---- map information -----------------------------------------------------------

// The node map holds one block per page, in the order of the "MAP:" entries
// of the case's map file: the page's subsystem (0 for a page spread over
// several subsystems, whose routines give each node's subsystem themselves,
// and for a page without nodes), 0 for the page's ground, then the node of
// each page node (0: tied to ground); unused entries are 0. How many nodes
// each page has is not in the snapshot but in the map file and in the
// layouts of the case's routines, so the map is checked three times:
// - check_map, as it is read: the first page's subsystem and ground start
//   the map; every later entry may be a node or a later page's subsystem or
//   ground, and is bounded by what any of those may be;
// - check_pages, at the end of the read, block by block by the pages of the
//   map file;
// - check_page_block, on the first step, each block as a page of the case
//   takes it (without the map file, what checks the later pages' entries).
//   With the map file the pages were checked by their kinds, and a page
//   node is bounded by the most nodes of a subsystem. Without it the block
//   tells what it can: an entry above 0 is the subsystem the page lies in,
//   whose nodes bound the page's; an entry 0 is what a page in the spread
//   form holds, whatever the number of subsystems (a page of one subsystem
//   may be written so), and its nodes are bounded by the most nodes of a
//   subsystem. Its routines give each node's subsystem; a routine that
//   takes the entry as its subsystem instead is stopped by the model it
//   hands it to, which refuses a subsystem the case does not have where it
//   would look it up.
namespace {

// The pages of the map file checked the node map at the end of the read.
bool g_pages_checked = false;

void page_subsystem(const RecordReader& rec, std::int64_t i) {
  within(rec, at("NODEMAP", i), NODEMAP(static_cast<std::int32_t>(i)), 0, subsystems());
}
void page_ground(const RecordReader& rec, std::int64_t i) {
  within(rec, at("NODEMAP", i), NODEMAP(static_cast<std::int32_t>(i)), 0, 0);
}

}  // namespace

void check_map(const RecordReader& rec) {
  // The node map: the first page's block, then what any entry may be.
  const std::int64_t entries = used(nd::NNODES, NODEMAP);
  if (entries >= 1) page_subsystem(rec, 1);
  if (entries >= 2) page_ground(rec, 2);
  const std::int64_t top = std::max(most_nodes(), subsystems());
  for (std::int64_t i = 3; i <= entries; ++i)
    within(rec, at("NODEMAP", i), NODEMAP(static_cast<std::int32_t>(i)), 0, top);
  // The page subsystem map: the local subsystem numbers the case reader
  // allows (at most its allocated length); only the reading of the case's
  // lines translates them, which a start from a snapshot does not do.
  for (std::int64_t i = 1; i <= used(nd::SUBSYSPAGE, SUBS); ++i)
    within(rec, at("SUBS", i), SUBS(static_cast<std::int32_t>(i)), 0,
           std::min<std::int64_t>(NDAVAIL(nd::SUBSYSPAGE), extent(SUBS, 1)));
  // Radio links: positions in TX as allocated (at least one, also when the
  // case declares none), 0 where the map file gave none.
  for (std::int64_t i = 1; i <= used(nd::TXRX, TXRX); ++i)
    within(rec, at("TXRX", i), TXRX(static_cast<std::int32_t>(i)), 0,
           std::min<std::int64_t>(NDAVAIL(nd::TX), extent(TX, 1)));
  // The channel lists name output channels: as the case reader allows, any
  // of those allocated, which the output writers index.
  const std::int64_t channels = std::min(extent(OGB, 1), extent(OGBNAME, 1));
  for (std::int32_t k = 1; k <= NMOGBS; ++k) within(rec, at("MOGBS", k), MOGBS(k), 1, channels);
  for (std::int32_t k = 1; k <= NIOGBS; ++k) within(rec, at("IOGBS", k), IOGBS(k), 1, channels);
}

void check_pages(const RecordReader& rec, std::span<const Page> pages) {
  // The blocks of the pages, then the unused entries. A page whose map-file
  // entry names its subsystem lies wholly in it: its routines take the
  // entry as their subsystem and its nodes as nodes of that subsystem. The
  // entry of a page that names none is not read.
  const std::int64_t entries = used(nd::NNODES, NODEMAP);
  std::int64_t i = 1;
  for (const Page& page : pages) {
    if (i + 1 + page.nodes > entries) return;  // refused as the map file is read
    const std::int32_t ss = NODEMAP(static_cast<std::int32_t>(i));
    within(rec, at("NODEMAP", i), ss, page.subsystem >= 1 ? 1 : 0, subsystems());
    page_ground(rec, i + 1);
    for (std::int64_t k = 1; k <= page.nodes; ++k) {
      // The node's subsystem: the page's, or the one the map file gives it
      // on a page spread over subsystems.
      std::int64_t top = most_nodes();
      if (page.subsystem >= 1) {
        top = nodes(ss);
      } else if (k <= static_cast<std::int64_t>(page.node_subsystems.size())) {
        const std::int64_t s = page.node_subsystems[static_cast<std::size_t>(k - 1)];
        if (s >= 1 && s <= subsystems()) top = nodes(s);
      }
      within(rec, at("NODEMAP", i + 1 + k), NODEMAP(static_cast<std::int32_t>(i + 1 + k)), 0, top);
    }
    i += 2 + static_cast<std::int64_t>(page.nodes);
  }
  for (; i <= entries; ++i) within(rec, at("NODEMAP", i), NODEMAP(static_cast<std::int32_t>(i)), 0, 0);
}

void pages_checked(bool checked) { g_pages_checked = checked; }

void check_page_block(const RecordReader& rec, std::int64_t first, std::int64_t count) {
  if (count < 1) return;
  if (first < 1 || first + count - 1 > used(nd::NNODES, NODEMAP)) rec.outside("NNODES", ND(nd::NNODES));
  page_subsystem(rec, first);
  std::int64_t top = most_nodes();
  if (!g_pages_checked) {
    const std::int32_t ss = NODEMAP(static_cast<std::int32_t>(first));
    if (ss >= 1) top = nodes(ss);
  }
  if (count >= 2) page_ground(rec, first + 1);
  for (std::int64_t i = first + 2; i < first + count; ++i)
    within(rec, at("NODEMAP", i), NODEMAP(static_cast<std::int32_t>(i)), 0, top);
}

void check_element_sizes(const RecordReader& rec, std::int32_t elements, std::int32_t rows) {
  // Orders and list lengths that the matrices are allocated with.
  const std::int64_t largest = static_cast<std::int64_t>(NDAVAIL(nd::NODES)) + elements;
  within(rec, "MATORDER", MATORDER, 0, largest);
  within(rec, "MATSPARSITY", MATSPARSITY, 0, static_cast<std::int64_t>(MATORDER) * (MATORDER - 1) / 2 + 1);
  const std::int64_t ns = std::min<std::int64_t>(NDAVAIL(nd::SUBSYS), extent(MNACOUNT, 1));
  for (std::int32_t s = 1; s <= ns; ++s) {
    const std::int64_t count = MNACOUNT(s);
    within(rec, at("MNACOUNT", s), count, 0, elements);
    within(rec, at("MNASIZE", s), MNASIZE(s), count, MATORDER);
    if (count == 0) continue;
    // Elements belong to subsystems in use, one after another.
    if (s > subsystems()) rec.outside(at("MNACOUNT", s), count);
    within(rec, at("MNAFIRST", s), MNAFIRST(s), 1, elements - count + 1);
    within(rec, at("MNALAST", s), MNALAST(s), MNAFIRST(s) + count - 1, MNAFIRST(s) + count - 1);
    for (std::int32_t e = MNAFIRST(s); e <= MNALAST(s); ++e) within(rec, at("MNAELEM", e), MNAELEM(e).subsystem, s, s);
  }
  // The records beyond the case's ideal elements are kept cleared (they
  // name no subsystem) and are no elements; a record names a subsystem of
  // the case or none.
  for (std::int32_t e = 1; e <= elements; ++e)
    if (MNAELEM(e).subsystem != 0) within(rec, at("MNAELEM", e), MNAELEM(e).subsystem, 1, subsystems());
  for (std::int32_t r = 1; r <= rows; ++r) within(rec, at("MANAROW", r), MANAROW(r).word(13), 0, elements);
}

void check_elements(const RecordReader& rec, std::int32_t elements) {
  // The elements of each subsystem, as the network takes them.
  const std::int64_t in_use = std::min<std::int64_t>(subsystems(), extent(MNACOUNT, 1));
  for (std::int32_t s = 1; s <= in_use; ++s) {
    if (MNACOUNT(s) < 1) continue;
    for (std::int32_t e = std::max(MNAFIRST(s), 1); e <= std::min(MNALAST(s), elements); ++e) {
      const MnaElement& el = MNAELEM(e);
      for (std::size_t k = 0; k < el.nodes.size(); ++k)
        within(rec, at("MNAELEM node", e, static_cast<std::int64_t>(k) + 1), el.nodes[k], 0, nodes(s));
      // A kind-5 element is driven by the source of branch int1, a kind-9
      // element tied to the ideal branch int3.
      if (el.kind == 5) within(rec, at("MNAELEM int1", e), el.iparm[0], 1, branches(s));
      if (el.kind == 9) within(rec, at("MNAELEM int3", e), el.iparm[2], 1, branches(s));
    }
  }
  // The extra rows follow the nodes within the extended order.
  const std::int64_t ns = std::min<std::int64_t>(subsystems(), extent(MNASIZE, 1));
  for (std::int32_t s = 1; s <= ns; ++s)
    within(rec, at("MNASIZE", s), MNASIZE(s), static_cast<std::int64_t>(NBUS(s)) + MNACOUNT(s), MATORDER);
}

// ---- harmonic table ----------------------------------------------------------------

void check_harmonics(const RecordReader& rec) {
  constexpr std::int32_t kBranchRow = 9;
  constexpr std::int32_t kElementRow = 12;
  for (std::int32_t r = 1; r <= NHARM; ++r) {
    const std::int32_t s = IHARM(r, 8);
    within(rec, at("IHARM", r, 8), s, 1, subsystems());
    if (IHARM(r, 1) == kBranchRow) within(rec, at("IHARM", r, 2), IHARM(r, 2), 1, branches(s));
    if (IHARM(r, 1) == kElementRow) {
      within(rec, at("IHARM", r, 2), IHARM(r, 2), 0, nodes(s));
      within(rec, at("IHARM", r, 3), IHARM(r, 3), 0, nodes(s));
    }
  }
}

// ---- lines ---------------------------------------------------------------------------

namespace {

constexpr std::int32_t kBergeron = 0;
constexpr std::int32_t kFreDep = 1;
constexpr std::int32_t kFrePhase = 2;
constexpr std::int32_t kMfdtd = 3;
constexpr std::int32_t kClientEnd = -1;

// The smallest extent in dimension d of the arrays.
template <class... A>
std::int64_t least(int d, const A&... arrays) {
  return std::min<std::int64_t>({extent(arrays, d)...});
}

// The walk of the line table, with the running positions of each family.
class LineWalk {
 public:
  explicit LineWalk(const RecordReader& rec) : rec_(rec) {}
  void run();

 private:
  void signals(std::int32_t j, std::int32_t type);
  void family_index(std::int32_t j, std::int32_t i, std::int32_t& seen, std::int32_t total);
  void subsystem_nodes(std::string_view name, std::int32_t ss, const Array<std::int32_t, 1>& list, std::int64_t first,
                       std::int64_t n);
  void far_end(std::int32_t j, std::int32_t type, std::int64_t n);
  void modal(std::int32_t j, std::int32_t type, std::int32_t i);
  void phase(std::int32_t j, std::int32_t type, std::int32_t i);
  void mfdtd(std::int32_t j, std::int32_t i);
  void client(std::int32_t j, std::int64_t n);

  const RecordReader& rec_;
  std::int32_t servers_ = 0, clients_ = 0;
  std::int32_t modal_lines_ = 0, phase_lines_ = 0, mfdtd_lines_ = 0;
  // Modal lines: mode slot, transformation term, buffer, poles.
  std::int64_t slot_ = 0, transform_ = 0, buffer_ = 0, prop_ = 0, surge_ = 0;
  // Phase-domain and MFDTD lines: conductor slots.
  std::int64_t phase_slot_ = 0, mfdtd_slot_ = 0;
};

// Row j's index i into its family's tables: the rows of a family are
// numbered in the order of the table, 1 to the family's count.
void LineWalk::family_index(std::int32_t j, std::int32_t i, std::int32_t& seen, std::int32_t total) {
  ++seen;
  within(rec_, at("LINETAB", j, 2), i, seen, seen);
  within(rec_, at("LINETAB", j, 2), i, 1, total);
}

// The control signals of a row: what the signal copy between the ends of a
// line in this process, and the links to other processes, index.
void LineWalk::signals(std::int32_t j, std::int32_t type) {
  auto run = [&](int first_col, std::int64_t count, const Array<double, 1>& a) {
    if (count < 1) return;
    const std::int64_t first = LINETAB(j, first_col);
    within(rec_, at("LINETAB", j, first_col), first, 1, extent(a, 1) - count + 1);
  };
  if (type == 0) {
    const std::int64_t k1 = std::min(LINETAB(j, 9), LINETAB(j, 11));
    run(8, k1, CSCR);
    run(10, k1, CSCS);
    const std::int64_t k2 = std::min(LINETAB(j, 13), LINETAB(j, 7));
    run(12, k2, CSCR);
    run(6, k2, CSCS);
  } else {
    run(6, LINETAB(j, 7), CSCS);
    run(8, LINETAB(j, 9), CSCR);
  }
}

void LineWalk::subsystem_nodes(std::string_view name, std::int32_t ss, const Array<std::int32_t, 1>& list,
                               std::int64_t first, std::int64_t n) {
  within(rec_, at(name, first + n), first + n, 0, extent(list, 1));
  for (std::int64_t c = 1; c <= n; ++c)
    within(rec_, at(name, first + c), list(static_cast<std::int32_t>(first + c)), 1, nodes(ss));
}

// The far end of a line whose end 2 lies in another process: its values
// come in through the server end's buffer.
void LineWalk::far_end(std::int32_t j, std::int32_t type, std::int64_t n) {
  if (type != 1) return;
  within(rec_, "KNI-SERVERS", servers_, 1, extent(KNISBUF, 2));
  within(rec_, at("LINETAB", j, 5), n, 0, extent(KNISBUF, 1));
}

void LineWalk::modal(std::int32_t j, std::int32_t type, std::int32_t i) {
  const std::int64_t n = TLNCOND(i);
  within(rec_, at("TLNCOND", i), n, 0, least(1, LINEMAT, LINECUR));
  within(rec_, at("LINETAB", j, 3), LINETAB(j, 3), slot_, slot_);
  if (n < 1) return;
  const std::int32_t s1 = TLSUBS(i);
  const std::int32_t s2 = TLSUBR(i);
  within(rec_, at("TLSUBS", i), s1, 1, subsystems());
  if (type == 0) within(rec_, at("TLSUBR", i), s2, 1, subsystems());
  far_end(j, type, n);
  within(rec_, "NNUMMODES", NNUMMODES, slot_ + n, extent(TLMODEI4, 1));
  within(rec_, "NTRANSFORMS", NTRANSFORMS, transform_ + n * n, extent(TI, 1));
  subsystem_nodes("TLMODEI4", s1, TLMODEI4, slot_, n);
  if (type == 0) subsystem_nodes("TLMODEI3", s2, TLMODEI3, slot_, n);
  const bool fitted = TLBASIC4(i) == 1;
  for (std::int64_t mode = 1; mode <= n; ++mode) {
    const std::int32_t m = static_cast<std::int32_t>(slot_ + mode);
    const std::int64_t tau = TLTAUSTEP(m);
    within(rec_, at("TLTAUSTEP", m), tau, 1, std::numeric_limits<std::int32_t>::max());
    within(rec_, at("TLMODEI5", m), TLMODEI5(m), 1, tau);
    buffer_ += tau;
    within(rec_, "NTRAVWAVES", NTRAVWAVES, buffer_, extent(TLBUF1, 1));
    if (!fitted) continue;
    within(rec_, at("TLMODEI2", m), TLMODEI2(m), 0, NATTPOLES - prop_);
    within(rec_, at("TLMODEI1", m), TLMODEI1(m), 0, NSURGEPOLES - surge_);
    prop_ += TLMODEI2(m);
    surge_ += TLMODEI1(m);
  }
  slot_ += n;
  transform_ += n * n;
}

void LineWalk::phase(std::int32_t j, std::int32_t type, std::int32_t i) {
  const std::int64_t n = PHNCOND(i);
  const std::int64_t groups = PHBASIC5(i);
  const std::int64_t len = static_cast<std::int64_t>(PHBASIC6(i)) + 1;
  within(rec_, at("PHNCOND", i), n, 0,
         least(1, LINEMAT, LINECUR, PHMAT3, PHR1, PHR2, PHR3, PHR4, PHW3, PHW4, PHI2, PHMAT1, PHMAT2, PHWMAT1,
               PHWMAT2, PHPOLE3, PHPOLE4, PHPOLE6));
  within(rec_, at("PHBASIC5", i), groups, 0,
         std::min(least(1, PHI1, PHI3, PHI5), least(2, PHI4, PHR5, PHMAT1, PHMAT2, PHWMAT1, PHWMAT2, PHPOLE5,
                                                    PHPOLE2, PHPOLE1)));
  within(rec_, at("PHBASIC6", i), len - 1, 0, std::numeric_limits<std::int32_t>::max() - 1);
  within(rec_, at("PHBASIC4", i), PHBASIC4(i), 0, len);
  within(rec_, at("LINETAB", j, 3), LINETAB(j, 3), phase_slot_, phase_slot_);
  // Delay groups: their delays and buffer positions lie within the buffer
  // of one conductor; their pole counts within the pole arrays.
  for (std::int32_t k = 1; k <= groups; ++k) {
    within(rec_, at("PHI4", i, k), PHI4(i, k), 1, len);
    within(rec_, at("PHI3", k, i), PHI3(k, i), 1, len);
    within(rec_, at("PHI1", k, i), PHI1(k, i), 0, least(1, PHPOLE5, PHPOLE2, PHPOLE1));
  }
  for (std::int32_t c = 1; c <= n; ++c) within(rec_, at("PHI2", c, i), PHI2(c, i), 0, least(1, PHPOLE6, PHPOLE4, PHPOLE3));
  if (n < 1) return;
  const std::int32_t s1 = PHSUBS(i);
  const std::int32_t s2 = PHSUBR(i);
  within(rec_, at("PHSUBS", i), s1, 1, subsystems());
  if (type == 0) within(rec_, at("PHSUBR", i), s2, 1, subsystems());
  far_end(j, type, n);
  within(rec_, "NPHSIZE", NPHSIZE, phase_slot_ + n, least(1, PHNODE1, PHNODE2));
  subsystem_nodes("PHNODE2", s1, PHNODE2, phase_slot_, n);
  if (type == 0) subsystem_nodes("PHNODE1", s2, PHNODE1, phase_slot_, n);
  phase_slot_ += n;
}

void LineWalk::mfdtd(std::int32_t j, std::int32_t m) {
  const std::int64_t n = MFNCOND(m);
  within(rec_, at("MFNCOND", m), n, 0,
         least(1, LINEMAT, LINECUR, MFVHIST, MFIHIST1, MFIHIST2, MFIHIST3, MFICUR, MFPSI, ISH, ILH, Yp, Yh, Ym, YPINV,
               Zeta1, Xhi1, Zm, ZPINV, Ai, MFWPSI, MFWSEG, MFW1, MFW2, MFW3, MFW4, MFW5, MFW6, MFW7, MFW8, MFW9,
               MFW10, MFW11));
  within(rec_, at("LINETAB", j, 3), LINETAB(j, 3), mfdtd_slot_, mfdtd_slot_);
  if (n < 1) return;
  // Segments: positions 1 .. segments + 1 along the line.
  const std::int64_t segments = MFBASIC5(m);
  within(rec_, at("MFBASIC5", m), segments, 1,
         std::min(least(2, MFVHIST) - 1, least(2, MFIHIST1, MFIHIST2, MFIHIST3, MFICUR, MFPSI, MFWSEG)));
  within(rec_, at("MFBASIC6", m), MFBASIC6(m), 0,
         std::min({least(1, Alpha, Zeta2, Xhi2), least(3, MFPSI, Ai), least(2, MFWPSI)}));
  const std::int32_t s1 = MFSUBS(m);
  const std::int32_t s2 = MFSUBR(m);
  within(rec_, at("MFSUBS", m), s1, 1, subsystems());
  within(rec_, at("MFSUBR", m), s2, 1, subsystems());
  within(rec_, "NMFSIZE", NMFSIZE, mfdtd_slot_ + n, least(1, MFNODE1, MFNODE2));
  subsystem_nodes("MFNODE1", s1, MFNODE1, mfdtd_slot_, n);
  subsystem_nodes("MFNODE2", s2, MFNODE2, mfdtd_slot_, n);
  mfdtd_slot_ += n;
}

// A client end: its line lives in the other process; its conductors are
// nodes of the subsystem KNICLINE names.
void LineWalk::client(std::int32_t j, std::int64_t n) {
  within(rec_, "KNI-CLIENTS", clients_, 1, std::min<std::int64_t>(NKNI_CLI, least(1, KNICLINE)));
  within(rec_, "KNI-CLIENTS", clients_, 1, extent(KNICNODE, 2));
  within(rec_, at("LINETAB", j, 5), n, 0, extent(KNICNODE, 1));
  const std::int32_t ss = KNICLINE(clients_);
  within(rec_, at("KNICLINE", clients_), ss, 1, subsystems());
  for (std::int32_t c = 1; c <= n; ++c) within(rec_, at("KNICNODE", c, clients_), KNICNODE(c, clients_), 1, nodes(ss));
}

void LineWalk::run() {
  // Counts of the families and of the shared line ends.
  for (auto [name, v, a] : {std::tuple{"NTRAVWAVES", NTRAVWAVES, extent(TLBUF1, 1)},
                            std::tuple{"NTRANSFORMS", NTRANSFORMS, extent(TI, 1)},
                            std::tuple{"NTRANSPOLES", NTRANSPOLES, extent(TLTRC1, 1)},
                            std::tuple{"NSURGEPOLES", NSURGEPOLES, extent(TLZRC1, 1)},
                            std::tuple{"NATTPOLES", NATTPOLES, extent(TLPRC1, 1)},
                            std::tuple{"NNUMMODES", NNUMMODES, extent(TLMODEI1, 1)},
                            std::tuple{"NTLINES", NTLINES, extent(TLNCOND, 1)},
                            std::tuple{"NTLINES_PH", NTLINES_PH, extent(PHNCOND, 1)},
                            std::tuple{"NPHSIZE", NPHSIZE, extent(PHNODE1, 1)},
                            std::tuple{"NTLINES_MF", NTLINES_MF, extent(MFNCOND, 1)},
                            std::tuple{"NMFSIZE", NMFSIZE, extent(MFNODE1, 1)},
                            std::tuple{"NKNI_SRV", NKNI_SRV, least(1, KNISPORT, KNISID)},
                            std::tuple{"NKNI_CLI", NKNI_CLI, least(1, KNICPORT, KNICID, KNICLINE)}})
    within(rec_, name, v, 0, a);
  if (ND(nd::TLINES_TOTAL) < 1) return;
  within(rec_, "KNI line ends", static_cast<std::int64_t>(NKNI_SRV) + NKNI_CLI, 0, extent(KNIHOST, 1));
  // The rows the line solution walks; each has its line-end currents.
  const std::int32_t rows = static_cast<std::int32_t>(std::min<std::int64_t>(ND(nd::TLINES_TOTAL), extent(LINETAB, 1)));
  within(rec_, "TLINES-TOTAL", rows, 0, std::min(extent(LINECUR, 3), extent(LINEMAT, 3)));
  for (std::int32_t j = 1; j <= rows; ++j) {
    const std::int32_t code = LINETAB(j, 1);
    const std::int32_t type = LINETAB(j, 4);
    const std::int64_t n = LINETAB(j, 5);
    within(rec_, at("LINETAB", j, 1), code, kClientEnd, kMfdtd);
    // A client end (type 2) has no line here; every line has both ends
    // here (type 0) or its end 1 as a server end (type 1).
    within(rec_, at("LINETAB", j, 4), type, code == kClientEnd ? 2 : 0, code == kClientEnd ? 2 : 1);
    within(rec_, at("LINETAB", j, 5), n, 0, least(1, LINEMAT, LINECUR));
    if (type == 1) ++servers_;
    if (type == 2) ++clients_;
    signals(j, type);
    const std::int32_t i = LINETAB(j, 2);
    switch (code) {
      case kBergeron:
      case kFreDep:
        family_index(j, i, modal_lines_, NTLINES);
        modal(j, type, i);
        break;
      case kFrePhase:
        family_index(j, i, phase_lines_, NTLINES_PH);
        phase(j, type, i);
        break;
      case kMfdtd:
        family_index(j, i, mfdtd_lines_, NTLINES_MF);
        mfdtd(j, i);
        break;
      default: client(j, n); break;
    }
  }
  // Every shared line end has its row.
  within(rec_, "NKNI_SRV", NKNI_SRV, servers_, servers_);
  within(rec_, "NKNI_CLI", NKNI_CLI, clients_, clients_);
}

}  // namespace

void check_lines(const RecordReader& rec) { LineWalk(rec).run(); }

}  // namespace kalvo::snap

namespace kalvo {

void CHECK_PAGE_BLOCK(const std::int32_t& FIRST, const std::int32_t& COUNT) {
  snap::check_page_block(snap::RecordReader(CURUNIT, "READSNP"), FIRST, COUNT);
}

}  // namespace kalvo
