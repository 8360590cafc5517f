#pragma once
// Transformer arrays, transformer saturation arrays, the transformer work arrays and the run-time meter tables with their counts.

#include <cstdint>

#include "include/nd.hpp"

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline std::int32_t NTRAFOS = 0;  // transformers of the case
// ---- end of run frame block

// The arrays, in allocation order within each group:
// X(NAME, element type, allocation group, position in the group, extents...).
#define KALVO_S4_ARRAYS(X) \
  /* winding currents of the linear transformer model */ \
  X(TFCURLIN, double, CORE, 8, dim::WINDINGS, dim::TRAFOS) \
  /* total winding currents (linear part plus saturation part), summed by the run-time meters */ \
  X(TFCUR, double, CORE, 9, dim::WINDINGS, dim::TRAFOS) \
  /* winding-by-winding matrix of each transformer, built by the transformer set-up and saved in snapshots */ \
  X(TFMAT2, double, CORE, 21, dim::WINDINGS, dim::WINDINGS, dim::TRAFOS) \
  /* winding admittance matrix of each transformer: a winding current is its history term plus the sum over windings of this matrix times the winding voltages */ \
  X(TFYMAT, double, CORE, 22, dim::WINDINGS, dim::WINDINGS, dim::TRAFOS) \
  /* per-winding history term of the new step */ \
  X(TFHIST, double, CORE, 23, dim::WINDINGS, dim::TRAFOS) \
  /* per-winding history term of the previous step */ \
  X(TFHISTOLD, double, CORE, 24, dim::WINDINGS, dim::TRAFOS) \
  /* work vector of the transformer set-up */ \
  X(TFWORK, double, CORE, 25, dim::TWICE_WINDINGS) \
  /* from-node of each winding (0 is ground) */ \
  X(TFNODEF, std::int32_t, CORE, 26, dim::WINDINGS, dim::TRAFOS) \
  /* to-node of each winding (0 is ground) */ \
  X(TFNODET, std::int32_t, CORE, 27, dim::WINDINGS, dim::TRAFOS) \
  /* number of windings of each transformer */ \
  X(TFNWDG, std::int32_t, CORE, 28, dim::TRAFOS) \
  /* number of transformers of each electrical subsystem */ \
  X(NTRAFO, std::int32_t, CORE, 29, dim::SUBSYS) \
  /* saturation flag of each transformer (1: core saturation is modelled) */ \
  X(TFSAT, std::int32_t, CORE, 30, dim::TRAFOS) \
  /* winding-by-winding matrix of each transformer, built by the transformer set-up and saved in snapshots */ \
  X(TFMAT4, double, CORE, 31, dim::WINDINGS, dim::WINDINGS, dim::TRAFOS) \
  /* winding-by-winding matrix of each transformer, built by the transformer set-up and saved in snapshots */ \
  X(TFMAT3, double, CORE, 32, dim::WINDINGS, dim::WINDINGS, dim::TRAFOS) \
  /* electrical subsystem of each transformer */ \
  X(TFSUBSYS, std::int32_t, CORE, 33, dim::TRAFOS) \
  /* parameter matrix of the transformer being set up, filled by the transformer set-up routines and read by the transformer builder */ \
  X(TFPARM, double, RTC, 5, dim::TWICE_WINDINGS, dim::WINDINGS) \
  /* core data per winding of the UMEC transformer being set up */ \
  X(TFUMEC, double, RTC, 6, dim::WINDINGS, dim::fixed(2)) \
  /* work matrix of the transformer set-up */ \
  X(TFWMAT1, double, WORK, 1, dim::WINDINGS, dim::WINDINGS) \
  /* per-winding work vector of the transformer step */ \
  X(TFWVEC2, double, WORK, 7, dim::WINDINGS) \
  /* per-winding work vector of the transformer step */ \
  X(TFWVEC1, double, WORK, 8, dim::WINDINGS) \
  /* work matrix of the transformer set-up */ \
  X(TFWMAT5, double, WORK, 9, dim::WINDINGS, dim::WINDINGS) \
  /* work matrix of the transformer set-up */ \
  X(TFWMAT4, double, WORK, 10, dim::WINDINGS, dim::WINDINGS) \
  /* work matrix of the transformer set-up */ \
  X(TFWMAT3, double, WORK, 11, dim::WINDINGS, dim::WINDINGS) \
  /* work matrix of the transformer set-up */ \
  X(TFWMAT2, double, WORK, 12, dim::WINDINGS, dim::WINDINGS) \
  /* output of each voltage meter, updated at every step */ \
  X(MTRVOUT, double, METERS, 1, dim::entry(50)) \
  /* per voltage meter: column 1 the electrical subsystem, column 2 the kind, which is also the number of its nodes */ \
  X(MTRVKIND, std::int32_t, METERS, 2, dim::entry(50), dim::fixed(2)) \
  /* the up to three node numbers of each voltage meter */ \
  X(MTRVNODE, std::int32_t, METERS, 3, dim::entry(50), dim::fixed(3)) \
  /* per current or power meter, the voltage meter at whose nodes it measures */ \
  X(MTRIKIND, std::int32_t, METERS, 4, dim::entry(65)) \
  /* per meter and phase, the branches whose currents it adds */ \
  X(MTRIBR, std::int32_t, METERS, 5, dim::entry(65), dim::fixed(3), dim::entry(66)) \
  /* per meter and phase, pairs of integers naming the transformer windings whose currents it adds */ \
  X(MTRIWDG, std::int32_t, METERS, 6, dim::entry(65), dim::fixed(3), dim::entry(67), dim::fixed(2)) \
  /* per meter and phase, pairs of integers naming the transmission-line conductor ends whose currents it adds */ \
  X(MTRIELEM, std::int32_t, METERS, 7, dim::entry(65), dim::fixed(3), dim::entry(68), dim::fixed(2)) \
  /* the three outputs of each current or power meter, updated at every step */ \
  X(MTRIOUT, double, METERS, 8, dim::entry(65), dim::fixed(3)) \
  /* per-transformer real value of the saturation model */ \
  X(TSREAL9, double, TFSAT, 1, dim::TRAFOS) \
  /* per-transformer real value of the saturation model */ \
  X(TSREAL8, double, TFSAT, 2, dim::TRAFOS) \
  /* per-transformer real value of the saturation model */ \
  X(TSREAL7, double, TFSAT, 3, dim::TRAFOS) \
  /* per-transformer real value of the saturation model */ \
  X(TSREAL6, double, TFSAT, 4, dim::TRAFOS) \
  /* per-transformer real value of the saturation model */ \
  X(TSREAL5, double, TFSAT, 5, dim::TRAFOS) \
  /* per-transformer real value of the saturation model */ \
  X(TSREAL4, double, TFSAT, 6, dim::TRAFOS) \
  /* per-winding real value of the saturation model */ \
  X(TSWDG5, double, TFSAT, 7, dim::WINDINGS, dim::TRAFOS) \
  /* per-transformer factor of the linear relation used when the B-H points are not in use */ \
  X(TSREAL3, double, TFSAT, 8, dim::TRAFOS) \
  /* per-winding real value of the saturation model */ \
  X(TSWDG4, double, TFSAT, 9, dim::WINDINGS, dim::TRAFOS) \
  /* per-transformer real value of the saturation model */ \
  X(TSREAL2, double, TFSAT, 10, dim::TRAFOS) \
  /* per-winding value of the saturation model at the end of the step */ \
  X(TSWVAL, double, TFSAT, 11, dim::WINDINGS, dim::TRAFOS) \
  /* previous value of TSWVAL */ \
  X(TSWVALOLD, double, TFSAT, 12, dim::WINDINGS, dim::TRAFOS) \
  /* per-core-segment real values of the saturation model, 23 per transformer */ \
  X(TSSEGB, double, TFSAT, 13, dim::fixed(23), dim::TRAFOS) \
  /* per-core-segment real values of the saturation model, 23 per transformer */ \
  X(TSSEGA, double, TFSAT, 14, dim::fixed(23), dim::TRAFOS) \
  /* second coordinate of the up to 10 points of the transformer's B-H curve */ \
  X(TSBH2, double, TFSAT, 15, dim::fixed(10), dim::TRAFOS) \
  /* first coordinate of the up to 10 points of the transformer's B-H curve */ \
  X(TSBH1, double, TFSAT, 16, dim::fixed(10), dim::TRAFOS) \
  /* winding current contributed by the saturation model */ \
  X(TFCURSAT, double, TFSAT, 17, dim::WINDINGS, dim::TRAFOS) \
  /* previous value of TFCURSAT, for interpolation inside the step */ \
  X(TFCURSATOLD, double, TFSAT, 18, dim::WINDINGS, dim::TRAFOS) \
  /* 1 when values of the transformer are looked up through its B-H points, otherwise the linear relation applies */ \
  X(TSINT5, std::int32_t, TFSAT, 19, dim::TRAFOS) \
  /* per-transformer integer of the saturation model set up with the transformer */ \
  X(TSINT4, std::int32_t, TFSAT, 20, dim::TRAFOS) \
  /* per-transformer integer state of the saturation model */ \
  X(TSINT3, std::int32_t, TFSAT, 21, dim::TRAFOS) \
  /* per-transformer integer state of the saturation model */ \
  X(TSINT2, std::int32_t, TFSAT, 22, dim::TRAFOS) \
  /* per-core-segment integer values of the saturation model, 23 per transformer */ \
  X(TSSEGI, std::int32_t, TFSAT, 23, dim::fixed(23), dim::TRAFOS) \
  /* per-transformer integer of the saturation model */ \
  X(TSINT1, std::int32_t, TFSAT, 24, dim::TRAFOS) \
  /* per-transformer real value of the saturation model */ \
  X(TSREAL1, double, TFSAT, 25, dim::TRAFOS) \
  /* end of list */

KALVO_S4_ARRAYS(KALVO_DECLARE_ARRAY)

// Run-time meter counts as received with start-up command 17 (kept also when
// 0 or negative); the tables are sized by NDAVAIL(50) and NDAVAIL(65..68).
inline std::int32_t NVMETERS = 0;    // voltage meters
inline std::int32_t NPMETERS = 0;    // current and power meters
inline std::int32_t NPMBRANCH = 0;   // branch terms per phase of a current meter
inline std::int32_t NPMWINDING = 0;  // winding terms per phase of a current meter
inline std::int32_t NPMOTHER = 0;    // line terms per phase of a current meter

}  // namespace kalvo
