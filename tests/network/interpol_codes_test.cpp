// Switching-instant interpolation over every criterion code, the taking
// together of close switchings, and the interpolation formula.

#include <vector>

#include "net_test_util.hpp"
#include "network/switching.hpp"

namespace kalvo::nettest {
namespace {

constexpr double kDelt = 1e-4;
constexpr double kNone = 1.5;

class Interpol : public NetworkTest {
 protected:
  std::int32_t sw = 0;
  std::int32_t companion = 0;
  // One node; the monitored switch from node 1 to ground with conductance
  // 1 (its new current equals the new node voltage) and a companion branch
  // without conductance.
  void SetUp() override {
    NetworkTest::SetUp();
    begin_case({.nodes = 1, .branches = 3}, kDelt);
    sw = add_branch(1, {.from = 1, .to = 0, .r = 1.0, .switched = true});
    companion = add_branch(1, {.from = 1, .to = 0, .r = 1.0});
    GEQ(companion, 1) = 0.0;
    end_case();
    CURSTEP = 5;
    TINTERP = 4 * kDelt;
    TIME = 5 * kDelt;
  }
  double run(std::int32_t code, double ref, double vo, double vn, double io, bool instep = false) {
    IORV(sw, 1) = code;
    SWREF(sw, 1) = ref;
    SWMON(sw) = code != 0 && code != 6 && code != -6;
    VNODE(1, 1) = vo;
    VNODENEW(1) = vn;
    CBR(sw, 1) = io;
    double fmin = 0.0;
    double fadv = 0.0;
    const Logical ins = instep;
    INTERPOL(1, 0.0, fmin, fadv, ins, ins);
    if (SWMON(sw)) {
      EXPECT_EQ(SWFRAC(sw, 1), fmin);
    }
    return fmin;
  }
};

struct Row {
  std::int32_t code;
  double ref, vo, vn, io;
  double f;
  bool instep = false;
};

TEST_F(Interpol, EveryCriterionCode) {
  const std::vector<Row> rows = {
      // current crossings (the new current equals vn)
      {2, 0.5, 0.0, 1.0, 0.0, 0.5},
      {2, 0.5, 0.0, 0.0, 1.0, 0.5},           // falling through the reference
      {-2, 0.25, 0.0, 1.0, 0.0, 0.25},
      {2, 1.0, 0.0, 1.0, 0.0, kNone},         // touches it at the end only
      {2, 2.0, 0.0, 1.0, 0.0, kNone},         // stays below
      {2, 0.5, 0.0, 0.5 + 5e-11, 0.5, 1.0},   // equal within 1e-10
      {13, 0.2, 0.0, 1.0, 0.0, 0.2},
      {13, 0.2, 0.0, 1.0, 0.5, 1e-4},         // already above: at once
      {13, 0.2, 0.0, 0.2 + 5e-11, 0.0, kNone},  // within the margin
      {-13, 0.2, 0.0, 0.0, 1.0, 0.8},
      {-13, 0.2, 0.0, 0.0, 0.1, 1e-4},
      // voltage crossings
      {10, 0.5, 0.0, 2.0, 0.0, 0.25},
      {-10, 0.5, 2.0, 0.0, 0.0, 0.75},
      {3, 1.0, 0.0, 4.0, 0.0, 0.25},
      {3, 1.0, 2.0, 4.0, 0.0, 1e-4},
      {3, 1.0, 0.0, 0.5, 0.0, kNone},
      {-3, -1.0, 0.0, -4.0, 0.0, 0.25},
      {-3, -1.0, -2.0, -4.0, 0.0, 1e-4},
      {4, -1.0, 0.0, -2.0, 0.0, 0.5},
      {4, -1.0, -3.0, -2.0, 0.0, 1e-4},
      {4, 1.0, 0.0, 0.5, 0.0, kNone},
      // switching times: present instant 4 dt, end 5 dt
      {8, 4.4 * kDelt, 0.0, 0.0, 0.0, 0.4},
      {-8, 5.0 * kDelt, 0.0, 0.0, 0.0, 1.0},
      {8, 4.0 * kDelt, 0.0, 0.0, 0.0, kNone},
      {8, 5.1 * kDelt, 0.0, 0.0, 0.0, kNone},
      {8, 4.4 * kDelt, 0.0, 0.0, 0.0, kNone, true},  // never in a start-instant pass
      // codes without an event
      {7, 0.0, 0.0, 1.0, 0.0, kNone},
      {0, 0.0, 0.0, 1.0, 0.0, kNone},
      {6, 0.0, 0.0, 1.0, 0.0, kNone},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "code " << r.code << " ref " << r.ref << " vo " << r.vo << " vn " << r.vn
                                    << " io " << r.io);
    EXPECT_NEAR(run(r.code, r.ref, r.vo, r.vn, r.io, r.instep), r.f, 1e-12);
  }
}

TEST_F(Interpol, ArresterSegments) {
  // Two segments: |v| < 1 and 1 <= |v| < 2; table after STOR(10).
  const std::int32_t p = 10;
  const std::int32_t n = 2;
  EOFF(sw, 1) = n;
  GOFF(sw, 1) = p;
  STOR(p + 2 * n + 1) = 0.0;
  STOR(p + 2 * n + 2) = 1.0;
  STOR(p + 2 * n + 3) = 2.0;
  EXPECT_NEAR(run(5, 0.0, 0.5, 1.5, 0.0), 0.5, 1e-12);
  EXPECT_EQ(EON(sw, 1), 1.0);
  EXPECT_NEAR(run(-5, 0.0, -0.5, -1.5, 0.0), 0.5, 1e-12);
  EXPECT_EQ(EON(sw, 1), -1.0);
  // Back from segment 1 into the band of segment 0.
  EXPECT_NEAR(run(5, 1.0, 1.5, 0.5, 0.0), 0.5, 1e-12);
  EXPECT_EQ(EON(sw, 1), -1.0);
  // On the boundary of the present band: no event.
  EXPECT_EQ(run(5, 0.0, 0.5, 1.0, 0.0), kNone);
  EXPECT_EQ(EON(sw, 1), 0.0);
  EXPECT_EQ(run(5, 0.0, 0.2, 0.7, 0.0), kNone);
}

TEST_F(Interpol, MultiSegmentDevice) {
  // Record at RTCI(3): table at RTCF(t), 2 segments, segment 0, companion.
  const std::int32_t r = 3;
  const std::int32_t t = 5;
  THISBR(sw, 1) = -r;
  RTCI(r) = t;
  RTCI(r + 1) = 2;
  RTCI(r + 2) = 0;
  RTCI(r + 3) = 0;
  RTCI(r + 4) = companion;
  RTCF(t) = 0.0;
  RTCF(t + 1) = 1.0;
  RTCF(t + 2) = 2.0;
  RTCF(t + 7) = -10.0;  // last change long ago
  CBR(companion, 1) = 0.25;
  // own 0.25 + companion 0.25 = 0.5 rising to 1.5 (+ companion's new 0).
  EXPECT_NEAR(run(15, 0.0, 0.0, 1.5, 0.25), 0.5, 1e-12);
  EXPECT_EQ(RTCI(r + 3), 1);
  // Moving past the last segment: no event.
  RTCI(r + 2) = 1;
  EXPECT_EQ(run(15, 0.0, 0.0, 2.5, 1.25), kNone);
  EXPECT_EQ(RTCI(r + 3), 0);
}

TEST_F(Interpol, SwitchingsWithin1e4OfAStepAreTakenTogether) {
  const std::int32_t sw2 = NBRANCH(1) + 1;
  add_branch(1, {.from = 1, .to = 0, .r = 1.0, .switched = true});
  for (auto [second, adv] : {std::pair{0.30005, 0.30005}, std::pair{0.3002, 0.3}}) {
    for (std::int32_t b : {sw, sw2}) {
      IORV(b, 1) = 8;
      SWMON(b) = true;
    }
    SWREF(sw, 1) = TINTERP + 0.3 * kDelt;
    SWREF(sw2, 1) = TINTERP + second * kDelt;
    double fmin = 0.0;
    double fadv = 0.0;
    INTERPOL(1, 0.0, fmin, fadv, false, false);
    EXPECT_NEAR(fmin, 0.3, 1e-12);
    EXPECT_NEAR(fadv, adv, 1e-12);
  }
}

TEST_F(Interpol, NoSwitchesAndFormula) {
  NSWITCH(1) = 0;
  double fmin = 0.0;
  double fadv = 0.0;
  INTERPOL(1, 0.0, fmin, fadv, false, false);
  EXPECT_EQ(fmin, kNone);
  EXPECT_EQ(fadv, kNone);
  EXPECT_EQ(CROSSFRAC(1.0, 3.0, 2.0), 0.5);
  EXPECT_EQ(CROSSFRAC(1.0, 1.0 + 1e-11, 2.0), 1.0);
  EXPECT_EQ(CROSSFRAC(1.0, 3.0, 5.0), 1.0);
  EXPECT_EQ(CROSSFRAC(1.0, 3.0, 0.0), 0.0);
  double f = 0.5;
  FRACREFINE(f, 0.1, 0.0, 2.0, 0.0, 0.0, 0.5);  // d = 1 > 0.5, rising: unchanged
  EXPECT_EQ(f, 0.5);
  FRACREFINE(f, 0.1, 2.0, 0.0, 0.0, 0.0, 0.5);  // falling, d = 1 > 0.5: f += 0.1
  EXPECT_NEAR(f, 0.6, 1e-15);
  f = 0.0;
  FRACREFINE(f, 0.0, 0.0, 1.0, 0.0, 0.0, 0.5);
  EXPECT_EQ(f, 1e-4);
}

}  // namespace
}  // namespace kalvo::nettest
