// The packed branch lists of the electrical subsystems, by kind.

#include "network/branch_kinds.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "base/array.hpp"
#include "include/branches.hpp"
#include "include/nd.hpp"
#include "include/s1.hpp"
#include "network/network.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace branch_kinds {

namespace {

// State of a subsystem's lists.
enum State : std::int32_t { NONE = 0, BUILT = 1, SETTLED = 2 };

Array<std::int32_t, 3> g_lists;  // (position, kind, subsystem)
Array<std::int32_t, 2> g_count;  // (kind, subsystem)
Array<std::int32_t, 2> g_state;  // (1 the state, 2 the branch count built for,
                                 //  3 the plain CCBRD copies made, 4 history
                                 //  terms pending, 5 history terms formed
                                 //  ahead; subsystem)
Array<double, 2> g_work;         // (branch, 1)
// Kind codes of the HISTORY entries, (position - 1) + (subsystem - 1) * stride.
std::vector<std::uint8_t> g_hist_codes;
std::int64_t g_hist_stride = 0;
// Packed values of the plain inductive branches, then of the plain
// capacitive ones, (position - 1) + (subsystem - 1) * stride.
std::vector<Plain> g_plain;
std::int64_t g_plain_stride = 0;
// Kind codes of the HIST_OTHER entries, laid out as g_hist_codes.
std::vector<std::uint8_t> g_other_codes;
// Node sums of the history terms: per subsystem g_node_room + 1 starts and
// 2 * stride entries; g_node_count(s) the nodes they were built for, -1
// when they were not.
std::vector<std::int32_t> g_node_first;
std::vector<std::int32_t> g_node_branch;
std::vector<float> g_node_sign;
std::vector<std::int32_t> g_node_count;
std::int64_t g_node_room = 0;
// Per subsystem, laid out as g_plain with HELD values per position: the
// held values (see held); the place among them of the value each node-sum
// entry adds; a mark per branch number (index branch - 1) for the packed
// ones.
std::vector<double> g_held;
std::vector<std::int32_t> g_node_slot;
std::vector<std::uint8_t> g_packed_mark;

void allocate(std::int64_t branches, std::int64_t subsystems, const char* routine) {
  branches = std::max<std::int64_t>(branches, 1);
  subsystems = std::max<std::int64_t>(subsystems, 1);
  try {
    g_lists.allocate(branches, KIND_COUNT, subsystems);
    g_count.allocate(KIND_COUNT, subsystems);
    g_state.allocate(5, subsystems);
    g_work.allocate(branches, 1);
    g_hist_codes.assign(static_cast<std::size_t>(branches * subsystems), 0);
    g_hist_stride = branches;
    g_plain.assign(static_cast<std::size_t>(branches * subsystems), Plain{});
    g_plain_stride = branches;
    g_other_codes.assign(static_cast<std::size_t>(branches * subsystems), 0);
    g_node_room = std::max<std::int64_t>({NDAVAIL(nd::NODES), CHIST.allocated() ? CHIST.extent(1) : 0, 1});
    g_node_first.assign(static_cast<std::size_t>((g_node_room + 1) * subsystems), 0);
    g_node_branch.assign(static_cast<std::size_t>(2 * branches * subsystems), 0);
    g_node_sign.assign(static_cast<std::size_t>(2 * branches * subsystems), 0.0f);
    g_node_count.assign(static_cast<std::size_t>(subsystems), -1);
    g_held.assign(static_cast<std::size_t>(HELD * branches * subsystems), 0.0);
    g_node_slot.assign(static_cast<std::size_t>(2 * branches * subsystems), 0);
    g_packed_mark.assign(static_cast<std::size_t>(branches * subsystems), 0);
  } catch (const std::bad_alloc&) {
    release();
    POSTMSG(0, 0, 2, 1, "Ran out of memory while allocating the branch kind lists");
    ABORTRUN(routine, 0);
  }
}

bool fits(std::int64_t branches, std::int64_t subsystem) {
  return g_lists.allocated() && branches <= g_lists.extent(1) && subsystem >= 1 && subsystem <= g_lists.extent(3);
}

// The node sums of subsystem s from its HISTORY list (COUNT entries from
// HISTORY): a counting sort of the end nodes that keeps branch order within
// each node.
// TERM_OF holds the term position of each branch of the list (by branch
// number).
void build_node_terms(std::int32_t s, const std::int32_t* history, std::int32_t count, const Column<double>& term_of) {
  g_node_count[static_cast<std::size_t>(s - 1)] = -1;
  const std::int32_t n = NBUS(s);
  if (n < 0 || n > g_node_room) return;
  std::int32_t* const first = g_node_first.data() + (s - 1) * (g_node_room + 1);
  const std::int64_t base = (s - 1) * 2 * g_lists.extent(1);
  std::int32_t* const branch = g_node_branch.data() + base;
  float* const sign = g_node_sign.data() + base;
  std::int32_t* const slot = g_node_slot.data() + base;
  // Entries per node at first[node], then running starts.
  std::fill(first, first + n + 1, 0);
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t b = history[k];
    const std::int32_t from = IEF(b, s);
    const std::int32_t to = IET(b, s);
    if (from < 0 || from > n || to < 0 || to > n) return;
    if (from != 0) ++first[from];
    if (to != 0) ++first[to];
  }
  std::int32_t at = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const std::int32_t c = first[i];
    first[i] = at;
    at += c;
  }
  // first[i] is now the start of node i's entries; filling moves it to
  // their end, which is the start of node i + 1's.
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t b = history[k];
    const std::int32_t from = IEF(b, s);
    const std::int32_t to = IET(b, s);
    const auto t = static_cast<std::int32_t>(term_of[b]);
    if (from != 0) {
      branch[first[from]] = b;
      slot[first[from]] = HELD * t + HELD_TERM;
      sign[first[from]++] = 1.0f;
    }
    if (to != 0) {
      branch[first[to]] = b;
      slot[first[to]] = HELD * t + HELD_NEGATED;
      sign[first[to]++] = -1.0f;
    }
  }
  first[0] = 0;
  g_node_count[static_cast<std::size_t>(s - 1)] = n;
}

}  // namespace

