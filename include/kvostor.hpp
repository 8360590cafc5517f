#pragma once
// Model storage (STOR, STORL, STORI, STORF, STORC), case storage (STOL..STOC), run-time constants (RTC*), transformer storage (STXFR*), their running pointers and the checked slices the models take of them, output channels (OGB and its lists), VAR, CON, controls (CX, CXMAP), DSX, SUBSTVAR and the page pointer stack.

#include <cstdint>
#include <string_view>

#include "include/nd.hpp"

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline std::int32_t NOGBS = 10;  // output channels of the case
inline std::int32_t NMOGBS = 0;  // channels listed for every run
inline std::int32_t NIOGBS = 0;  // entries of the "IOGBS:" list
// ---- end of run frame block

// The arrays, in allocation order within each group:
// X(NAME, element type, allocation group, position in the group, extents...).
#define KALVO_KVOSTOR_ARRAYS(X) \
  /* old-style real model storage with the running pointer NEXC */ \
  X(STOR, double, CORE, 14, dim::STOR) \
  /* values that the front end reads as typed-address kind 7 */ \
  X(VAR, double, CORE, 15, dim::VARS) \
  /* values that the front end reads as typed-address kind 8 */ \
  X(CON, double, CORE, 16, dim::CONS) \
  /* output-channel buffer: one value per output channel, filled by the case's output routines, sent to the front end and written to the output files */ \
  X(OGB, double, CORE, 17, dim::OGBS) \
  /* channel list of the map file's "MOGBS:" section */ \
  X(MOGBS, std::int32_t, CORE, 18, dim::OGBS) \
  /* channel list of the map file's "IOGBS:" section */ \
  X(IOGBS, std::int32_t, CORE, 19, dim::OGBS) \
  /* one 200-character description record per output channel, from the map file's "OGBList:" section */ \
  X(OGBNAME, FixedText<200>, CORE, 20, dim::OGBS) \
  /* saved case-storage pointers of the case's generated routines: one row per saving routine of the step, at most NPAGES rows, columns NSTOL, NSTOI, NSTOF, NSTOC */ \
  X(STORSTACK, std::int32_t, CASE, 4, dim::NPAGES, dim::fixed(4)) \
  /* case storage, logical values, preset from the map-file section "STOL:" */ \
  X(STOL, Logical, CASE, 5, dim::STOL) \
  /* case storage, integer values, preset from "STOI:" */ \
  X(STOI, std::int32_t, CASE, 6, dim::STOI) \
  /* case storage, real values, preset from "STOF:" */ \
  X(STOF, double, CASE, 7, dim::STOF) \
  /* case storage, complex values, preset from "STOC:" */ \
  X(STOC, Complex, CASE, 8, dim::STOC) \
  /* slider, switch, dial and push-button values: initial values from the map-file section "CX:", changed at run time by the front end */ \
  X(CX, double, CASE, 9, dim::CX) \
  /* index list read from the map-file section "CXMAP:" that goes with CX */ \
  X(CXMAP, std::int32_t, CASE, 10, dim::CXMAP) \
  /* values sent by the front end before the first run (start-up command 9, whose count is ND(18)) */ \
  X(DSX, double, CASE, 11, dim::entry(18)) \
  /* control-signal values sent to the far end of transmission lines with each step's line messages */ \
  X(CSCS, double, CASE, 12, dim::CSCS) \
  /* control-signal values received from the far end of transmission lines */ \
  X(CSCR, double, CASE, 13, dim::CSCR) \
  /* model storage, logical */ \
  X(STORL, Logical, STORX, 1, dim::STORL) \
  /* model storage, integer, at NSTORI */ \
  X(STORI, std::int32_t, STORX, 2, dim::STORI) \
  /* model storage, real, at NSTORF */ \
  X(STORF, double, STORX, 3, dim::STORF) \
  /* model storage, complex, at NSTORC */ \
  X(STORC, Complex, STORX, 4, dim::STORC) \
  /* transformer storage, logical, at NSTXFRL */ \
  X(STXFRL, Logical, STORX, 5, dim::STXFRL) \
  /* transformer storage, integer, at NSTXFRI */ \
  X(STXFRI, std::int32_t, STORX, 6, dim::STXFRI) \
  /* transformer storage, real, at NSTXFRF */ \
  X(STXFRF, double, STORX, 7, dim::STXFRF) \
  /* transformer storage, complex, at NSTXFRC */ \
  X(STXFRC, Complex, STORX, 8, dim::STXFRC) \
  /* run-time constants, logical: a model's check routine stores its derived constants in the begin pass of the first step, its run routine reads them back at NRTCL every step */ \
  X(RTCL, Logical, RTC, 1, dim::RTCL) \
  /* run-time constants, integer, at NRTCI */ \
  X(RTCI, std::int32_t, RTC, 2, dim::RTCI) \
  /* run-time constants, real, at NRTCF (also x-y tables and switch tables) */ \
  X(RTCF, double, RTC, 3, dim::RTCF) \
  /* run-time constants, complex, at NRTCC */ \
  X(RTCC, Complex, RTC, 4, dim::RTCC) \
  /* global substitution values given at start-up */ \
  X(SUBSTVAR, double, STARTUP, 1, dim::GIVEN) \
  /* end of list */

