#pragma once
// The step machinery that both compensator forms share: the work copies of
// the compensator being stepped, the slot layout of its STOR slice and the
// sub-step loop. Internal to power_electronics/.

#include <cstdint>

namespace kalvo::svc {

// Slots of a compensator's STOR slice (numbered from 1, counted after the
// voltage prediction's two). Slots 1 to 54 and the valve coefficients are
// at the same places in both forms; the rest differ.
namespace slot {
constexpr std::int32_t PULSE_FWD1 = 1;   // forward valves of group 1 (1..3)
constexpr std::int32_t PULSE_REV1 = 4;   // reverse valves of group 1 (4..6)
constexpr std::int32_t REFRESH = 7;
constexpr std::int32_t R_FWD1 = 8;
constexpr std::int32_t R_REV1 = 11;
constexpr std::int32_t IP = 14;          // i1..i3
constexpr std::int32_t IW1 = 17;         // i4..i6
constexpr std::int32_t VS1 = 20;         // snubbers of reactor branches 1..3
constexpr std::int32_t IL1 = 23;         // reactor currents 1..3
constexpr std::int32_t Y12 = 26;         // Y1, Y2
constexpr std::int32_t Y3SUM = 28;       // -(Y1 + Y2)
constexpr std::int32_t THETA = 29;
constexpr std::int32_t PLL_INT = 30;
constexpr std::int32_t PULSE_FWD2 = 31;
constexpr std::int32_t PULSE_REV2 = 34;
constexpr std::int32_t R_FWD2 = 38;
constexpr std::int32_t R_REV2 = 41;
constexpr std::int32_t IW2 = 44;         // i7, i8, i9
constexpr std::int32_t VS2 = 47;
constexpr std::int32_t IL2 = 50;
constexpr std::int32_t Y34 = 53;         // Y3, Y4
constexpr std::int32_t QA = 198;
constexpr std::int32_t QB = 204;
constexpr std::int32_t QC = 216;
constexpr std::int32_t QD = 222;
}  // namespace slot

// The slots that differ between the two forms.
struct Layout {
  std::int32_t stage_v;  // stage voltages, 10 per branch
  std::int32_t x;        // X(1..6)
  std::int32_t vy;
  std::int32_t ib;
  std::int32_t cap;
  std::int32_t nst;
  std::int32_t target;
  std::int32_t dir;
  std::int32_t h[2][5];
  std::int32_t k[2][7];
};

inline constexpr Layout kCurrentLayout{
    56, 116, 122, 128, 134, 140, 146, 147,
    {{228, 229, 230, 162, 163}, {231, 232, 233, 164, 165}},
    {{158, 159, 152, 153, 154, 148, 149}, {160, 161, 155, 156, 157, 150, 151}},
};

inline constexpr Layout kLegacyLayout{
    279, 359, 273, 267, 261, 255, 254, 253,
    {{228, 229, 230, 234, 235}, {231, 232, 233, 236, 237}},
    {{238, 239, 242, 243, 244, 248, 249}, {240, 241, 245, 246, 247, 250, 251}},
};

// Work copies of the compensator being stepped: its constants, the
// coefficients and stage data of the step, and the states of the pass.
struct Work {
  // Constants.
  double ltcr, rsnub, csnub, ron, roff, cst, cmin, rdis;
  double gam[8][8];  // inverse of the reduced inductance matrix, by rows
  double g[3][2];
  double d[8][4];
  double f[8];
  std::int32_t ncap;
  // The step.
  double* s;  // s[1] is slot 1
  const Layout* lay;
  bool init;
  double vr[3];
  double qa[6], qb[6], qc[6], qd[6];
  double h[2][5];
  double k[2][7];
  double cap[6], ib[6], ibo[6];
  std::int32_t nst[6];
  std::int32_t target, dir;
  // States of the pass.
  double ip[3], iw[5], vs[6], il[6], y[4];
  double dx[8];  // transformer-current derivatives of the last evaluation
};

extern Work W;

// Call inputs of the step.
struct StepArgs {
  double alpha, kp, ki;
  std::int32_t enable, fmode, nsub, nfine;
  std::int32_t* cmd;
};

// Loads the stage data of the step from the slice (W.s, W.lay and the
// constants set); on the first step of a run from the data files starts
// the stages with NC0 in service and every valve off.
void begin_step(std::int32_t nc0);
// The NSUB sub-steps of the step.
void run_substeps(const StepArgs& a);
// Primary current of phase k (0..2) after the last sub-step.
inline double primary_current(std::int32_t k) { return W.s[slot::IP + k]; }

// The reduced 8 x 8 inductance matrix T (by columns, for the inversion)
// and the row F from the 9 x 9 coil matrix L (L[i][j], coils from 0).
void reduce_inductances(const double (&L)[9][9], double* t_cols, double* f);
// The 8 x 4 matrix E by columns.
void low_voltage_map(double* e_cols);

}  // namespace kalvo::svc
