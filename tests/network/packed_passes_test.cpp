// The passes of a step over branches grouped by kind, on a network with a
// branch of every kind: plain R, L, C, R-L, R-C, R-L-C and L-C branches, an
// AC voltage source re-evaluated at solution instants, a DC source branch, a
// current-source branch of a component model, two breakers that switch
// inside a step (one closing onto a source voltage, one opening), and a
// resistor that a model turns into a source branch during the run.
//
// Checked against a trapezoidal calculation of the same network made here
// element by element (every R, L and C its own element, series branches
// with nodes of their own), with the documented treatment of a switching
// inside a step: the whole quantities moved linearly to the instant, the
// network solved again there, new history terms, and the rest of the step
// solved from there.

#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net_test_util.hpp"
#include "network/branch_kinds.hpp"
#include "network/sources.hpp"
#include "network/switching.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 50e-6;
constexpr int kSteps = 420;
constexpr double kPi = 3.14159265358979323846;

// AC source in branch 1: 100 V peak, 50 Hz, phase 0.3 rad, behind 1 ohm.
constexpr double kAc = 100.0;
constexpr double kW = 2.0 * kPi * 50.0;
constexpr double kPhi = 0.3;
// Current source of branch 10: 2 A reached by a ramp of 50 ms (still
// ramping at the end of the run).
constexpr double kIMag = 2.0;
constexpr double kIRamp = 0.05;
// Breaker 11 (node 4 to ground, 2 ohm and 10 V when closed) closes at 0.3
// of step kClose; breaker 13 (node 2 to node 3, 5 ohm) opens at 0.6 of
// step kOpen; both 1 Mohm when open.
constexpr int kClose = 150;
constexpr double kCloseAt = 0.3;
constexpr int kOpen = 300;
constexpr double kOpenAt = 0.6;
constexpr double kRoff = 1e6;
constexpr double kE11 = 10.0;
// From step kSourceOn branch 7 (30 ohm from node 3 to ground) carries 5 V.
constexpr int kSourceOn = 200;
constexpr double kE7 = 5.0;
// DC source of branch 12 (ground to node 3, 50 ohm).
constexpr double kE12 = 20.0;

double ac(double t) { return kAc * std::sin(kPhi + kW * t); }
double ramp(double t) { return kIMag / kIRamp * t; }
double closing_time() { return (kClose - 1 + kCloseAt) * kDelt; }
double opening_time() { return (kOpen - 1 + kOpenAt) * kDelt; }

// ---- the engine's case --------------------------------------------------------

void build_case() {
  begin_case({.nodes = 4, .branches = 14}, kDelt);
  add_branch(1, {.from = 0, .to = 1, .r = 1.0, .source = true});  // 1: AC source
  add_branch(1, {.from = 1, .to = 2, .r = 0.5, .l = 0.01});       // 2: R-L
  add_branch(1, {.from = 2, .to = 0, .r = 20.0});                 // 3: R
  add_branch(1, {.from = 2, .to = 0, .c_uf = 20.0});              // 4: C
  add_branch(1, {.from = 2, .to = 3, .l = 0.005});                // 5: L
  add_branch(1, {.from = 3, .to = 0, .r = 2.0, .l = 0.002, .c_uf = 50.0});  // 6: R-L-C
  add_branch(1, {.from = 3, .to = 0, .r = 30.0});                 // 7: R, a source later
  add_branch(1, {.from = 3, .to = 4, .r = 4.0});                  // 8: R
  add_branch(1, {.from = 4, .to = 0, .r = 3.0, .c_uf = 10.0});    // 9: R-C
  add_branch(1, {.from = 0, .to = 4});                            // 10: current source
  add_branch(1, {.from = 4, .to = 0, .r = 2.0, .switched = true});             // 11: breaker
  add_branch(1, {.from = 0, .to = 3, .r = 50.0, .source = true, .e = kE12});  // 12: DC source
  add_branch(1, {.from = 2, .to = 3, .r = 5.0, .switched = true});             // 13: breaker
  add_branch(1, {.from = 1, .to = 3, .l = 0.001, .c_uf = 100.0});             // 14: L-C
  end_case();
  REMOVE_CHATTER(1) = false;
}

