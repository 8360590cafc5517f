#pragma once
// Susceptance constants of a compensator's control: the transformer, reactor
// and one-stage capacitor susceptances (a check/run pair on three RTCF
// slots), and the conversion of a wanted susceptance B with N capacitor
// stages in service into the reactor side's susceptance, allowing for the
// transformer leakage.

#include <cstdint>

namespace kalvo {

inline constexpr std::int32_t kSvcAllocRtcf = 3;

// Begin pass: BT = -1/XT, BL = -1/(VSQ/|QL| - XT), BC = 1/((VSQ/|QC| + XT)
// NCAP); every unrealistic value is reported, then one stop.
void SVCALLOC(const std::int32_t& NCAP, const double& XT, const double& VSQ, const double& QL, const double& QC);
// Every step: the reactor-side susceptance for B and N (also returned in
// BTCR), and BL.
double SVCALLOC_RUN(const double& B, const double& N, double& BTCR, double& BLOUT);
// The same conversion from arguments, without storage.
double SVC_TCR_SUSC(const double& B, const double& N, const double& BC, const double& BT, const double& BL);

}  // namespace kalvo