KALVO_KVOSTOR_ARRAYS(KALVO_DECLARE_ARRAY)

// Running storage pointers, at their full-reset values. Offset pointers give
// a slice n+1 .. n+k and start at 0; index pointers give n .. n+k-1 and
// start at 1. A call that takes k elements adds k.
inline std::int32_t NEXC = 0;       // offset into STOR
inline std::int32_t NSTORL = 1;     // index into STORL
inline std::int32_t NSTORI = 1;     // index into STORI
inline std::int32_t NSTORF = 1;     // index into STORF
inline std::int32_t NSTORC = 1;     // index into STORC
inline std::int32_t NSTORIREC = 1;  // index into STORI of the branch owner record
inline std::int32_t NRTCL = 1;      // index into RTCL
inline std::int32_t NRTCI = 1;      // index into RTCI
inline std::int32_t NRTCF = 1;      // index into RTCF
inline std::int32_t NRTCC = 1;      // index into RTCC
inline std::int32_t NSTXFRL = 1;    // index into STXFRL
inline std::int32_t NSTXFRI = 1;    // index into STXFRI
inline std::int32_t NSTXFRF = 1;    // index into STXFRF
inline std::int32_t NSTXFRC = 1;    // index into STXFRC
inline std::int32_t NSTOL = 0;      // offset into STOL (generated code)
inline std::int32_t NSTOI = 0;      // offset into STOI (generated code)
inline std::int32_t NSTOF = 0;      // offset into STOF (generated code)
inline std::int32_t NSTOC = 0;      // offset into STOC (generated code)
inline std::int32_t NVAR = 0;       // offset into VAR (generated code)
inline std::int32_t NCX = 0;        // offset into CX (generated code)
inline std::int32_t NOGB = 0;       // offset into OGB (generated code)
inline std::int32_t NNODE = 0;      // node offset of the page modules (generated code)
inline std::int32_t NSUBS = 0;      // subsystem offset of the page modules (generated code)
inline std::int32_t NTXFR = 0;      // rows of STORSTACK in use (generated code)
inline std::int32_t NMODCALL = 1;   // calls of generated module routines in the pass

// Storage families of which models and generated code take slices.
enum class StorFamily : int {
  STOR, STORL, STORI, STORF, STORC,
  RTCL, RTCI, RTCF, RTCC,
  STXFRL, STXFRI, STXFRF, STXFRC,
  STOL, STOI, STOF, STOC,
  VAR, CX, OGB,
};

// Array, element type and running pointer of each family.
template <StorFamily F>
struct StorFamilyTraits;
#define KALVO_STOR_FAMILY(F, TYPE, ARRAY, POINTER, OFFSET_STYLE)               \
  template <>                                                                \
  struct StorFamilyTraits<StorFamily::F> {                                   \
    using type = TYPE;                                                       \
    static constexpr std::string_view name = #F;                             \
    static constexpr bool offset_style = OFFSET_STYLE;                       \
    static Array<TYPE, 1>& array() noexcept { return ARRAY; }                \
    static std::int32_t& pointer() noexcept { return POINTER; }              \
  };