// The component models; with regroup, the branch kinds are declared
// changed on every step.
Models models(bool regroup) {
  Models m;
  m.begin = [] { ISRC_CONST(0, kIMag, 0.0, 0.0, kIRamp); };
  m.dynamics = [regroup] {
    PVSRC1(1, 1, 0.0, true, kAc, kW, kPhi);
    ISRC_RUN(10, 1);
    if (ISINITSTEP) {
      SWITCH_DEF(1, 11, 2.0, kRoff, kE11, 0.0, "BREAKER");
      SWITCH_OFF(1, 11, 8, closing_time());
      SWITCH_DEF(1, 13, 5.0, kRoff, 0.0, 0.0, "BREAKER");
      SWITCH_ON(1, 13, 8, opening_time());
    }
    if (CURSTEP == kSourceOn) {
      SOURCE(7, 1) = true;
      EBR(7, 1) = kE7;
      BRKINDS_CHANGED(1);
    }
    if (regroup) BRKINDS_CHANGED(1);
  };
  return m;
}

// ---- the calculation element by element ---------------------------------------

// An element from node a to node b (0 ground), current i from a to b:
// 'R' resistance x, 'L' inductance x, 'C' capacitance x, 'T' conductance x
// with a source voltage e in series (i = x (v + e)), 'I' current source
// (i = e).
struct Element {
  char kind;
  int a, b;
  double x;
  double e = 0.0;
  double v = 0.0, i = 0.0;          // at the present instant
  double hist = 0.0, histold = 0.0;  // history terms of L and C
  // A C in one branch with an L (element inductor, the branch's series
  // resistance r): at an instant inside the step the branch's C voltage is
  // formed with the L history already moved to that instant, which adds
  // rl rc / (r + rl + rc) times the L history's move (rl = 2L/dt,
  // rc = dt/2C).
  int inductor = -1;
  double r = 0.0;
  // Companion form at the next solution: i = g v + h.
  double g() const {
    switch (kind) {
      case 'R': return 1.0 / x;
      case 'L': return kDelt / (2.0 * x);
      case 'C': return 2.0 * x / kDelt;
      case 'T': return x;
      default: return 0.0;
    }
  }
  double h() const {
    switch (kind) {
      case 'L':
      case 'C': return hist;
      case 'T': return x * e;
      case 'I': return e;
      default: return 0.0;
    }
  }
};

class Reference {
 public:
  static constexpr int kNodes = 9;  // 1 .. 4 as in the case, 5 .. 9 inside series branches

  Reference() {
    el_ = {
        {'T', 0, 1, 1.0},           // 0: branch 1
        {'R', 1, 5, 0.5},           // 1: branch 2
        {'L', 5, 2, 0.01},          // 2
        {'R', 2, 0, 20.0},          // 3: branch 3
        {'C', 2, 0, 20e-6},         // 4: branch 4
        {'L', 2, 3, 0.005},         // 5: branch 5
        {'R', 3, 6, 2.0},           // 6: branch 6
        {'L', 6, 7, 0.002},         // 7
        {'C', 7, 0, 50e-6, 0.0, 0.0, 0.0, 0.0, 0.0, 7, 2.0},  // 8
        {'T', 3, 0, 1.0 / 30.0},    // 9: branch 7
        {'R', 3, 4, 4.0},           // 10: branch 8
        {'R', 4, 8, 3.0},           // 11: branch 9
        {'C', 8, 0, 10e-6},         // 12
        {'I', 0, 4, 0.0},           // 13: branch 10
        {'T', 4, 0, 1.0 / kRoff},   // 14: branch 11, open
        {'T', 0, 3, 1.0 / 50.0, kE12},  // 15: branch 12
        {'T', 2, 3, 1.0 / 5.0},     // 16: branch 13, closed
        {'L', 1, 9, 0.001},         // 17: branch 14
        {'C', 9, 3, 100e-6, 0.0, 0.0, 0.0, 0.0, 0.0, 17, 0.0},  // 18
    };
  }

