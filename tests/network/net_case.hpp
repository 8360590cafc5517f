#pragma once
// A network case set up directly in the engine arrays, for the tests and the
// benchmarks: dimensions and storage, branches with their companion
// constants as the branch reader computes them, the duties of the run loop
// around the network solution, and a step loop.

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "include/branches.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "include/s4.hpp"
#include "network/network.hpp"
#include "network/sparse.hpp"
#include "run/runloop.hpp"
#include "storage/matrices.hpp"
#include "storage/storage.hpp"

namespace kalvo::nettest {

struct Dimensions {
  std::int32_t nodes = 4;      // per subsystem
  std::int32_t subsystems = 1;
  std::int32_t branches = 8;   // per subsystem
  std::int32_t sparsity = 64;  // longest factor list + 1
  std::int32_t stor = 64;      // each model storage family
  bool per_subsystem = false;  // one matrix record per subsystem
  std::int32_t mana = 0;       // rows of ideal elements
  // The subsystems are solved by the sparse solver from the start, their
  // matrices held on their pattern (otherwise a test that wants the sparse
  // solver sets USE_SPARSE after the matrices exist: dense matrices).
  bool sparse = false;
};

// The program-wide state that the network reads, as at program start.
inline void reset_network_state() {
  sparse::release_all();
  sparse::reset_stats();
  storage::reset_storage_state();
  NSUBSYS = 0;
  NTRAFOS = 0;
  NHARM = 0;
  USE_MANA = false;
  MANACOUNT = 0;
  USE_SPARSE = false;
  SPARSE_LIMIT = 2147483647;
  USE_SUBSYSDIM = false;
  MATORDER = 0;
  MATSPARSITY = 0;
  CURRUN = 1;
  ISFIRSTRUN = true;
  CURSTEP = 0;
  TIME = 0.0;
  TINTERP = 0.0;
  ISINITSTEP = ISFIRSTSTEP = ISLASTSTEP = false;
  MSGID1 = MSGID2 = 0;
}

// Dimensions, storage and the conductance matrices of a case (the work of
// the dimension reader and the storage initialisation). Every subsystem
// gets d.nodes nodes.
inline void begin_case(const Dimensions& d, double delt) {
  reset_network_state();
  ND.fill(0);
  ND(nd::NODES) = d.nodes;
  ND(nd::SUBSYS) = d.subsystems;
  ND(nd::BRANCHES) = d.branches;
  ND(nd::SPARSITY) = d.sparsity;
  ND(nd::NMANA) = d.mana;
  for (int k : {nd::STOR, nd::STORL, nd::STORI, nd::STORF, nd::STORC, nd::RTCL, nd::RTCI, nd::RTCF, nd::RTCC})
    ND(k) = d.stor;
  std::int32_t status = 0;
  storage::allocate_storage(status, false);
  USE_SUBSYSDIM = d.per_subsystem;
  if (d.sparse) {
    USE_SPARSE = true;
    SPARSE_LIMIT = 0;
  }
  ALLOCSSDIM(NDAVAIL(nd::SUBSYS), status);
  for (std::int32_t s = 1; s <= d.subsystems; ++s) SUBSYSDIM(s) = d.nodes;
  ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
  DELT = delt;
  NSUBSYS = d.subsystems;
  for (std::int32_t s = 1; s <= d.subsystems; ++s) {
    NBUS(s) = d.nodes;
    CHATTER_LEVEL(s) = 0.001;
    GSHORT(s) = 1.0e8;
    INTERPOLATE(s) = true;
    EXTRAPOLATE(s) = true;
    REMOVE_CHATTER(s) = true;
    DETECT_CHATTER(s) = true;
  }
}

struct BranchData {
  std::int32_t from = 0;
  std::int32_t to = 0;
  double r = 0.0;     // ohms (0: no resistive part)
  double l = 0.0;     // henries
  double c_uf = 0.0;  // microfarads
  bool source = false;
  double e = 0.0;     // source voltage
  double i0 = 0.0;    // initial branch current
  bool switched = false;
};

// One branch line of subsystem s, with the companion constants and matrix
// share that the branch reader gives it; the node voltages in VNODE are the
// initial ones. Returns the branch number.
inline std::int32_t add_branch(std::int32_t s, const BranchData& b) {
  const std::int32_t nb = ++NBRANCH(s);
  // The values go in one array after another by kind (every access checks
  // its indices in the test build, which makes a long run of single
  // assignments too large a function for the compiler's debug information).
  const auto put = [nb, s](auto values) {
    for (const auto& [array, value] : values) (*array)(nb, s) = value;
  };
  const double rl = b.l != 0.0 ? 2.0 * b.l / DELT : 0.0;
  const double rc = b.c_uf != 0.0 ? DELT * 500000.0 / b.c_uf : 0.0;
  const double z = rl + b.r + rc;
  const double g = std::fabs(z) > 1e-20 ? 1.0 / z : 0.0;
  const double va = b.from == 0 ? 0.0 : VNODE(b.from, s);
  const double vb = b.to == 0 ? 0.0 : VNODE(b.to, s);
  const double v = va - vb;
  using IntArray = Array<std::int32_t, 2>;
  using FlagArray = Array<Logical, 2>;
  using RealArray = Array<double, 2>;
  put(std::initializer_list<std::pair<IntArray*, std::int32_t>>{{&IEF, b.from}, {&IET, b.to}});
  put(std::initializer_list<std::pair<FlagArray*, Logical>>{{&RESISTOR, b.r != 0.0},
                                                             {&INDUCTOR, b.l != 0.0},
                                                             {&CAPACITR, b.c_uf != 0.0},
                                                             {&SOURCE, b.source},
                                                             {&SWITCH, b.switched}});
  put(std::initializer_list<std::pair<RealArray*, double>>{
      {&BRANCH_R, b.r},
      {&BRANCH_L, b.l},
      {&BRANCH_C, b.c_uf * 1e-6},
      {&G2L, (b.l != 0.0 && std::fabs(rl) > 1e-20) ? 1.0 / rl : 0.0},
      {&G2C, (b.c_uf != 0.0 && std::fabs(rc) > 1e-20) ? 1.0 / rc : 0.0},
      {&SWFRAC, 1.5},
      {&GEQ, g},
      {&GEQD, g},
      {&GON, g},
      {&GOFF, g},
      {&RLG, rl * g},
      {&RCG, rc * g},
      {&RCL, rl * rc * g},
      {&RSC, (rc + b.r) * rl * g},
      {&RSL, (b.r + rl) * rc * g},
      {&CBR, b.i0},
      {&V12L, v * (rl * g)},
      {&V20L, v * (rc * g)},
      {&EBR, b.e},
      {&EBRD, b.e},
      {&EON, b.e},
      {&EOFF, b.e}});
  if (b.switched) {
    NSWITCH(s) += 1;
    SWLIST(NSWITCH(s), s) = nb;
  }
  const GmView gm = GETGM(s);
  const MapView map = GETGMMAP(s);
  if (b.from != 0 && b.to != 0) {
    map(b.from, b.to) = MAP_PRESENT;
    map(b.to, b.from) = MAP_PRESENT;
  }
  if (!b.switched) {
    if (b.from == 0 || b.to == 0) {
      const std::int32_t k = b.from == 0 ? b.to : b.from;
      gm(k, k) += g;
    } else {
      gm(b.to, b.from) += g;
      gm(b.from, b.to) = gm(b.to, b.from);
    }
  }
  return nb;
}

// The end of the case: the working matrices and factor patterns.
inline void end_case() { MNA_SETUP(); }

// A later run of the same case in this process: the storage initialisation
// and the matrices cleared; the caller enters the branches again.
inline void begin_later_run(std::int32_t run) {
  CURRUN = run;
  ISFIRSTRUN = run == 1;
  for (std::int32_t s = 1; s <= NSUBSYS; ++s) {
    NBRANCH(s) = 0;
    NSWITCH(s) = 0;
  }
  for (auto* a : {&VNODE, &CBR, &CCBR, &CCBRD, &CNORTON, &CNORTONOLD, &GNORTON, &GNORTONOLD, &CSRC, &CSRCOLD,
                  &CHIST, &CHISTOLD, &GMDIAG})
    a->fill(0.0);
  std::int32_t status = 0;
  ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
}

// Duties of the engine main program and the run loop at the start of a run
// from the case files.
inline void start_run() {
  for (std::int32_t s = 1; s <= NSUBSYS; ++s) {
    NFACTOR(s) = 0;
    MXINV(s) = 1;
    CHATFLAG(s) = true;
  }
  CURSTEP = 0;
  SELSPARSE();
}

// The run loop's first-step work before the network: the diagonal of GM
// kept in GMDIAG and replaced by its column sum.
inline void form_diagonals() { GMDIAG_ASSEMBLE(); }

// Component models of a case: BEGIN runs once, in the begin pass of the
// first step (check routines); DYNAMICS every step before the network.
struct Models {
  std::function<void()> begin;
  std::function<void()> dynamics;
};

// The start of step CURSTEP as the run loop makes it: the first-step flags,
// BEGIN in the first step, the time and every model pointer at its start.
template <class Begin>
void start_step(Begin&& begin) {
  const bool first = CURSTEP == 0;
  ISINITSTEP = first;
  ISFIRSTSTEP = first;
  if (first) {
    NRTCL = NRTCI = NRTCF = NRTCC = 1;
    begin();
  }
  TIME = CURSTEP * DELT;
  NEXC = 0;
  NSTORL = NSTORI = NSTORF = NSTORC = 1;
  NRTCL = NRTCI = NRTCF = NRTCC = 1;
}

// One step of a run of NSTEPS steps, as the run loop makes it around the
// network solution.
inline void step(const Models& models, std::int32_t nsteps) {
  const bool first = CURSTEP == 0;
  ISLASTSTEP = CURSTEP == nsteps - 1;
  start_step([&] {
    if (models.begin) models.begin();
  });
  NHARM = 0;
  CNORTON.fill(0.0);
  GNORTON.fill(0.0);
  if (models.dynamics) models.dynamics();
  if (first) form_diagonals();
  NETSOLVE();
  ++CURSTEP;
}

}  // namespace kalvo::nettest
