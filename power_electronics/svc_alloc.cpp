// Susceptance constants of a compensator's control.

#include "power_electronics/svc_alloc.hpp"

#include <cmath>
#include <string_view>

#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kName = "SVCALLOC";

// Indices into the three-slot RTCF slice.
enum Slot { kBt, kBl, kBc };

void report(std::string_view text) { POSTMSG(MSGID1, MSGID2, 2, 1, text); }

}  // namespace

// Every check runs before the single stop, and the slots are written only when none failed.
void SVCALLOC(const std::int32_t& NCAP, const double& XT, const double& VSQ, const double& QL, const double& QC) {
  double* r = stor_slice<StorFamily::RTCF>(kSvcAllocRtcf);
  bool fault = false;
  if (NCAP < 1) {
    report("Unrealistic number of capacitor stages");
    fault = true;
  }
  double bt = 0.0;
  if (XT > 1e-20) {
    bt = -1.0 / XT;
  } else {
    report("Unrealistic transformer leakage reactance");
    fault = true;
  }
  double bl = 0.0;
  if (std::fabs(QL) > 1e-20) {
    // VSQ = 1, QL = 0.5 and XT = 0.1 give bl = -1/(2 - 0.1) = -0.526.
    bl = -1.0 / (VSQ / std::fabs(QL) - XT);
  } else {
    report("Unrealistic inductive reactive power");
    fault = true;
  }
  double bc = 0.0;
  // The NCAP != 0 test keeps the division finite even though NCAP < 1 has already been reported.
  if (std::fabs(QC) > 1e-20 && NCAP != 0) {
    bc = 1.0 / ((VSQ / std::fabs(QC) + XT) * NCAP);
  } else {
    report("Unrealistic capacitive reactive power");
    fault = true;
  }
  if (fault) ABORTRUN(kName, 0);
  r[kBt] = bt;
  r[kBl] = bl;
  r[kBc] = bc;
  // Moves the counter past the three slots, so the next device's slice follows.
  NRTCF += kSvcAllocRtcf;
}

double SVC_TCR_SUSC(const double& B, const double& N, const double& BC, const double& BT, const double& BL) {
  return (B - (1.0 - N * BC / BT) * N * BC) / (1.0 - (2.0 * N * BC + BL) / BT);
}

double SVCALLOC_RUN(const double& B, const double& N, double& BTCR, double& BLOUT) {
  const double* r = stor_take<StorFamily::RTCF>(kSvcAllocRtcf);
  // Uses the three values SVCALLOC stored, in slot order kBc, kBt, kBl.
  BTCR = SVC_TCR_SUSC(B, N, r[kBc], r[kBt], r[kBl]);
  BLOUT = r[kBl];
  return BTCR;
}

}  // namespace kalvo