  // Node voltage n and current of branch b of the case.
  double node(int n) const { return vn_[n]; }
  double branch(int b) const {
    static constexpr int first[] = {0, 0, 1, 3, 4, 5, 6, 9, 10, 11, 13, 14, 15, 16, 17};
    return el_[first[b]].i;
  }

  // Step k of the run: the network from t(k-1) to t(k) = k dt.
  void step(int k) {
    if (k == kSourceOn) el_[9].e = kE7;
    if (k == 0) {
      // The start instant: no history, the case's own branch voltages (the
      // AC source's branch has none before its model runs), no current.
      set_sources(0.0, 0.0);
      solve();
      move(1.0, false);
      new_history();
      set_sources(ac(0.0), ramp(0.0));
      solve();
      take();
      ac_state_ = ac(0.0);
      return;
    }
    new_history();
    const double t0 = (k - 1) * kDelt;
    const double t1 = k * kDelt;
    int breaker = -1;
    double at = 0.0;
    if (t0 < closing_time() && closing_time() <= t1) {
      breaker = 14;
      at = (closing_time() - t0) / kDelt;
    } else if (t0 < opening_time() && opening_time() <= t1) {
      breaker = 16;
      at = (opening_time() - t0) / kDelt;
    }
    set_sources(ac(t1), ramp(t1));
    solve();
    if (breaker < 0) {
      take();
      ac_state_ = ac(t1);
      return;
    }
    // Up to the instant.
    move(at, true);
    ac_state_ += (ac(t1) - ac_state_) * at;
    move_history(at);
    // The breaker operates; the network is solved again at the instant with
    // the history of the instant and the source voltage moved there.
    Element& br = el_[static_cast<std::size_t>(breaker)];
    if (breaker == 14) {
      br.x = 0.5;
      br.e = -kE11;
    } else {
      br.x = 1.0 / kRoff;
    }
    set_sources(ac_state_, ramp(t0 + at * kDelt));
    solve();
    move(1.0, false);
    new_history();
    // A whole step from the instant, taken to the end of the step.
    const double t = t0 + at * kDelt + kDelt;
    set_sources(ac(t), ramp(t));
    solve();
    move(1.0 - at, true);
    ac_state_ += (ac(t) - ac_state_) * (1.0 - at);
    move_history(1.0 - at);
  }

 private:
  void set_sources(double e_ac, double i_model) {
    el_[0].e = e_ac;
    el_[13].e = i_model;
  }

  // Nodal solution with every element in its companion form, by Gaussian
  // elimination with partial pivoting.
  void solve() {
    double y[kNodes][kNodes + 1] = {};
    for (const Element& e : el_) {
      const double g = e.g();
      const double h = e.h();
      if (e.a) {
        y[e.a - 1][e.a - 1] += g;
        y[e.a - 1][kNodes] -= h;
      }
      if (e.b) {
        y[e.b - 1][e.b - 1] += g;
        y[e.b - 1][kNodes] += h;
      }
      if (e.a && e.b) {
        y[e.a - 1][e.b - 1] -= g;
        y[e.b - 1][e.a - 1] -= g;
      }
    }
    for (int c = 0; c < kNodes; ++c) {
      int p = c;
      for (int r = c + 1; r < kNodes; ++r)
        if (std::fabs(y[r][c]) > std::fabs(y[p][c])) p = r;
      for (int q = 0; q <= kNodes; ++q) std::swap(y[c][q], y[p][q]);
      for (int r = c + 1; r < kNodes; ++r) {
        const double m = y[r][c] / y[c][c];
        for (int q = c; q <= kNodes; ++q) y[r][q] -= m * y[c][q];
      }
    }
    for (int r = kNodes - 1; r >= 0; --r) {
      double s = y[r][kNodes];
      for (int q = r + 1; q < kNodes; ++q) s -= y[r][q] * new_vn_[q + 1];
      new_vn_[r + 1] = s / y[r][r];
    }
    new_vn_[0] = 0.0;
    new_v_.clear();
    new_i_.clear();
    for (const Element& e : el_) {
      const double v = new_vn_[e.a] - new_vn_[e.b];
      new_v_.push_back(v);
      new_i_.push_back(e.g() * v + e.h());
    }
  }