void size_lists(const char* routine) {
  const std::int64_t branches = std::max<std::int32_t>(NDAVAIL(nd::BRANCHES), 1);
  const std::int64_t subsystems = std::max<std::int32_t>(NDAVAIL(nd::SUBSYS), 1);
  if (g_lists.allocated() && g_lists.extent(1) == branches && g_lists.extent(3) == subsystems) {
    g_state.fill(NONE);
    return;
  }
  allocate(branches, subsystems, routine);
}

void release() {
  g_lists.release();
  g_count.release();
  g_state.release();
  g_work.release();
  std::vector<std::uint8_t>().swap(g_hist_codes);
  g_hist_stride = 0;
  std::vector<Plain>().swap(g_plain);
  g_plain_stride = 0;
  std::vector<std::uint8_t>().swap(g_other_codes);
  std::vector<std::int32_t>().swap(g_node_first);
  std::vector<std::int32_t>().swap(g_node_branch);
  std::vector<float>().swap(g_node_sign);
  std::vector<std::int32_t>().swap(g_node_count);
  g_node_room = 0;
  std::vector<double>().swap(g_held);
  std::vector<std::int32_t>().swap(g_node_slot);
  std::vector<std::uint8_t>().swap(g_packed_mark);
}

void build(std::int32_t s) {
  commit(s);
  const std::int32_t nbr = NBRANCH(s);
  // Lists that the set-up did not size (a network driven without it) are
  // sized here, once.
  if (!fits(nbr, s)) {
    allocate(std::max<std::int64_t>(nbr, NDAVAIL(nd::BRANCHES)), std::max<std::int64_t>(s, NDAVAIL(nd::SUBSYS)),
             "NETSOLVE");
  }

  // Switched branches: the SWITCH flag or an entry of the switch list.
  const Column<double> mark = work();
  for (std::int32_t b = 1; b <= nbr; ++b) mark[b] = 0.0;
  for (std::int32_t k = 1; k <= NSWITCH(s); ++k) {
    const std::int32_t b = SWLIST(k, s);
    if (b >= 1 && b <= nbr) mark[b] = 1.0;
  }

  std::int32_t* const lists = &g_lists(1, 1, s);
  const std::int64_t stride = g_lists.extent(1);
  std::int32_t count[KIND_COUNT] = {};
  std::uint8_t* const codes = g_hist_codes.data() + (s - 1) * g_hist_stride;
  std::uint8_t* const other_codes = g_other_codes.data() + (s - 1) * g_hist_stride;
  const auto add = [&](Kind k, std::int32_t b) {
    const int i = static_cast<int>(k);
    lists[i * stride + count[i]++] = b;
  };
  for (std::int32_t b = 1; b <= nbr; ++b) {
    const bool switched = SWITCH(b, s) || mark[b] != 0.0;
    const bool model = DEFRDBR(b, s);
    const bool source = SOURCE(b, s);
    const bool inductive = INDUCTOR(b, s);
    const bool capacitive = CAPACITR(b, s);
    const bool special = switched || source || IDEALBR(b, s) || IORV(b, s) == 5;
    if (special) {
      add(Kind::SPECIAL, b);
    } else if (model) {
      add(Kind::COMPONENT, b);
    } else if (inductive && capacitive) {
      add(Kind::RLC, b);
    } else if (inductive) {
      add(Kind::INDUCTIVE, b);
    } else if (capacitive) {
      add(Kind::CAPACITIVE, b);
    } else {
      add(Kind::RESISTIVE, b);
    }
    const bool history = !model && (inductive || capacitive);
    if (history) {
      add(inductive && capacitive ? Kind::HIST_LC : (inductive ? Kind::HIST_L : Kind::HIST_C), b);
      codes[count[static_cast<int>(Kind::HISTORY)]] =
          static_cast<std::uint8_t>((inductive ? HIST_HAS_L : 0) | (capacitive ? HIST_HAS_C : 0));
      add(Kind::HISTORY, b);
    }
    if (model) add(Kind::MODEL, b);
    if (source || switched) add(Kind::SOURCES, b);
    if (model || source || switched) add(Kind::INJECTING, b);
    if (source || switched || model || THISBR(b, s) != 0) add(Kind::EBR_MOVES, b);
    if (history || model) add(Kind::CCBR_MOVES, b);
    if ((history && special) || model) add(Kind::CCBR_REST, b);
    if (history && (special || (inductive && capacitive))) {
      other_codes[count[static_cast<int>(Kind::HIST_OTHER)]] =
          static_cast<std::uint8_t>((inductive ? HIST_HAS_L : 0) | (capacitive ? HIST_HAS_C : 0));
      add(Kind::HIST_OTHER, b);
    }
    if (switched || model) add(Kind::GEQ_MOVES, b);
  }
  for (int k = 0; k < KIND_COUNT; ++k) g_count(k + 1, s) = count[k];
  // Term positions: the packed inductive, the packed capacitive, the rest
  // of the history terms; the packed branches marked.
  std::uint8_t* const packed = g_packed_mark.data() + (s - 1) * g_plain_stride;
  std::fill(packed, packed + nbr, std::uint8_t{0});
  std::int32_t position = 0;
  for (const Kind k : {Kind::INDUCTIVE, Kind::CAPACITIVE, Kind::HIST_OTHER}) {
    const int i = static_cast<int>(k);
    for (std::int32_t e = 0; e < count[i]; ++e) {
      const std::int32_t b = lists[i * stride + e];
      mark[b] = position++;
      if (k != Kind::HIST_OTHER) packed[b - 1] = 1;
    }
  }
  build_node_terms(s, lists + static_cast<int>(Kind::HISTORY) * stride, count[static_cast<int>(Kind::HISTORY)],
                   mark);
  g_state(1, s) = BUILT;
  g_state(2, s) = nbr;
  g_state(3, s) = 0;
  g_state(4, s) = 0;
  g_state(5, s) = 0;
}

