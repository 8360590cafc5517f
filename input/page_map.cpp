// Page node mapping ("MAP:" entries), node translation, and the subsystem and
// node number checks of the page readers.
#include "input/page_map.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "host/link.hpp"
#include "include/fnames.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/section_io.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kNodelkup = "NODELKUP    ";
constexpr std::string_view kKalvoNode = "KALVO_NODE  ";
constexpr std::string_view kSsnum = "SSNUM       ";
constexpr std::string_view kCheckssn = "CHECKSSN    ";
constexpr std::string_view kNodenum = "NODENUM     ";

// The next record of a "MAP:" entry must be a data line: a key line there
// means the entry ended before its records.
void next_mapping_record() {
  // RDCMNT skips comment lines; a key other than "MAP:", or a non-data line, means the entry's
  // records ran out.
  RDCMNT();
  if (SECTIONKEY != "MAP:" || !input::at_data_line())
    input::stop_with(kNodelkup, 2, "Unexpected end of node mapping");
}

// The node of page-local NODE through the page block at OFFSET, within the
// part of NODEMAP that the pages use.
std::int32_t mapped_node(std::int32_t offset, std::int32_t node, std::string_view routine) {
  // The page-local node indexes the page's block directly, since NODEMAP(offset + k) holds local
  // node k and NODEMAP(offset) is ground.
  const long long i = static_cast<long long>(offset) + node;
  // The bound is NNODE, the end of all blocks read so far. Example: offset 2 with M = 5 gives
  // NNODE 7; node 6 gives i = 8 and stops with a map of 5 nodes.
  if (i > NNODE || !input::index_in(NODEMAP, i)) {
    const auto m = static_cast<std::int32_t>(std::max<long long>(0, static_cast<long long>(NNODE) - offset));
    input::stop_with(routine, 1, "Node number ", node, " is not in the page's node map of ", m,
                     " nodes");
  }
  return NODEMAP(i);
}

}  // namespace

void NODELKUP(std::int32_t& IBASE, std::int32_t& ISSOFF, std::int32_t& ICSCS, std::int32_t& ICSCR) {
  // The base leaves two slots before the nodes: b - 1 for the subsystem and b for ground. On the
  // first page NNODE is 0, so b = 2, NODEMAP(1) = S, NODEMAP(2) = 0, and the nodes fill 3 .. 2 +
  // M.
  const std::int32_t b = NNODE + 2;
  const std::int32_t map_size = NODEMAP.allocated() ? static_cast<std::int32_t>(NODEMAP.size()) : 0;
  if (b > map_size)
    input::stop_with(kNodelkup, 2, "Too many page nodes for the NNODES dimension: ", b, " > ", map_size);
  IBASE = b;
  NODEMAP(b) = 0;
  // The subsystem offset is NSUBS as it stands before a "NEW" page advances it.
  ISSOFF = NSUBS;
  ICSCS = 0;
  ICSCR = 0;

  // Node record: S, M, then the M global nodes.
  next_mapping_record();
  // The position is remembered so that the same record can be read again with its node list once M
  // is known and checked.
  const long long mark = input::unit_mark();
  std::int32_t s = 0;
  std::int32_t m = 0;
  ReadResult r = read_values_unit(CURUNIT, s, m);
  if (!r.ok()) input::read_failed(r, kNodelkup, 2, "Error reading map file");
  PAGEKIND = (s == 0 && m > 0) ? "NEW" : "OLD";
  if (s < 0 || s > NSUBSYS) input::stop_with(kNodelkup, 2, "Out of range subsystem #", s);
  if (m < 0) input::stop_with(kNodelkup, 2, "Negative number of nodes: ", m);
  // Checked before the reread writes NODEMAP(b + 1 .. b + M).
  const long long block_end = static_cast<long long>(b) + m;
  if (block_end > map_size)
    input::stop_with(kNodelkup, 2, "Too many page nodes for the NNODES dimension: ",
                     static_cast<std::int32_t>(std::min<long long>(block_end, INT32_MAX)), " > ", map_size);
  // The span starts one past NODEMAP(b), so it begins at local node 1.
  r = input::reread(mark, s, m, std::span<std::int32_t>(&NODEMAP(b) + 1, static_cast<std::size_t>(m)));
  if (!r.ok()) input::read_failed(r, kNodelkup, 2, "Error reading map file");
  bool bad = false;
  // Every out-of-range node is reported before the single stop.
  for (std::int32_t k = 1; k <= m; ++k) {
    const std::int32_t n = NODEMAP(b + k);
    if (n < 0 || n > NDAVAIL(nd::NODES)) {
      input::say("Invalid node number: ", n);
      bad = true;
    }
  }
  if (bad) input::stop_with(kNodelkup, 2, "Errors occurred in PAGES section of map file");
  // NNODE now ends this page's block, and it is the base the next entry's b is built from.
  NNODE = b + m;
  NODEMAP(b - 1) = s;

  if (PAGEKIND == "NEW") {
    // Subsystem record: K slots, C distinct subsystems, one per node.
    next_mapping_record();
    std::int32_t k_slots = 0;
    std::int32_t c = 0;
    // Each "NEW" page writes the subsystems of its nodes over NODESS(1 .. M), so later SSNUM calls
    // on a "NEW" page see the values of the latest such entry.
    r = read_values_unit(CURUNIT, k_slots, c,
                         std::span<std::int32_t>(NODESS.data(), static_cast<std::size_t>(m)));
    if (!r.ok()) input::read_failed(r, kNodelkup, 2, "Error reading Subsystem information in map file");
    if (c < 0 || c > NSUBSYS) input::stop_with(kNodelkup, 2, "Out of range # of subsystems in map file", c);
    // Counts distinct subsystem numbers; e.g. s = 2 2 3 gives 2, and C must then be 2.
    std::vector<char> seen(static_cast<std::size_t>(NSUBSYS) + 1, 0);
    std::int32_t distinct = 0;
    for (std::int32_t k = 1; k <= m; ++k) {
      const std::int32_t sk = NODESS(k);
      if (sk < 0 || sk > NSUBSYS) input::stop_with(kNodelkup, 2, "Out of range subsystem # in map file", sk);
      if (!seen[static_cast<std::size_t>(sk)]) {
        seen[static_cast<std::size_t>(sk)] = 1;
        ++distinct;
      }
    }
    if (distinct != c) input::stop_with(kNodelkup, 2, "Incorrect subsystem count in map file", c);
    // Slots run the subsystem offsets of the later pages forward only.
    if (k_slots < 0) input::stop_with(kNodelkup, 2, "Negative # of subsystem slots in map file", k_slots);
    // K of 0 reserves as many slots as there are distinct subsystems; NSUBS then becomes the next
    // entry's subsystem offset.
    if (k_slots == 0) k_slots = c;
    NSUBS = ISSOFF + k_slots;
  }

  // CSC record.
  next_mapping_record();
  r = read_values_unit(CURUNIT, ICSCS, ICSCR);
  if (!r.ok()) input::read_failed(r, kNodelkup, 2, "Error reading CSC offsets in map file");
  // Both begin indices must lie within their CSC dimensions; 0 is allowed.
  if (ICSCS < 0 || ICSCS > ND(nd::CSCS)) input::stop_with(kNodelkup, 2, "Out of range CSC begin index", ICSCS);
  if (ICSCR < 0 || ICSCR > ND(nd::CSCR)) input::stop_with(kNodelkup, 2, "Out of range CSC begin index", ICSCR);
}