  // The present instant moved by f towards the new solution; with
  // HISTORY_MOVES the history terms move to the same instant.
  void move(double f, bool history_moves) {
    if (history_moves) {
      for (std::size_t q = 0; q < el_.size(); ++q) {
        const Element& c = el_[q];
        if (c.inductor < 0) continue;
        const Element& l = el_[static_cast<std::size_t>(c.inductor)];
        const double rl = 1.0 / l.g();
        const double rc = 1.0 / c.g();
        new_v_[q] += rl * rc / (c.r + rl + rc) * (l.histold + (l.hist - l.histold) * f - l.hist);
      }
    }
    for (int n = 0; n <= kNodes; ++n) vn_[n] += (new_vn_[n] - vn_[n]) * f;
    for (std::size_t q = 0; q < el_.size(); ++q) {
      el_[q].v += (new_v_[q] - el_[q].v) * f;
      el_[q].i += (new_i_[q] - el_[q].i) * f;
    }
  }
  void take() {
    for (int n = 0; n <= kNodes; ++n) vn_[n] = new_vn_[n];
    for (std::size_t q = 0; q < el_.size(); ++q) {
      el_[q].v = new_v_[q];
      el_[q].i = new_i_[q];
    }
  }

  // Trapezoidal rule: i(t) = i(t - dt) + dt/(2L) (v(t) + v(t - dt)) and
  // i(t) = 2C/dt (v(t) - v(t - dt)) - i(t - dt).
  void new_history() {
    for (Element& e : el_) {
      if (e.kind != 'L' && e.kind != 'C') continue;
      e.histold = e.hist;
      e.hist = e.kind == 'L' ? e.i + e.g() * e.v : -e.i - e.g() * e.v;
    }
  }
  void move_history(double f) {
    for (Element& e : el_) e.hist = e.histold + (e.hist - e.histold) * f;
  }

  std::vector<Element> el_;
  double vn_[kNodes + 1] = {};
  double new_vn_[kNodes + 1] = {};
  std::vector<double> new_v_, new_i_;
  double ac_state_ = 0.0;
};

