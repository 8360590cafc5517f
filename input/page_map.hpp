#pragma once
// Page node mapping and the subsystem and node number checks.
//
// A case is drawn on pages; each page file numbers its nodes from 1 (0 is
// ground). Each "MAP:" entry of the map file gives the page's node map:
// NODELKUP appends one block to NODEMAP (include/s1.hpp) for it,
//
//   NODEMAP(b - 1)  subsystem written in the entry (0 for a "NEW" page)
//   NODEMAP(b)      0: local node 0 is ground
//   NODEMAP(b + k)  global node of page-local node k, k = 1 .. M
//
// with the page base b = NNODE + 2 (NNODE as before the entry; NNODE is
// b + M after it), and sets PAGEKIND: "OLD" (the page lies in subsystem
// NODEMAP(b - 1)) or "NEW" (NODESS(k) is the subsystem of local node k).
// Every reader of a page section (voltages, branches, ideal elements,
// transformers, lines) turns page-local node numbers into the node numbers
// of their electrical subsystem with KALVO_NODE and finds the subsystem with
// SSNUM. Faults stop the run: context code 2 (map file) in NODELKUP, 1 (page
// file) elsewhere.

#include <cstdint>

namespace kalvo {

// The four values that a page's "MAP:" entry produces, kept by the case-file
// reader for the page and passed to every page reader.
struct PageMapping {
  std::int32_t node_offset = 0;       // page base b; 0: no page map
  std::int32_t subsystem_offset = 0;  // NSUBS before the entry: local subsystem k is SUBS(offset + k)
  std::int32_t cscs_begin = 0;        // begin index into CSCS
  std::int32_t cscr_begin = 0;        // begin index into CSCR
};

// Reads the data records of one "MAP:" entry (the key line was just read):
// the node record "S M n(1) .. n(M)", for a "NEW" page (S = 0, M > 0) the
// subsystem record "K C s(1) .. s(M)", and the record of the two CSC begin
// indices. Extends NODEMAP, sets PAGEKIND, NNODE, NSUBS, NODESS and the four
// outputs. Does not move on to the next line.
void NODELKUP(std::int32_t& IBASE, std::int32_t& ISSOFF, std::int32_t& ICSCS, std::int32_t& ICSCR);
inline void NODELKUP(PageMapping& PAGE) {
  NODELKUP(PAGE.node_offset, PAGE.subsystem_offset, PAGE.cscs_begin, PAGE.cscr_begin);
}

// NGLOB = the global node of page-local node NLOC on the page of base IBASE
// (IBASE 0: NLOC itself; NLOC 0: ground, 0). Stops the run on a negative
// node, a node above the page's node count, a global node above the NODES
// dimension or above the node count NBUS of its subsystem, and a bad
// subsystem.
void KALVO_NODE(const std::int32_t& IBASE, const std::int32_t& NLOC, std::int32_t& NGLOB);

// Electrical subsystem of page-local node NODE (1 or above) on the page of
// base IBASE: 1 when the case has no map file (NSUBSYS becomes 1), the page's
// subsystem on an "OLD" page, else NODESS(NODE); checked by CHECKSSN.
std::int32_t SSNUM(const std::int32_t& IBASE, const std::int32_t& NODE);

// Stops the run unless 1 <= SS <= NSUBSYS.
void CHECKSSN(const std::int32_t& SS);

// Global node of page-local NODE for the page offset OFFSET (OFFSET 0: NODE
// itself). A negative node stops the run.
std::int32_t NODENUM(const std::int32_t& OFFSET, const std::int32_t& NODE);

// Connected to the front end: sends the reader notice (record 18).
void READER_NOTICE();

}  // namespace kalvo