bool ready(std::int32_t s) {
  return g_state.allocated() && s >= 1 && s <= g_state.extent(2) && g_state(1, s) != NONE &&
         g_state(2, s) == NBRANCH(s);
}

void ensure(std::int32_t s) {
  if (!ready(s)) build(s);
}

bool settled(std::int32_t s) { return ready(s) && g_state(1, s) == SETTLED; }

namespace {

void pack_plain(std::int32_t s) {
  Plain* out = g_plain.data() + (s - 1) * g_plain_stride;
  const List ind = list(s, Kind::INDUCTIVE);
  for (const std::int32_t b : ind) {
    *out++ = Plain{GEQ(b, s), RLG(b, s), CCC(b, s) * RCL(b, s), RSC(b, s), G2L(b, s), IEF(b, s), IET(b, s)};
  }
  for (const std::int32_t b : list(s, Kind::CAPACITIVE)) {
    *out++ = Plain{GEQ(b, s), RCG(b, s), RCL(b, s) * CCL(b, s), RSL(b, s), G2C(b, s), IEF(b, s), IET(b, s)};
  }
}

}  // namespace

void settle(std::int32_t s) {
  if (!ready(s)) return;
  if (g_state(1, s) != SETTLED) pack_plain(s);
  g_state(1, s) = SETTLED;
}