void KALVO_NODE(const std::int32_t& IBASE, const std::int32_t& NLOC, std::int32_t& NGLOB) {
  const std::int32_t base = IBASE;
  const std::int32_t nloc = NLOC;
  // Ground, 0, passes through, but a negative node is rejected before any lookup.
  if (nloc < 0) input::stop_with(kNodenum, 1, "Negative node number encountered");
  const std::int32_t nglob = base == 0 ? nloc : mapped_node(base, nloc, kKalvoNode);
  if (nglob > NDAVAIL(nd::NODES))
    input::stop_with(kKalvoNode, 1, "Branch node ", nloc, "=>", nglob, "is > ", NDAVAIL(nd::NODES));
  NGLOB = nglob;
  // Ground and pages without a map have no subsystem to check against.
  if (base == 0 || nloc == 0) return;
  const std::int32_t iss = SSNUM(base, nloc);
  // The global node must also fit the bus count of its own subsystem, not only the NODES
  // dimension.
  if (nglob > NBUS(iss)) input::stop_with(kKalvoNode, 1, "Node number ", nloc, "=>", nglob, "is > ", NBUS(iss));
}

std::int32_t SSNUM(const std::int32_t& IBASE, const std::int32_t& NODE) {
  // With no map file name, the whole case is one subsystem, and NSUBSYS is forced to 1.
  if (MAPSNAPFNAME.blank()) {
    NSUBSYS = 1;
    return 1;
  }
  const std::int32_t base = IBASE;
  const std::int32_t node = NODE;
  std::int32_t ss = 0;
  // On an "OLD" page the whole page shares the subsystem kept at NODEMAP(base - 1); a base below 2
  // means no block was read.
  if (PAGEKIND == "OLD") {
    if (!input::index_in(NODEMAP, static_cast<long long>(base) - 1) || base < 2)
      input::stop_with(kSsnum, 1, "No page map gives the subsystem of node ", node);
    ss = NODEMAP(base - 1);
  } else {
    if (!input::index_in(NODESS, node))
      input::stop_with(kSsnum, 1, "No page map gives the subsystem of node ", node);
    ss = NODESS(node);
  }
  CHECKSSN(ss);
  return ss;
}

// Order of checks: above NSUBSYS, then zero, then negative, each stopping the run with its own
// message.
void CHECKSSN(const std::int32_t& SS) {
  const std::int32_t ss = SS;
  if (ss > NSUBSYS) {
    input::say("Subsystem # ", ss, " is > max. subsystems to be used");
    input::stop_with(kCheckssn, 1, "Check for missmatches in mapfile and datafiles");
  }
  if (ss == 0) {
    input::say("Zero subsystem # encountered");
    input::stop_with(kCheckssn, 1, "Check for missmatch between map file and datafile");
  }
  if (ss < 0) input::stop_with(kCheckssn, 1, "Negative subsystem # encountered");
}

std::int32_t NODENUM(const std::int32_t& OFFSET, const std::int32_t& NODE) {
  const std::int32_t node = NODE;
  if (node < 0) input::stop_with(kNodenum, 1, "Negative node number encountered");
  // Offset 0 means no page map. Unlike KALVO_NODE, there is no dimension or NBUS check here.
  if (OFFSET == 0) return node;
  return mapped_node(OFFSET, node, kNodenum);
}

void READER_NOTICE() {
  // Nothing is sent unless a front end is connected; the value 18 is put into record 0 and then
  // sent.
  if (!CONNECTED) return;
  FE_PUT_INT(0, 18);
  FE_SEND(0);
}

}  // namespace kalvo
