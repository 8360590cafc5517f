#pragma once
// Transmission-line state arrays: the tables of all line and cable entries, the arrays of the modal, phase-domain and MFDTD line families, the ends of lines shared with other engine processes, and the line-end current table.

#include <array>
#include <cstdint>

#include "include/nd.hpp"

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline std::int32_t NTLINES = 0;
inline std::int32_t NTLINES_PH = 0;
inline std::int32_t NTLINES_MF = 0;
inline std::int32_t NKNI_SRV = 0;
inline std::int32_t NKNI_CLI = 0;
inline double MINTRAVELUS = 1e99;  // shortest line travel time, us
// ---- end of run frame block

// The arrays, in allocation order within each group:
// X(NAME, element type, allocation group, position in the group, extents...).
#define KALVO_S2_ARRAYS(X) \
  /* line-end current values of every line and cable entry, per mode and for both ends */ \
  X(LINECUR, double, CORE, 13, dim::MAXMODES, dim::fixed(2), dim::TLINES_TOTAL) \
  /* thirteen integers per line or cable entry of any family: its family, its index in the family's arrays, its end type, its number of conductors, and the control-signal counts and offsets of its two ends */ \
  X(LINETAB, std::int32_t, LINES, 1, dim::TLINES_TOTAL, dim::fixed(13)) \
  /* per-line mode-by-mode matrix block */ \
  X(LINEMAT, double, LINES, 2, dim::MAXMODES, dim::MAXMODES, dim::TLINES_TOTAL) \
  /* name of every line and cable entry (sent to the front end for lines shared with other engine processes) */ \
  X(LINENAME, FixedText<200>, LINES, 3, dim::TLINES_TOTAL) \
  /* per-mode real of the modal lines (first of eight) */ \
  X(TLMODER1, double, LINES, 4, dim::NUMMODES) \
  /* per-mode real (second of eight) */ \
  X(TLMODER2, double, LINES, 5, dim::NUMMODES) \
  /* per-mode real (third of eight) */ \
  X(TLMODER3, double, LINES, 6, dim::NUMMODES) \
  /* per-mode real (fourth of eight) */ \
  X(TLMODER4, double, LINES, 7, dim::NUMMODES) \
  /* per-mode real (fifth of eight) */ \
  X(TLMODER5, double, LINES, 8, dim::NUMMODES) \
  /* per-mode real (sixth of eight) */ \
  X(TLMODER6, double, LINES, 9, dim::NUMMODES) \
  /* per-mode real (seventh of eight) */ \
  X(TLMODER7, double, LINES, 10, dim::NUMMODES) \
  /* per-mode real (eighth of eight): the equivalent conductance of the mode */ \
  X(TLMODER8, double, LINES, 11, dim::NUMMODES) \
  /* fractional part of the travel time of each mode in time steps (interpolation weight) */ \
  X(TLTAUFRAC, double, LINES, 12, dim::NUMMODES) \
  /* pair of reals per mode (first of two) */ \
  X(TLMODEP1, double, LINES, 13, dim::NUMMODES, dim::fixed(2)) \
  /* pair of reals per mode (second of two) */ \
  X(TLMODEP2, double, LINES, 14, dim::NUMMODES, dim::fixed(2)) \
  /* travelling-wave history buffer (first of four) */ \
  X(TLBUF1, double, LINES, 15, dim::TRAVWAVES) \
  /* travelling-wave history buffer (second of four) */ \
  X(TLBUF2, double, LINES, 16, dim::TRAVWAVES) \
  /* travelling-wave history buffer (third of four) */ \
  X(TLBUF3, double, LINES, 17, dim::TRAVWAVES) \
  /* travelling-wave history buffer (fourth of four) */ \
  X(TLBUF4, double, LINES, 18, dim::TRAVWAVES) \
  /* constant transformation terms between modes and conductors */ \
  X(TI, double, LINES, 19, dim::TRANSFORMS) \
  /* recursive-convolution data of the frequency-dependent transformations (first of seven) */ \
  X(TLTRC1, double, LINES, 20, dim::TRANSPOLES) \
  /* recursive-convolution data of the transformations (second of seven) */ \
  X(TLTRC2, double, LINES, 21, dim::TRANSPOLES) \
  /* recursive-convolution data of the transformations (third of seven) */ \
  X(TLTRC3, double, LINES, 22, dim::TRANSPOLES) \
  /* recursive-convolution data of the transformations (fourth of seven) */ \
  X(TLTRC4, double, LINES, 23, dim::TRANSPOLES) \
  /* recursive-convolution data of the transformations (fifth of seven) */ \
  X(TLTRC5, double, LINES, 24, dim::TRANSPOLES) \
  /* recursive-convolution data of the transformations (sixth of seven) */ \
  X(TLTRC6, double, LINES, 25, dim::TRANSPOLES) \
  /* recursive-convolution data of the transformations (seventh of seven) */ \
  X(TLTRC7, double, LINES, 26, dim::TRANSPOLES) \
  /* mode-by-mode work matrix of the line data input */ \
  X(TLMW2, double, LINES, 27, dim::MAXMODES, dim::MAXMODES) \
  /* mode-by-mode work matrix of the line data input */ \
  X(TLMW1, double, LINES, 28, dim::MAXMODES, dim::MAXMODES) \
  /* pole and zero work vector of the line data input */ \
  X(TLPZW3, double, LINES, 29, dim::MAXPOLES) \
  /* pole and zero work vector of the line data input */ \
  X(TLPZW2, double, LINES, 30, dim::MAXPOLES) \
  /* pole and zero work vector of the line data input */ \
  X(TLPZW1, double, LINES, 31, dim::MAXPOLES) \
  /* recursive-convolution data of the propagation functions (first of five) */ \
  X(TLPRC1, Complex, LINES, 32, dim::ATTPOLES) \
  /* recursive-convolution data of the propagation functions (second of five) */ \
  X(TLPRC2, Complex, LINES, 33, dim::ATTPOLES) \
  /* recursive-convolution data of the propagation functions (third of five) */ \
  X(TLPRC3, Complex, LINES, 34, dim::ATTPOLES) \
  /* recursive-convolution data of the propagation functions (fourth of five) */ \
  X(TLPRC4, Complex, LINES, 35, dim::ATTPOLES) \
  /* recursive-convolution data of the propagation functions (fifth of five) */ \
  X(TLPRC5, Complex, LINES, 36, dim::ATTPOLES) \
  /* frequency-dependent surge-impedance data (first of four) */ \
  X(TLZRC1, Complex, LINES, 37, dim::SURGEPOLES) \
  /* frequency-dependent surge-impedance data (second of four) */ \
  X(TLZRC2, Complex, LINES, 38, dim::SURGEPOLES) \
  /* frequency-dependent surge-impedance data (third of four) */ \
  X(TLZRC3, Complex, LINES, 39, dim::SURGEPOLES) \
  /* frequency-dependent surge-impedance data (fourth of four) */ \
  X(TLZRC4, Complex, LINES, 40, dim::SURGEPOLES) \
  /* per-line real of the Bergeron lines */ \
  X(TLBERG1, double, LINES, 41, dim::TLINES) \
  /* pair of reals per Bergeron line */ \
  X(TLBERG2, double, LINES, 42, dim::fixed(2), dim::TLINES) \
  /* integer per transformation term: position in a packed triangular table */ \
  X(TLTRI, std::int32_t, LINES, 43, dim::TRANSFORMS) \
  /* per-mode integer (first of five) */ \
  X(TLMODEI1, std::int32_t, LINES, 44, dim::NUMMODES) \
  /* per-mode integer (second of five) */ \
  X(TLMODEI2, std::int32_t, LINES, 45, dim::NUMMODES) \
  /* travel time of each mode in whole time steps (at least 1) */ \
  X(TLTAUSTEP, std::int32_t, LINES, 46, dim::NUMMODES) \
  /* per-mode integer (fifth of five) */ \
  X(TLMODEI5, std::int32_t, LINES, 47, dim::NUMMODES) \
  /* electrical subsystem of the sending end of each line */ \
  X(TLSUBS, std::int32_t, LINES, 48, dim::TLINES) \
  /* electrical subsystem of the receiving end of each line */ \
  X(TLSUBR, std::int32_t, LINES, 49, dim::TLINES) \
  /* number of conductors of each line as the circuit data give it */ \
  X(TLNCOND, std::int32_t, LINES, 50, dim::TLINES) \
  /* per-mode integer (third of five) */ \
  X(TLMODEI3, std::int32_t, LINES, 51, dim::NUMMODES) \
  /* per-mode integer (fourth of five) */ \
  X(TLMODEI4, std::int32_t, LINES, 52, dim::NUMMODES) \
  /* per-line integer, 0 or 1, set by the line data input */ \
  X(TLBASIC4, std::int32_t, LINES, 53, dim::TLINES) \
  /* the line is of infinite length (its travel time is one step) */ \
  X(TLINFLEN, Logical, LINES, 54, dim::TLINES) \
  /* name of each line */ \
  X(TLNAME, FixedText<200>, LINES, 55, dim::TLINES) \
  /* integer work vector of the line data input */ \
  X(TLIWORK2, std::int32_t, LINES, 56, dim::MAXMODES_ANY) \
  /* integer work vector of the line data input and of the line-end update */ \
  X(TLIWORK1, std::int32_t, LINES, 57, dim::MAXMODES_ANY) \
  /* per-mode integers of each line, line index first */ \
  X(PHI4, std::int32_t, LINES, 58, dim::TLINES_PH, dim::MAXMODES_PH) \
  /* per-line integer (sixth of the basic information) */ \
  X(PHBASIC6, std::int32_t, LINES, 59, dim::TLINES_PH) \
  /* per-mode reals of each line, line index first */ \
  X(PHR5, double, LINES, 60, dim::TLINES_PH, dim::MAXMODES_PH) \
  /* per-mode reals of each line (fourth of five) */ \
  X(PHR4, double, LINES, 61, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-mode reals of each line (third of five) */ \
  X(PHR3, double, LINES, 62, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-mode reals of each line (second of five) */ \
  X(PHR2, double, LINES, 63, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-mode reals of each line (first of five) */ \
  X(PHR1, double, LINES, 64, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* mode-by-mode real matrix of each line (third of three) */ \
  X(PHMAT3, double, LINES, 65, dim::MAXMODES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* mode-by-mode real matrix of each line (second of three) */ \
  X(PHMAT2, double, LINES, 66, dim::MAXMODES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* mode-by-mode real matrix of each line (first of three) */ \
  X(PHMAT1, double, LINES, 67, dim::MAXMODES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* travelling-wave history buffer (first of two) */ \
  X(PHBUF1, double, LINES, 68, dim::TRAVWAVES_PH) \
  /* travelling-wave history buffer (second of two) */ \
  X(PHBUF2, double, LINES, 69, dim::TRAVWAVES_PH) \
  /* propagation terms */ \
  X(PHPROP, double, LINES, 70, dim::PROP_PH) \
  /* sparse-stored HSERC terms */ \
  X(PHHSERC, Complex, LINES, 71, dim::HSERC_PH) \
  /* sparse-stored YCSERC terms */ \
  X(PHYCSERC, Complex, LINES, 72, dim::YCSERC_PH) \
  /* sparse-stored XHK terms (first of two) */ \
  X(PHXHK1, Complex, LINES, 73, dim::XHK_PH) \
  /* sparse-stored XHK terms (second of two) */ \
  X(PHXHK2, Complex, LINES, 74, dim::XHK_PH) \
  /* per-pole, per-mode fitted data of each line (sixth of six) */ \
  X(PHPOLE6, Complex, LINES, 75, dim::MAXPOLES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-pole, per-mode fitted data (fifth of six) */ \
  X(PHPOLE5, Complex, LINES, 76, dim::MAXPOLES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-pole, per-mode fitted data (fourth of six) */ \
  X(PHPOLE4, Complex, LINES, 77, dim::MAXPOLES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-pole, per-mode fitted data (third of six) */ \
  X(PHPOLE3, Complex, LINES, 78, dim::MAXPOLES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-mode integers of each line (second of three) */ \
  X(PHI2, std::int32_t, LINES, 79, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-mode integers of each line (first of three) */ \
  X(PHI1, std::int32_t, LINES, 80, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-line integer (fifth of the basic information) */ \
  X(PHBASIC5, std::int32_t, LINES, 81, dim::TLINES_PH) \
  /* per-mode integers of each line (third of three) */ \
  X(PHI3, std::int32_t, LINES, 82, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-line integer (fourth of the basic information) */ \
  X(PHBASIC4, std::int32_t, LINES, 83, dim::TLINES_PH) \
  /* electrical subsystem of the sending end of each line */ \
  X(PHSUBS, std::int32_t, LINES, 84, dim::TLINES_PH) \
  /* electrical subsystem of the receiving end of each line */ \
  X(PHSUBR, std::int32_t, LINES, 85, dim::TLINES_PH) \
  /* number of conductors of each line */ \
  X(PHNCOND, std::int32_t, LINES, 86, dim::TLINES_PH) \
  /* end-node numbers of the conductors of all phase-domain lines (first list) */ \
  X(PHNODE1, std::int32_t, LINES, 87, dim::NUMMODES_PH) \
  /* end-node numbers of the conductors of all phase-domain lines (second list) */ \
  X(PHNODE2, std::int32_t, LINES, 88, dim::NUMMODES_PH) \
  /* the line is of infinite length */ \
  X(PHINFLEN, Logical, LINES, 89, dim::TLINES_PH) \
  /* name of each line */ \
  X(PHNAME, FixedText<200>, LINES, 90, dim::TLINES_PH) \
  /* per-pole, per-mode fitted data (second of six) */ \
  X(PHPOLE2, Complex, LINES, 91, dim::MAXPOLES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-pole, per-mode fitted data (first of six) */ \
  X(PHPOLE1, Complex, LINES, 92, dim::MAXPOLES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* complex pole work vector of the line data input */ \
  X(PHWP2, Complex, LINES, 93, dim::MAXPOLES) \
  /* complex pole work vector of the line data input */ \
  X(PHWP1, Complex, LINES, 94, dim::MAXPOLES) \
  /* complex work array of the line data input */ \
  X(PHWC4, Complex, LINES, 95, dim::MAXMODES_PH, dim::MAXPOLES_PH) \
  /* complex work array of the line data input */ \
  X(PHWC5, Complex, LINES, 96, dim::MAXMODES_PH, dim::MAXMODES_PH, dim::MAXPOLES_PH) \
  /* complex work array of the line data input */ \
  X(PHWC3, Complex, LINES, 97, dim::MAXMODES_PH, dim::MAXPOLES_PH) \
  /* complex work array of the line data input */ \
  X(PHWC2, Complex, LINES, 98, dim::MAXMODES_PH, dim::MAXPOLES_PH) \
  /* complex work array of the line data input */ \
  X(PHWC1, Complex, LINES, 99, dim::MAXMODES_PH, dim::MAXPOLES_PH) \
  /* work matrix of the line data input */ \
  X(PHW2, double, LINES, 100, dim::MAXMODES_PH, dim::MAXMODES_PH) \
  /* work vector of the line data input */ \
  X(PHW1, double, LINES, 101, dim::MAXMODES_PH) \
  /* mode-by-mode work matrix of each line for the per-step update */ \
  X(PHWMAT2, double, LINES, 102, dim::MAXMODES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* mode-by-mode work matrix of each line for the per-step update */ \
  X(PHWMAT1, double, LINES, 103, dim::MAXMODES_PH, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* per-mode work vector of the per-step update */ \
  X(PHW4, double, LINES, 104, dim::MAXMODES_PH) \
  /* per-mode work vector of the per-step update */ \
  X(PHW3, double, LINES, 105, dim::MAXMODES_PH) \
  /* per-mode integers of each line for the per-step update (not saved in snapshots) */ \
  X(PHI5, std::int32_t, LINES, 106, dim::MAXMODES_PH, dim::TLINES_PH) \
  /* electrical subsystem of the sending end of each line */ \
  X(MFSUBS, std::int32_t, LINES, 107, dim::TLINES_MFDTD) \
  /* electrical subsystem of the receiving end of each line */ \
  X(MFSUBR, std::int32_t, LINES, 108, dim::TLINES_MFDTD) \
  /* number of conductors of each line */ \
  X(MFNCOND, std::int32_t, LINES, 109, dim::TLINES_MFDTD) \
  /* the line is of infinite length */ \
  X(MFINFLEN, Logical, LINES, 110, dim::TLINES_MFDTD) \
  /* name of each line */ \
  X(MFNAME, FixedText<200>, LINES, 111, dim::TLINES_MFDTD) \
  /* end-node numbers of the conductors of all MFDTD lines (second list) */ \
  X(MFNODE2, std::int32_t, LINES, 112, dim::NUMMODES_MFDTD) \
  /* end-node numbers of the conductors of all MFDTD lines (first list) */ \
  X(MFNODE1, std::int32_t, LINES, 113, dim::NUMMODES_MFDTD) \
  /* per-line integer of the line data input */ \
  X(MFBASIC5, std::int32_t, LINES, 114, dim::TLINES_MFDTD) \
  /* per-line integer of the line data input */ \
  X(MFBASIC6, std::int32_t, LINES, 115, dim::TLINES_MFDTD) \
  /* poles of each line */ \
  X(Alpha, Complex, LINES, 116, dim::MAXPOLES_MFDTD, dim::TLINES_MFDTD) \
  /* residue matrix of each pole of each line */ \
  X(Ai, Complex, LINES, 117, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD, dim::MAXPOLES_MFDTD, dim::TLINES_MFDTD) \
  /* static per-pole data of each line */ \
  X(Zeta2, double, LINES, 118, dim::MAXPOLES_MFDTD, dim::TLINES_MFDTD) \
  /* static per-pole data of each line */ \
  X(Xhi2, double, LINES, 119, dim::MAXPOLES_MFDTD, dim::TLINES_MFDTD) \
  /* static mode-by-mode data of each line */ \
  X(Zeta1, double, LINES, 120, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD, dim::TLINES_MFDTD) \
  /* static mode-by-mode data of each line */ \
  X(Xhi1, double, LINES, 121, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD, dim::TLINES_MFDTD) \
  /* inverse of the matrix Zp of each line */ \
  X(ZPINV, double, LINES, 122, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD, dim::TLINES_MFDTD) \
  /* static mode-by-mode data of each line */ \
  X(Zm, double, LINES, 123, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD, dim::TLINES_MFDTD) \
  /* static mode-by-mode data of each line */ \
  X(Yp, double, LINES, 124, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD, dim::TLINES_MFDTD) \
  /* inverse of Yp of each line */ \
  X(YPINV, double, LINES, 125, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD, dim::TLINES_MFDTD) \
  /* static mode-by-mode data of each line */ \
  X(Ym, double, LINES, 126, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD, dim::TLINES_MFDTD) \
  /* static mode-by-mode data of each line */ \
  X(Yh, double, LINES, 127, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD, dim::TLINES_MFDTD) \
  /* per-line real of the line data input, read by the per-step update */ \
  X(MFREAL1, double, LINES, 128, dim::TLINES_MFDTD) \
  /* mode-by-mode work matrix of the line data input */ \
  X(MFWMAT5, double, LINES, 129, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD) \
  /* mode-by-mode work matrix of the line data input */ \
  X(MFWMAT4, double, LINES, 130, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD) \
  /* mode-by-mode work matrix of the line data input */ \
  X(MFWMAT3, double, LINES, 131, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD) \
  /* mode-by-mode work matrix of the line data input */ \
  X(MFWMAT2, double, LINES, 132, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD) \
  /* mode-by-mode work matrix of the line data input */ \
  X(MFWMAT1, double, LINES, 133, dim::MAXMODES_MFDTD, dim::MAXMODES_MFDTD) \
  /* history voltages per mode and segment of each line */ \
  X(MFVHIST, double, LINES, 134, dim::MAXMODES_MFDTD, dim::MAXINC_MFDTD, dim::TLINES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW11, double, LINES, 135, dim::MAXMODES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW10, double, LINES, 136, dim::MAXMODES_MFDTD) \
  /* per-mode dynamic state of each line */ \
  X(ISH, double, LINES, 137, dim::MAXMODES_MFDTD, dim::TLINES_MFDTD) \
  /* per-mode dynamic state of each line */ \
  X(ILH, double, LINES, 138, dim::MAXMODES_MFDTD, dim::TLINES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW9, double, LINES, 139, dim::MAXMODES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW8, double, LINES, 140, dim::MAXMODES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW7, double, LINES, 141, dim::MAXMODES_MFDTD) \
  /* history currents per mode and segment (first of three) */ \
  X(MFIHIST1, double, LINES, 142, dim::MAXMODES_MFDTD, dim::MAXINC_MFDTD, dim::TLINES_MFDTD) \
  /* history currents per mode and segment (second of three) */ \
  X(MFIHIST2, double, LINES, 143, dim::MAXMODES_MFDTD, dim::MAXINC_MFDTD, dim::TLINES_MFDTD) \
  /* history currents per mode and segment (third of three) */ \
  X(MFIHIST3, double, LINES, 144, dim::MAXMODES_MFDTD, dim::MAXINC_MFDTD, dim::TLINES_MFDTD) \
  /* currents per mode and segment of each line */ \
  X(MFICUR, double, LINES, 145, dim::MAXMODES_MFDTD, dim::MAXINC_MFDTD, dim::TLINES_MFDTD) \
  /* per-mode, per-pole convolution work of the line being updated */ \
  X(MFWPSI, Complex, LINES, 146, dim::MAXMODES_MFDTD, dim::MAXPOLES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW6, double, LINES, 147, dim::MAXMODES_MFDTD) \
  /* recursive-convolution states per mode, segment and pole of each line */ \
  X(MFPSI, Complex, LINES, 148, dim::MAXMODES_MFDTD, dim::MAXINC_MFDTD, dim::MAXPOLES_MFDTD, dim::TLINES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW5, double, LINES, 149, dim::MAXMODES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW4, double, LINES, 150, dim::MAXMODES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW3, double, LINES, 151, dim::MAXMODES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW2, double, LINES, 152, dim::MAXMODES_MFDTD) \
  /* per-mode work vector of the per-step update */ \
  X(MFW1, double, LINES, 153, dim::MAXMODES_MFDTD) \
  /* per-mode, per-segment work of the line being updated */ \
  X(MFWSEG, double, LINES, 154, dim::MAXMODES_MFDTD, dim::MAXINC_MFDTD) \
  /* client id of each server end */ \
  X(KNISID, std::int32_t, LINES, 155, dim::KNI_SERVERS) \
  /* port of each server end */ \
  X(KNISPORT, std::int32_t, LINES, 156, dim::KNI_SERVERS) \
  /* id of the foreign client of each server end */ \
  X(KNISFRN, std::int32_t, LINES, 157, dim::KNI_SERVERS) \
  /* connection handle of each server end */ \
  X(KNISCHAN, std::int32_t, LINES, 158, dim::KNI_SERVERS) \
  /* values exchanged per mode for each server end */ \
  X(KNISBUF, double, LINES, 159, dim::MAXMODES_ANY, dim::KNI_SERVERS) \
  /* client id of each client end */ \
  X(KNICID, std::int32_t, LINES, 160, dim::KNI_CLIENTS) \
  /* per-client-end integer set by the line data input */ \
  X(KNICLINE, std::int32_t, LINES, 161, dim::KNI_CLIENTS) \
  /* per-mode integers (end-node numbers) of each client end */ \
  X(KNICNODE, std::int32_t, LINES, 162, dim::MAXMODES_ANY, dim::KNI_CLIENTS) \
  /* port of each client end */ \
  X(KNICPORT, std::int32_t, LINES, 163, dim::KNI_CLIENTS) \
  /* id of the foreign client of each client end */ \
  X(KNICFRN, std::int32_t, LINES, 164, dim::KNI_CLIENTS) \
  /* connection handle of each client end */ \
  X(KNICCHAN, std::int32_t, LINES, 165, dim::KNI_CLIENTS) \
  /* host name of every shared line end, server ends and client ends together */ \
  X(KNIHOST, FixedText<72>, LINES, 166, dim::KNI_ENDS) \
  /* end of list */

KALVO_S2_ARRAYS(KALVO_DECLARE_ARRAY)

// Further running line counters of the line scan and the line input (the
// line counts NTLINES, NTLINES_PH, NTLINES_MF and the shared line ends
// NKNI_SRV, NKNI_CLI are above): the storage the lines take.
inline std::int32_t NKNINAMES = 0;    // names of shared line ends
// Line ends taken from (IKNICLI) and served to (IKNISRV) other engine
// processes, counted by the line input while the pages are read.
inline std::int32_t IKNICLI = 0;
inline std::int32_t IKNISRV = 0;
inline std::int32_t NTRAVWAVES = 0;   // travelling-wave buffer entries
inline std::int32_t NTRANSFORMS = 0;  // transformation terms
inline std::int32_t NTRANSPOLES = 0;  // transformation poles
inline std::int32_t NSURGEPOLES = 0;  // surge-impedance poles
inline std::int32_t NATTPOLES = 0;    // attenuation poles
inline std::int32_t NNUMMODES = 0;    // modes of all modal lines
inline std::int32_t NPHSIZE = 0;      // phase-domain mode space
inline std::int32_t NMFSIZE = 0;      // MFDTD mode space
inline std::array<std::int32_t, 4> DSLINTCNT{};  // working counters of the line input
// Line-constants files differ from run to run (start-up command 27).
inline Logical LCVARY = LFALSE;
// Travel times shorter than one time step: the number the dimension scan
// found (counted down by the line input as it reports them), and whether
// one of them is below 0.8 step (the run then stops after the report).
inline std::int32_t NTAUSHORT = 0;
inline Logical TAUABORT = LFALSE;
// Running values of the dimension scan, kept from call to call for the
// whole process: the largest mode and pole counts and the phase-domain
// and MFDTD sums, indexed by their ND entry.
inline std::array<std::int32_t, 81> SCTLINE_RUN{};

}  // namespace kalvo