const Plain* plain_values(std::int32_t s, Kind k) {
  const Plain* first = g_plain.data() + (s - 1) * g_plain_stride;
  return k == Kind::CAPACITIVE ? first + list(s, Kind::INDUCTIVE).size() : first;
}

void forget(std::int32_t s) {
  commit(s);
  if (g_state.allocated() && s >= 1 && s <= g_state.extent(2)) g_state(1, s) = NONE;
}

bool pending(std::int32_t s) {
  return g_state.allocated() && s >= 1 && s <= g_state.extent(2) && g_state(4, s) != 0;
}

void set_pending(std::int32_t s, bool on) { g_state(4, s) = on ? 1 : 0; }

bool ahead(std::int32_t s) { return g_state.allocated() && s >= 1 && s <= g_state.extent(2) && g_state(5, s) != 0; }

void set_ahead(std::int32_t s, bool on) { g_state(5, s) = on ? 1 : 0; }

void commit(std::int32_t s) {
  if (!pending(s)) return;
  g_state(4, s) = 0;
  const double* h = held(s);
  const Column<double> ccbr = column(CCBR, s);
  const Column<double> ccbrd = column(CCBRD, s);
  for (const bool ind : {true, false}) {
    const List l = list(s, ind ? Kind::INDUCTIVE : Kind::CAPACITIVE);
    const Column<double> part = ind ? column(CCL, s) : column(CCC, s);
    const Column<double> partd = ind ? column(CCLD, s) : column(CCCD, s);
    for (std::int32_t p = 0; p < l.size(); ++p) {
      const std::int32_t b = l.first[p];
      partd[b] = part[b];
      part[b] = h[HELD * p + HELD_NEXT];
      ccbrd[b] = ccbr[b];
      ccbr[b] = h[HELD * p + HELD_TERM];
    }
    h += HELD * l.size();
  }
}

double* held(std::int32_t s) { return g_held.data() + (s - 1) * HELD * g_plain_stride; }

bool packed_branch(std::int32_t s, std::int32_t b) {
  return g_packed_mark[static_cast<std::size_t>((s - 1) * g_plain_stride + (b - 1))] != 0;
}

List list(std::int32_t s, Kind k) {
  const std::int32_t i = static_cast<std::int32_t>(k) + 1;
  return List{&g_lists(1, i, s), g_count(i, s)};
}

const std::uint8_t* history_codes(std::int32_t s) { return g_hist_codes.data() + (s - 1) * g_hist_stride; }

const std::uint8_t* other_history_codes(std::int32_t s) { return g_other_codes.data() + (s - 1) * g_hist_stride; }

bool node_terms(std::int32_t s, NodeTerms& out) {
  if (!ready(s) || g_node_count[static_cast<std::size_t>(s - 1)] != NBUS(s)) return false;
  const std::int64_t base = (s - 1) * 2 * g_lists.extent(1);
  out.first = g_node_first.data() + (s - 1) * (g_node_room + 1);
  out.branch = g_node_branch.data() + base;
  out.sign = g_node_sign.data() + base;
  out.slot = g_node_slot.data() + base;
  out.nodes = NBUS(s);
  return true;
}

void mark_plain_copies(std::int32_t s) { g_state(3, s) = 1; }

bool take_plain_copies(std::int32_t s) {
  if (!g_state.allocated() || s < 1 || s > g_state.extent(2)) return false;
  const bool made = g_state(3, s) != 0;
  g_state(3, s) = 0;
  return made;
}

Column<double> work() { return column(g_work, 1); }

}  // namespace branch_kinds

void BRKINDS_CHANGED(const std::int32_t& S) { branch_kinds::forget(S); }

}  // namespace kalvo