// |a - b| <= 1e-9 max(|b|, scale).
::testing::AssertionResult close(double a, double b, double scale) {
  if (std::fabs(a - b) <= 1e-9 * std::max(std::fabs(b), scale)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " differs from " << b;
}

void expect_like(const Reference& ref) {
  for (std::int32_t n = 1; n <= 4; ++n) EXPECT_TRUE(close(VNODE(n, 1), ref.node(n), 1.0)) << "node " << n;
  for (std::int32_t b = 1; b <= 14; ++b) EXPECT_TRUE(close(CBR(b, 1), ref.branch(b), 1e-3)) << "branch " << b;
}

class PackedPasses : public NetworkTest {
 protected:
  void TearDown() override {
    SCREENPLOT = false;
    NetworkTest::TearDown();
  }
};

TEST_F(PackedPasses, MixedNetworkFollowsTheTrapezoidalCalculation) {
  build_case();
  start_run();
  const Models m = models(false);
  Reference ref;
  for (int k = 0; k < kSteps; ++k) {
    SCOPED_TRACE(k);
    step(m, kSteps);
    ref.step(k);
    expect_like(ref);
    // From the end of the first step every pass runs on the kind lists.
    ASSERT_TRUE(branch_kinds::settled(1));
    if (k == kClose - 1 || k == kClose) {
      EXPECT_EQ(static_cast<bool>(OPENBR(11, 1)), k < kClose);
    }
    if (k == kOpen - 1 || k == kOpen) {
      EXPECT_EQ(static_cast<bool>(OPENBR(13, 1)), k >= kOpen);
    }
  }
  // The run went through both switchings and the new source.
  EXPECT_TRUE(SOURCE(11, 1));
  EXPECT_EQ(NFACTOR(1), 3);
  EXPECT_NEAR(CBR(10, 1), ramp((kSteps - 1) * kDelt), 1e-12);
}

// The grouping of the case's branches, before and after branch 7 becomes a
// source branch.
TEST_F(PackedPasses, BranchesGroupedByKind) {
  using branch_kinds::Kind;
  using L = std::vector<std::int32_t>;
  struct Row {
    Kind kind;
    L before, after;
  };
  const std::vector<Row> table = {
      {Kind::RESISTIVE, {3, 7, 8}, {3, 8}},
      {Kind::INDUCTIVE, {2, 5}, {2, 5}},
      {Kind::CAPACITIVE, {4, 9}, {4, 9}},
      {Kind::RLC, {6, 14}, {6, 14}},
      {Kind::COMPONENT, {10}, {10}},
      {Kind::SPECIAL, {1, 11, 12, 13}, {1, 7, 11, 12, 13}},
      {Kind::HIST_L, {2, 5}, {2, 5}},
      {Kind::HIST_C, {4, 9}, {4, 9}},
      {Kind::HIST_LC, {6, 14}, {6, 14}},
      {Kind::HISTORY, {2, 4, 5, 6, 9, 14}, {2, 4, 5, 6, 9, 14}},
      {Kind::MODEL, {10}, {10}},
      {Kind::SOURCES, {1, 11, 12, 13}, {1, 7, 11, 12, 13}},
      {Kind::INJECTING, {1, 10, 11, 12, 13}, {1, 7, 10, 11, 12, 13}},
      {Kind::EBR_MOVES, {1, 10, 11, 12, 13}, {1, 7, 10, 11, 12, 13}},
      {Kind::CCBR_MOVES, {2, 4, 5, 6, 9, 10, 14}, {2, 4, 5, 6, 9, 10, 14}},
      {Kind::GEQ_MOVES, {10, 11, 13}, {10, 11, 13}},
  };
  build_case();
  start_run();
  const Models m = models(false);
  const auto members = [](Kind k) {
    const branch_kinds::List list = branch_kinds::list(1, k);
    return L(list.begin(), list.end());
  };
  for (int k = 0; k <= kSourceOn; ++k) {
    step(m, kSteps);
    if (k == 0 || k == kSourceOn) {
      for (const Row& row : table) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        EXPECT_EQ(members(row.kind), k == 0 ? row.before : row.after);
      }
    }
  }
}

