// The saturation enable ramp: the case's on/off state of a transformer's
// core saturation turned into a factor between 0 and 1 that moves linearly
// over half a cycle of the system frequency after each change of state.
#include "base/nint.hpp"
#include "include/kvostor.hpp"
#include "include/s0.hpp"
#include "include/s4.hpp"
#include "input/input_internal.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "transformers/transformers.hpp"
#include "run/step_instants.hpp"

namespace kalvo {

namespace {

// Slots of TFSAT_RAMP's slice of STOR.
enum RampSlot : int {
  kLastState = 0,
  kChangeTime = 1,
  kRampEnd = 2,
  kRate = 3,
  kDuration = 4,
  kRampSlots = 5,
};

// Slots of the run-time constants of TFSAT_RAMP_CHK and TFSAT_RAMP_RUN.
enum RampConstant : int { kConstRate = 0, kConstDuration = 1, kRampConstants = 2 };

void check_transformer(std::int32_t itf, const char* routine) {
  if (itf >= 1 && itf <= NTRAFOS) return;
  transformers::stop_not_a_transformer(routine, itf);
}

// The factor of a ramp that started at `since` and ends at `end`.
void set_factor(std::int32_t state, std::int32_t itf, double since, double end, double rate) {
  const double t = TIME;
  double x;
  if (state == 1) {
    x = time_before(end) ? (t - since) * rate : 1.0;
  } else {
    x = time_before(end) ? 1.0 - (t - since) * rate : 0.0;
  }
  TSREAL1(itf) = x;
  TSINT1(itf) = x >= 1e-10 ? 1 : 0;
}

}  // namespace

void TFSAT_RAMP(const std::int32_t& STATE, const std::int32_t& ITF, const double& F) {
  const std::int32_t itf = ITF;
  check_transformer(itf, "TFSAT_RAMP");
  double* slot = stor_slice<StorFamily::STOR>(kRampSlots);
  const double t = TIME;
  if (ISINITSTEP) {
    slot[kLastState] = 0.0;
    slot[kDuration] = 0.0;
  }
  if (STATE != nint(slot[kLastState])) {
    slot[kChangeTime] = t;
    slot[kRampEnd] = t + slot[kDuration];
  }
  if (ISINITSTEP) {
    if (F < 0.01) {
      input::say("Warning: Trafo ", itf, " frequency is 0 or negative");
      slot[kRate] = 100.0;
      slot[kDuration] = 0.01;
    } else {
      slot[kRate] = 2.0 * F;
      slot[kDuration] = 0.5 / F;
    }
  }
  slot[kLastState] = STATE;
  set_factor(STATE, itf, slot[kChangeTime], slot[kRampEnd], slot[kRate]);
  NEXC += kRampSlots;
}

void TFSAT_RAMP_CHK(const double& F) {
  double* c = stor_slice<StorFamily::RTCF>(kRampConstants);
  if (F < 0.01) {
    POSTWARN(MSGID1, MSGID2, 1, "Frequency is 0 or negative, assuming 60Hz");
    c[kConstRate] = 120.0;
    c[kConstDuration] = 1.0 / 120.0;
  } else {
    c[kConstRate] = 2.0 * F;
    c[kConstDuration] = 0.5 / F;
  }
  NRTCF += kRampConstants;
}

void TFSAT_RAMP_RUN(const std::int32_t& STATE, const std::int32_t& ITF) {
  const std::int32_t itf = ITF;
  check_transformer(itf, "TFSAT_RAMP_RUN");
  std::int32_t* last = stor_slice<StorFamily::STORI>(1);
  double* times = stor_slice<StorFamily::STORF>(2);
  const double* c = stor_slice<StorFamily::RTCF>(kRampConstants);
  const double t = TIME;
  if (STATE != *last) {
    times[0] = t;
    times[1] = t + c[kConstDuration];
  }
  *last = STATE;
  set_factor(STATE, itf, times[0], times[1], c[kConstRate]);
  NSTORI += 1;
  NSTORF += 2;
  NRTCF += kRampConstants;
}

}  // namespace kalvo
