// Ideal elements: extra variables of the nodal equations (ideal and
// controlled sources, ideal transformers, elements tied to ideal branches),
// their numbering, their stamps in the working matrix, the check for loops
// of ideal voltage elements, and their accessors.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "include/branches.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "network/ideal_elements.hpp"
#include "network/network.hpp"
#include "network/switching.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "storage/matrices.hpp"
#include "storage/matrix_store.hpp"

namespace kalvo {

namespace {

std::int32_t element_records() {
  return MNAELEM.allocated() ? static_cast<std::int32_t>(MNAELEM.ubound(1)) : 0;
}

// Row of a "MANA:" row's element, checked.
MnaElement* element_of_row(std::int32_t row) {
  // A row outside MANAROW, or one whose word 13 is not an index from 1 to element_records(),
  // yields nullptr. Callers turn that into a fatal stop through bad_element.
  if (row < 1 || !MANAROW.allocated() || row > MANAROW.ubound(1)) return nullptr;
  const std::int32_t e = MANAROW(row).word(13);
  if (e < 1 || e > element_records()) return nullptr;
  return &MNAELEM(e);
}

MnaElement* element_at(std::int32_t e) {
  if (e < 1 || e > element_records()) return nullptr;
  return &MNAELEM(e);
}

// Because this is [[noreturn]], the callers below may dereference the element straight after their
// null check.
[[noreturn]] void bad_element(const char* name, std::int32_t which) {
  POSTMSG(0, 0, 2, 1, std::string("No ideal element for the number ") + std::to_string(which));
  ABORTRUN(name, 0);
}

}  // namespace

// Clears every record, then numbers the "MANA:" rows one subsystem at a time, so each subsystem
// owns one contiguous index range MNAFIRST .. MNALAST. MNA_PROCESS, MNA_DERIVED and MNA_NODECUR
// walk that range. Example: rows whose word 1 reads 2, 1, 2 give subsystem 1 element 1, and
// subsystem 2 elements 2 and 3. Rows whose subsystem lies outside 1 .. NSUBSYS get no element.
void MNA_GROUP() {
  const std::int32_t records = element_records();
  for (std::int32_t e = 1; e <= records; ++e) MNAELEM(e) = MnaElement{};
  std::int32_t e = 0;
  for (std::int32_t s = 1; s <= NSUBSYS; ++s) {
    MNACOUNT(s) = 0;
    MNAFIRST(s) = 0;
    MNALAST(s) = 0;
    for (std::int32_t r = 1; r <= MANACOUNT; ++r) {
      ManaRow& row = MANAROW(r);
      if (row.word(1) != s) continue;
      // Stops the run before a record past the end of MNAELEM would be written.
      if (e >= records) {
        POSTMSG(0, 0, 2, 1, "More ideal elements than the NMANA dimension allows");
        ABORTRUN("MNA_GROUP", 0);
      }
      MnaElement& el = MNAELEM(++e);
      el.subsystem = s;
      // Word 14 is held to 0 .. 5, so at most ten node words (words 3 through 12) are copied.
      const std::int32_t pairs = std::clamp(row.word(14), 0, 5);
      for (std::int32_t k = 0; k < 2 * pairs; ++k) el.nodes[static_cast<std::size_t>(k)] = row.word(3 + k);
      MNACOUNT(s) += 1;
      // Only set here, never cleared, so a subsystem with no rows keeps whatever flag it had.
      IDEALSS(s) = true;
      // Links the row back to its element; element_of_row reads this word.
      row.word(13) = e;
      if (MNAFIRST(s) == 0) MNAFIRST(s) = e;
      MNALAST(s) = e;
    }
  }
}

// Walks the undirected edges breadth first from a seed node. An edge whose far node is already
// listed closes a loop and gets -1; otherwise it gets 1 and its far node is queued. Example: edges
// (1,2), (2,3), (1,3). From 1, edges 0 and 2 are accepted and list nodes 2 and 3. From 2, edge 1
// finds 3 already listed and gets -1.
void MNA_PARALL(std::int32_t* STATUS, const std::int32_t& S, const std::int32_t* EDGES, const std::int32_t& COUNT) {
  // EDGES: the COUNT first nodes, then the COUNT second nodes.
  const std::int32_t n = COUNT;
  // Zero marks an edge not yet reached; both loops below treat it as open.
  for (std::int32_t k = 0; k < n; ++k) STATUS[k] = 0;
  std::vector<std::int32_t> list;
  list.reserve(static_cast<std::size_t>(2 * n + 1));
  if (n < 1) return;
  list.push_back(EDGES[0]);
  std::size_t taken = 0;
  for (;;) {
    while (taken < list.size()) {
      const std::int32_t v = list[taken++];
      for (std::int32_t k = 0; k < n; ++k) {
        if (STATUS[k] != 0) continue;
        std::int32_t u;
        if (EDGES[k] == v)
          u = EDGES[n + k];
        else if (EDGES[n + k] == v)
          u = EDGES[k];
        else
          continue;
        // Every edge touching a listed node is handled before a new seed is taken. A listed far
        // node therefore lies in the same component, or the edge joins a node to itself.
        if (std::find(list.begin(), list.end(), u) != list.end()) {
          POSTMSG(0, 0, 0, 1,
                  "parallel ideal branch between nodes  " + std::to_string(v) + " ," + std::to_string(u) +
                      " in subsystem " + std::to_string(S) + " disabled ");
          STATUS[k] = -1;
        } else {
          STATUS[k] = 1;
          list.push_back(u);
        }
      }
    }
    // When the queue is exhausted, the first edge still at 0 lies in a component not yet reached,
    // and its first node seeds the next walk.
    std::int32_t next = -1;
    for (std::int32_t k = 0; k < n; ++k)
      if (STATUS[k] == 0) {
        next = k;
        break;
      }
    if (next < 0) return;
    list.push_back(EDGES[next]);
  }
}

// Element e owns extended row and column g = nbus + (e - MNAFIRST) + 1. Example: nbus 10 and
// MNAFIRST 4 give element 4 row 11 and element 6 row 13. The rows past nbus are cleared, each
// element is stamped by kind, and ideal kind-0/5 elements that close a loop are then reduced to a
// lone unit diagonal.
void MNA_PROCESS(const std::int32_t& S) {
  const std::int32_t s = S;
  if (MNACOUNT(s) == 0) return;
  const GmView gmx = GETGMX(s);
  const MapView map = GETGMXMAP(s);
  const std::int32_t nbus = NBUS(s);
  const std::int32_t size = MNASIZE(s);
  // A non-null store means sparse storage: clearing walks only its stored entries. Otherwise the
  // dense loops cover all size columns.
  MatrixStore* held = gmx.store();
  // Row and column g of the extended matrix cleared, values and marks.
  const auto clear_cross = [&](std::int32_t g) {
    if (held) {
      for_each_in_row(*held, g, [&](std::int32_t p, std::int32_t) {
        held->gmx()[p] = 0.0;
        held->gmxmap()[p] = 0;
      });
      for_each_in_column(*held, g, [&](std::int32_t p, std::int32_t) {
        held->gmx()[p] = 0.0;
        held->gmxmap()[p] = 0;
      });
      return;
    }
    for (std::int32_t j = 1; j <= size; ++j) {
      gmx(g, j) = 0.0;
      map(g, j) = 0;
      gmx(j, g) = 0.0;
      map(j, g) = 0;
    }
  };
  if (held) {
    for (std::int32_t i = nbus + 1; i <= size; ++i) clear_cross(i);
  } else {
    for (std::int32_t j = 1; j <= size; ++j)
      for (std::int32_t i = nbus + 1; i <= size; ++i) {
        gmx(i, j) = 0.0;
        map(i, j) = 0;
        gmx(j, i) = 0.0;
        map(j, i) = 0;
      }
  }
  // Resets the flag on every record, not only this subsystem's. The switch below sets it again
  // only for kinds 0, 5 and 9.
  for (std::int32_t e = 1; e <= element_records(); ++e) MNAELEM(e).ideal = 0;

  // Node 0 has no row or column, so its terms are dropped; mark skips it too.
  auto add = [&](std::int32_t r, std::int32_t c, double v) {
    if (r == 0 || c == 0) return;
    gmx(r, c) += v;
  };
  auto mark = [&](std::int32_t n, std::int32_t g) {
    if (n == 0) return;
    // Marks both (n,g) and (g,n), so the pattern stays symmetric even for kinds 2 and 3, where add
    // writes only one side for some nodes.
    map(n, g) = MAP_PRESENT;
    map(g, n) = MAP_PRESENT;
  };
  std::vector<std::int32_t> edge_elements;
  for (std::int32_t e = MNAFIRST(s); e <= MNALAST(s); ++e) {
    MnaElement& el = MNAELEM(e);
    const std::int32_t g = nbus + (e - MNAFIRST(s)) + 1;
    const std::int32_t a = el.nodes[0], b = el.nodes[1], c = el.nodes[2], d = el.nodes[3];
    const double r2 = el.rparm[1];
    const double r3 = el.rparm[2];
    // The kinds follow the setters below: 1 from MNA_SETVCVS, 2 from MNA_SETVCCS, 3 from
    // MNA_SETCCCS, 4 from MNA_SETXFMR and 9 from MNA_SETIDBR. Any other kind gets only its
    // diagonal mark.
    switch (el.kind) {
      case 0:
      case 5:
        add(a, g, 1.0), add(g, a, 1.0), add(b, g, -1.0), add(g, b, -1.0);
        // A tiny r2 is skipped, so an ideal source keeps an exactly zero diagonal and counts as
        // ideal below.
        if (std::fabs(r2) > 1e-20) gmx(g, g) -= r2;
        mark(a, g), mark(b, g);
        el.ideal = std::fabs(r2) <= 1e-20 ? 1 : 0;
        break;
      case 1:
        add(g, a, -r2), add(g, b, r2), add(c, g, 1.0), add(g, c, 1.0), add(d, g, -1.0), add(g, d, -1.0);
        gmx(g, g) -= r3;
        mark(a, g), mark(b, g), mark(c, g), mark(d, g);
        break;
      case 2:
        add(g, a, r2), add(g, b, -r2), add(c, g, -1.0), add(d, g, 1.0);
        gmx(g, g) -= 1.0;
        mark(a, g), mark(b, g), mark(c, g), mark(d, g);
        break;
      case 3:
        add(a, g, 1.0), add(g, a, 1.0), add(b, g, -1.0), add(g, b, -1.0), add(c, g, -r2), add(d, g, r2);
        mark(a, g), mark(b, g), mark(c, g), mark(d, g);
        break;
      case 4:
        add(a, g, -r2), add(g, a, -r2), add(b, g, r2), add(g, b, r2);
        add(c, g, 1.0), add(g, c, 1.0), add(d, g, -1.0), add(g, d, -1.0);
        gmx(g, g) -= r2 * r2 * r3;
        mark(a, g), mark(b, g), mark(c, g), mark(d, g);
        break;
      case 9: {
        const std::int32_t br = el.iparm[2];
        // A branch number outside 1 .. NBRANCH(s) counts as not ideal, so IDEALBR is only read in
        // range.
        const bool ideal = br >= 1 && br <= NBRANCH(s) && IDEALBR(br, s);
        if (ideal) {
          add(a, g, 1.0), add(g, a, 1.0), add(b, g, -1.0), add(g, b, -1.0);
        } else {
          // With no node terms, a unit diagonal leaves this row standing alone while the branch is
          // not ideal.
          gmx(g, g) = 1.0;
        }
        mark(a, g), mark(b, g);
        // Ideal also needs GEQ of the branch below 1e-20.
        el.ideal = ideal && GEQ(br, s) < 1e-20 ? 1 : 0;
        break;
      }
      default:
        break;
    }
    // The diagonal is marked on every element, even where its value stays zero.
    map(g, g) = MAP_PRESENT;
    // Only ideal kind-0 and kind-5 elements enter the loop check; kind-9 elements do not.
    if (el.ideal == 1 && (el.kind == 0 || el.kind == 5)) edge_elements.push_back(e);
  }
  if (edge_elements.empty()) return;
  const std::int32_t count = static_cast<std::int32_t>(edge_elements.size());
  std::vector<std::int32_t> edges(static_cast<std::size_t>(2 * count));
  std::vector<std::int32_t> status(static_cast<std::size_t>(count));
  for (std::int32_t k = 0; k < count; ++k) {
    const MnaElement& el = MNAELEM(edge_elements[static_cast<std::size_t>(k)]);
    edges[static_cast<std::size_t>(k)] = el.nodes[0];
    edges[static_cast<std::size_t>(count + k)] = el.nodes[1];
  }
  MNA_PARALL(status.data(), s, edges.data(), count);
  // Each element MNA_PARALL disabled loses all node coupling and keeps only a unit diagonal, so
  // its row is not left empty.
  for (std::int32_t k = 0; k < count; ++k) {
    if (status[static_cast<std::size_t>(k)] != -1) continue;
    const std::int32_t g = nbus + (edge_elements[static_cast<std::size_t>(k)] - MNAFIRST(s)) + 1;
    clear_cross(g);
    gmx(g, g) = 1.0;
    map(g, g) = MAP_PRESENT;
  }
}

void MNA_DERIVED(const std::int32_t& S) {
  const std::int32_t s = S;
  if (MNACOUNT(s) == 0) return;
  for (std::int32_t e = MNAFIRST(s); e <= MNALAST(s); ++e) {
    MnaElement& el = MNAELEM(e);
    if (el.kind == 3 || el.kind == 4) el.derived = el.solved * el.rparm[1];
  }
}

// Sums, over the elements of S, solved or derived values with a sign set by which terminal equals
// N. Example: a kind-1 element with solved 3 adds 3 at node d and subtracts 3 at node c. Kinds 0,
// 5 and 9 add nothing.
double MNA_NODECUR(const std::int32_t& N, const std::int32_t& S) {
  const std::int32_t s = S;
  const std::int32_t n = N;
  if (MNACOUNT(s) == 0) return 0.0;
  double sum = 0.0;
  for (std::int32_t e = MNAFIRST(s); e <= MNALAST(s); ++e) {
    const MnaElement& el = MNAELEM(e);
    const std::int32_t a = el.nodes[0], b = el.nodes[1], c = el.nodes[2], d = el.nodes[3];
    const double x = el.solved;
    const double y = el.derived;
    switch (el.kind) {
      case 1:
        if (d == n) sum += x;
        if (c == n) sum -= x;
        break;
      case 2:
        if (c == n) sum += x;
        if (d == n) sum -= x;
        break;
      case 3:
        if (c == n) sum += y;
        if (d == n) sum -= y;
        if (a == n) sum -= x;
        if (b == n) sum += x;
        break;
      case 4:
        if (d == n) sum += x;
        if (c == n) sum -= x;
        if (a == n) sum += y;
        if (b == n) sum -= y;
        break;
      default:
        break;
    }
  }
  return sum;
}

void MNA_GETCUR(const std::int32_t& ROW, double& VALUE) {
  const MnaElement* el = element_of_row(ROW);
  if (el == nullptr) bad_element("MNA_GETCUR", ROW);
  VALUE = el->solved;
}

// Addresses the element by its index, not by its row, and leaves kind and rparm[2] unchanged.
void MNA_SETSRC(const double& REAL1, const double& REAL2, const std::int32_t& INT1, const std::int32_t& INT2,
                const std::int32_t& ELEMENT) {
  MnaElement* el = element_at(ELEMENT);
  if (el == nullptr) bad_element("MNA_SETSRC", ELEMENT);
  el->rparm[0] = REAL1;
  el->rparm[1] = REAL2;
  el->iparm[0] = INT1;
  el->iparm[1] = INT2;
}

namespace {
// Clears rparm[0]. rparm[2] is written only when with_r is set, so VCCS and CCCS keep the old
// value; MNA_PROCESS does not read it for kinds 2 and 3.
void set_kind(const char* name, std::int32_t row, std::int32_t kind, double g, double r, bool with_r) {
  MnaElement* el = element_of_row(row);
  if (el == nullptr) bad_element(name, row);
  el->kind = kind;
  el->rparm[0] = 0.0;
  el->rparm[1] = g;
  if (with_r) el->rparm[2] = r;
}
}  // namespace

void MNA_SETVCVS(const double& G, const double& R, const std::int32_t& ROW) { set_kind("MNA_SETVCVS", ROW, 1, G, R, true); }
void MNA_SETVCCS(const double& G, const std::int32_t& ROW) { set_kind("MNA_SETVCCS", ROW, 2, G, 0.0, false); }
void MNA_SETCCCS(const double& G, const std::int32_t& ROW) { set_kind("MNA_SETCCCS", ROW, 3, G, 0.0, false); }
void MNA_SETXFMR(const double& G, const double& R, const std::int32_t& ROW) { set_kind("MNA_SETXFMR", ROW, 4, G, R, true); }

// iparm[2] names the branch that MNA_PROCESS tests with IDEALBR and GEQ; rparm[2] is not touched.
void MNA_SETIDBR(const double& REAL1, const double& REAL2, const std::int32_t& INT3, const std::int32_t& INT4,
                 const std::int32_t& ELEMENT) {
  MnaElement* el = element_at(ELEMENT);
  if (el == nullptr) bad_element("MNA_SETIDBR", ELEMENT);
  el->kind = 9;
  el->rparm[0] = REAL1;
  el->rparm[1] = REAL2;
  el->iparm[2] = INT3;
  el->iparm[3] = INT4;
}

}  // namespace kalvo