// What the settled subsystem keeps for the packed passes: the fixed values
// of its plain L and C branches, the history branches left to the walk by
// kind code (R-L-C), the copies left to the end of the step (the model's
// branch), and each node's history terms in branch order with their signs.
TEST_F(PackedPasses, PackedValuesAndNodeTerms) {
  using branch_kinds::Kind;
  using L = std::vector<std::int32_t>;
  build_case();
  start_run();
  const Models m = models(false);
  step(m, kSteps);
  ASSERT_TRUE(branch_kinds::settled(1));
  const auto members = [](Kind k) {
    const branch_kinds::List list = branch_kinds::list(1, k);
    return L(list.begin(), list.end());
  };
  EXPECT_EQ(members(Kind::HIST_OTHER), (L{6, 14}));
  const std::uint8_t* codes = branch_kinds::other_history_codes(1);
  EXPECT_EQ(codes[0], branch_kinds::HIST_HAS_L | branch_kinds::HIST_HAS_C);
  EXPECT_EQ(codes[1], branch_kinds::HIST_HAS_L | branch_kinds::HIST_HAS_C);
  EXPECT_EQ(members(Kind::CCBR_REST), (L{10}));

  // Branches 2 and 5 (L), 4 and 9 (C), each kind's values in branch order.
  using branch_kinds::Plain;
  const auto check = [](Kind kind, std::initializer_list<std::int32_t> branches, auto want) {
    const Plain* got = branch_kinds::plain_values(1, kind);
    for (const std::int32_t b : branches) {
      const Plain& v = *got++;
      const Plain w = want(b);
      EXPECT_EQ(v.geq, w.geq) << b;
      EXPECT_EQ(v.a, w.a) << b;
      EXPECT_EQ(v.k, w.k) << b;
      EXPECT_EQ(v.r, w.r) << b;
      EXPECT_EQ(v.g2, w.g2) << b;
      EXPECT_EQ(v.from, w.from) << b;
      EXPECT_EQ(v.to, w.to) << b;
    }
  };
  check(Kind::INDUCTIVE, {2, 5}, [](std::int32_t b) {
    return Plain{GEQ(b, 1), RLG(b, 1), CCC(b, 1) * RCL(b, 1), RSC(b, 1), G2L(b, 1), IEF(b, 1), IET(b, 1)};
  });
  check(Kind::CAPACITIVE, {4, 9}, [](std::int32_t b) {
    return Plain{GEQ(b, 1), RCG(b, 1), RCL(b, 1) * CCL(b, 1), RSL(b, 1), G2C(b, 1), IEF(b, 1), IET(b, 1)};
  });

  // History branches 2 (1-2), 4 (2-0), 5 (2-3), 6 (3-0), 9 (4-0), 14 (1-3).
  branch_kinds::NodeTerms terms;
  ASSERT_TRUE(branch_kinds::node_terms(1, terms));
  ASSERT_EQ(terms.nodes, 4);
  const std::vector<std::vector<std::pair<std::int32_t, float>>> want = {
      {{2, 1.0f}, {14, 1.0f}},
      {{2, -1.0f}, {4, 1.0f}, {5, 1.0f}},
      {{5, -1.0f}, {6, 1.0f}, {14, -1.0f}},
      {{9, 1.0f}},
  };
  for (std::int32_t n = 1; n <= 4; ++n) {
    std::vector<std::pair<std::int32_t, float>> got;
    for (std::int32_t e = terms.first[n - 1]; e < terms.first[n]; ++e) got.emplace_back(terms.branch[e], terms.sign[e]);
    EXPECT_EQ(got, want[static_cast<std::size_t>(n - 1)]) << "node " << n;
  }
}