KALVO_STOR_FAMILY(STOR, double, STOR, NEXC, true)
KALVO_STOR_FAMILY(STORL, Logical, STORL, NSTORL, false)
KALVO_STOR_FAMILY(STORI, std::int32_t, STORI, NSTORI, false)
KALVO_STOR_FAMILY(STORF, double, STORF, NSTORF, false)
KALVO_STOR_FAMILY(STORC, Complex, STORC, NSTORC, false)
KALVO_STOR_FAMILY(RTCL, Logical, RTCL, NRTCL, false)
KALVO_STOR_FAMILY(RTCI, std::int32_t, RTCI, NRTCI, false)
KALVO_STOR_FAMILY(RTCF, double, RTCF, NRTCF, false)
KALVO_STOR_FAMILY(RTCC, Complex, RTCC, NRTCC, false)
KALVO_STOR_FAMILY(STXFRL, Logical, STXFRL, NSTXFRL, false)
KALVO_STOR_FAMILY(STXFRI, std::int32_t, STXFRI, NSTXFRI, false)
KALVO_STOR_FAMILY(STXFRF, double, STXFRF, NSTXFRF, false)
KALVO_STOR_FAMILY(STXFRC, Complex, STXFRC, NSTXFRC, false)
KALVO_STOR_FAMILY(STOL, Logical, STOL, NSTOL, true)
KALVO_STOR_FAMILY(STOI, std::int32_t, STOI, NSTOI, true)
KALVO_STOR_FAMILY(STOF, double, STOF, NSTOF, true)
KALVO_STOR_FAMILY(STOC, Complex, STOC, NSTOC, true)
KALVO_STOR_FAMILY(VAR, double, VAR, NVAR, true)
KALVO_STOR_FAMILY(CX, double, CX, NCX, true)
KALVO_STOR_FAMILY(OGB, double, OGB, NOGB, true)
#undef KALVO_STOR_FAMILY

// Stops the run with the family's "array dimension exceeded" report (or, for
// a position below 1 or a negative count, the pointer report): FIRST and K
// are the slice asked for, ALLOCATED the allocated length.
[[noreturn]] void stor_slice_fault(std::string_view family, std::int64_t FIRST, std::int64_t K,
                                   std::int64_t ALLOCATED);

// The slice FIRST .. FIRST+K-1 (positions from 1) of family F's array,
// checked against the allocated length before anything is written: returns
// the address of element FIRST, so p[0] .. p[K-1] is the slice.
template <StorFamily F>
inline typename StorFamilyTraits<F>::type* stor_slice_at(std::int64_t FIRST, std::int64_t K) {
  using Tr = StorFamilyTraits<F>;
  auto& a = Tr::array();
  const auto n = static_cast<std::int64_t>(a.size());
  if (K < 0 || FIRST < 1 || FIRST - 1 > n - K) [[unlikely]]
    stor_slice_fault(Tr::name, FIRST, K, n);
  return a.data() + (FIRST - 1);
}

// Position of the next element at family F's running pointer.
template <StorFamily F>
inline std::int64_t stor_next() noexcept {
  using Tr = StorFamilyTraits<F>;
  return Tr::offset_style ? static_cast<std::int64_t>(Tr::pointer()) + 1 : Tr::pointer();
}

// The model's slice of K elements at family F's running pointer, checked;
// the pointer is left as it is (the model adds K on exit).
template <StorFamily F>
inline typename StorFamilyTraits<F>::type* stor_slice(std::int32_t K) {
  return stor_slice_at<F>(stor_next<F>(), K);
}

// The same, and the pointer advanced by K at once.
template <StorFamily F>
inline typename StorFamilyTraits<F>::type* stor_take(std::int32_t K) {
  auto* p = stor_slice_at<F>(stor_next<F>(), K);
  StorFamilyTraits<F>::pointer() += K;
  return p;
}

// Checks that ROW is a row of the page pointer stack STORSTACK (1 .. NPAGES);
// otherwise stops the run with the "array dimension exceeded" report.
inline void stor_stack_row(std::int32_t ROW) {
  const std::int64_t rows = STORSTACK.allocated() ? STORSTACK.extent(1) : 0;
  if (ROW < 1 || ROW > rows) [[unlikely]]
    stor_slice_fault("STORSTACK", ROW, 1, rows);
}

}  // namespace kalvo