// Contributions of branches of different kinds reach a node in branch
// order: three branches to node 1 whose terms 1e16, 1, -1e16 give 0 in
// that order, and 1 when the two large ones meet first.
TEST_F(PackedPasses, NodeSumsInBranchOrder) {
  begin_case({.nodes = 1, .branches = 3}, kDelt);
  // History terms of a pure L, a pure C and a pure L from node 1 to
  // ground, each added to node 1, from the branch currents alone (no
  // voltage terms): L: CCL = i, C: CCC = -i.
  add_branch(1, {.from = 1, .to = 0, .l = 0.01});
  add_branch(1, {.from = 1, .to = 0, .c_uf = 10.0});
  add_branch(1, {.from = 1, .to = 0, .l = 0.02});
  end_case();
  CBR(1, 1) = 1e16;
  CBR(2, 1) = -1.0;
  CBR(3, 1) = -1e16;
  HISTUPDATE(1);
  EXPECT_EQ(CCBR(1, 1), 1e16);
  EXPECT_EQ(CCBR(2, 1), 1.0);
  EXPECT_EQ(CCBR(3, 1), -1e16);
  EXPECT_EQ(CHIST(1, 1), 0.0);

  // Injections: component current 1e16, source branch 1 V behind 1 ohm,
  // component current -1e16, from ground into node 1.
  reset_network_state();
  begin_case({.nodes = 1, .branches = 3}, kDelt);
  add_branch(1, {.from = 0, .to = 1});
  add_branch(1, {.from = 0, .to = 1, .r = 1.0, .source = true, .e = 1.0});
  add_branch(1, {.from = 0, .to = 1});
  end_case();
  DEFRDBR(1, 1) = DEFRDBR(3, 1) = true;
  CCBR(1, 1) = 1e16;
  CCBR(3, 1) = -1e16;
  const Logical no = false;
  INJECTIONS(1, 0.0, no, no, no);
  EXPECT_EQ(CINJ(1), 0.0);
}

// The state of the subsystem after a step, array by array, as bytes.
std::vector<std::vector<unsigned char>> state_bytes() {
  std::vector<std::vector<unsigned char>> out;
  const auto add = [&out](const auto& a) {
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    out.emplace_back(p, p + a.size() * sizeof(*a.data()));
  };
  add(VNODE), add(CBR), add(CCBR), add(CCBRD), add(EBR), add(EBRD), add(GEQ), add(GEQD);
  add(CCL), add(CCLD), add(CCC), add(CCCD), add(V12L), add(V20L), add(CHIST), add(CHISTOLD);
  add(CHATCNTN), add(CHATCNTB), add(STORF), add(CINJ);
  return out;
}

// The passes over the kind lists and the end-of-step copies of the moving
// values only give, bit for bit, what the passes over every branch and the
// copies of every branch give: the same case with its kinds declared
// changed on every step, which keeps every step on the full passes.
TEST_F(PackedPasses, SameBitsAsThePassesOverEveryBranch) {
  std::vector<std::vector<std::vector<unsigned char>>> packed;
  build_case();
  start_run();
  Models m = models(false);
  for (int k = 0; k < kSteps; ++k) {
    step(m, kSteps);
    packed.push_back(state_bytes());
  }
  reset_network_state();
  build_case();
  start_run();
  m = models(true);
  for (int k = 0; k < kSteps; ++k) {
    step(m, kSteps);
    const auto full = state_bytes();
    for (std::size_t q = 0; q < full.size(); ++q) ASSERT_EQ(full[q], packed[static_cast<std::size_t>(k)][q])
        << "step " << k << ", array " << q;
  }
}

// The history update of a settled subsystem holds the new terms of its
// plain L and C branches back for the voltage pass; a reader of one of
// those branches in between (the switching checks read a branch's current
// source) finds the values the update writes: the same bits as the update
// over every branch.
TEST_F(PackedPasses, HeldBackTermsWrittenBeforeAReaderSeesThem) {
  const auto run = [](bool regroup) {
    build_case();
    start_run();
    const Models m = models(regroup);
    for (int k = 0; k < 100; ++k) step(m, kSteps);
    if (regroup) BRKINDS_CHANGED(1);
    HISTUPDATE(1);
    EXPECT_EQ(branch_kinds::pending(1), !regroup);
    const Logical no = false;
    const double c = CCBR_INTERP(5, 1, no, no, no, 0.0);  // branch 5: a plain L
    EXPECT_FALSE(branch_kinds::pending(1));
    return std::make_pair(c, state_bytes());
  };
  const auto packed = run(false);
  reset_network_state();
  const auto full = run(true);
  EXPECT_EQ(packed.first, full.first);
  EXPECT_NE(packed.first, 0.0);
  EXPECT_TRUE(packed.second == full.second);
}

// The chatter tests ride on the node and branch passes of the last pass of
// a step: counts in element order, the flag raised by one element clears
// the counts of the elements after it and of every branch, one console
// line per element; the voltages and currents are those of the network.
TEST_F(PackedPasses, ChatterTestsInTheNodeAndBranchPasses) {
  build_case();
  CHATMSGN.fill(true);
  CHATMSGB.fill(true);
  SCREENPLOT = true;
  start_run();
  const Models m = models(false);
  Reference ref;
  constexpr int kAt = 100;
  for (int k = 0; k < kAt; ++k) {
    step(m, kSteps);
    ref.step(k);
  }
  const double level = CHATTER_LEVEL(1);

  // A node: node 2 moves by more than twice the level and its count stood
  // at 5 reversals the other way.
  std::vector<double> old_v = {0.0, VNODE(1, 1), VNODE(2, 1), VNODE(3, 1), VNODE(4, 1)};
  ref.step(kAt);
  ASSERT_GT(std::fabs(ref.node(2) - old_v[2]), 2.0 * level);
  const bool rises1 = ref.node(1) >= old_v[1];
  const bool rises2 = ref.node(2) >= old_v[2];
  CHATFLAG(1) = false;
  CHATCNTN.fill(0);
  CHATCNTB.fill(3);
  CHATCNTN(2, 1) = rises2 ? -5 : 5;
  Stop r = capture_stop([&] { step(m, kSteps); });
  ASSERT_FALSE(r.stopped);
  EXPECT_EQ(r.out, "Voltage chatter:        SS#  1 Node#    2\n");
  EXPECT_TRUE(CHATFLAG(1));
  EXPECT_EQ(CHATCNTN(1, 1), rises1 ? 1 : -1);
  for (std::int32_t n = 2; n <= 4; ++n) EXPECT_EQ(CHATCNTN(n, 1), 0) << n;
  for (std::int32_t b = 1; b <= 14; ++b) EXPECT_EQ(CHATCNTB(b, 1), 0) << b;
  expect_like(ref);

  // A branch: branch 5 (the inductance between nodes 2 and 3).
  std::vector<double> old_i(15);
  for (std::int32_t b = 1; b <= 14; ++b) old_i[static_cast<std::size_t>(b)] = CBR(b, 1);
  ref.step(kAt + 1);
  ASSERT_GT(std::fabs(ref.branch(5) - old_i[5]), 2.0 * level);
  CHATFLAG(1) = false;
  CHATCNTN.fill(0);
  CHATCNTB.fill(0);
  CHATCNTB(5, 1) = ref.branch(5) >= old_i[5] ? -5 : 5;
  r = capture_stop([&] { step(m, kSteps); });
  EXPECT_EQ(r.out, "Current chatter:        SS#  1   Br#    5\n");
  EXPECT_TRUE(CHATFLAG(1));
  for (std::int32_t b = 1; b <= 14; ++b) {
    const double o = old_i[static_cast<std::size_t>(b)];
    const double v = ref.branch(b);
    // A move of at most twice the level restarts the count at +1 or -1
    // by its direction, as does any move from a count of 0.
    const std::int32_t expect = b < 5 ? (v >= (o + v) / 2.0 ? 1 : -1) : 0;
    EXPECT_EQ(CHATCNTB(b, 1), expect) << b;
  }
  expect_like(ref);

  // Each line once per run; the same alternation again writes nothing.
  ref.step(kAt + 2);
  ASSERT_GT(std::fabs(ref.branch(5) - CBR(5, 1)), 2.0 * level);
  CHATFLAG(1) = false;
  CHATCNTB(5, 1) = ref.branch(5) >= CBR(5, 1) ? -5 : 5;
  r = capture_stop([&] { step(m, kSteps); });
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_TRUE(CHATFLAG(1));
  expect_like(ref);
}

}  // namespace
}  // namespace kalvo::nettest
