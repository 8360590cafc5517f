// Storage pointers: resets, the three pointer checks and the storage-use
// check after the first step.
#include "run/pointers.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s4.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"

namespace kalvo {

namespace {

// One guarded pointer: its label in the message block and its value.
struct Guarded {
  std::string_view label;
  std::int32_t* pointer;
};

// A check's baseline, kept for the whole process.
template <std::size_t N>
struct Baseline {
  bool taken = false;
  std::array<std::int32_t, N> value{};
  // Entries from this one on are recorded at the next check (N: none).
  std::size_t pending = N;
};

Baseline<13> g_nexc;
Baseline<4> g_nrtc;
Baseline<4> g_txfrs;

// The pointers of CHKNEXC in the order of its baseline; the first five are
// the models' pointers, the rest those of the generated code.
const std::array<Guarded, 13>& nexc_pointers() {
  static const std::array<Guarded, 13> p = {{
      {"  NEXC    = ", &NEXC},   {"  NSTORC  = ", &NSTORC}, {"  NSTORF  = ", &NSTORF},
      {"  NSTORI  = ", &NSTORI}, {"  NSTORL  = ", &NSTORL}, {"  NSTOL   = ", &NSTOL},
      {"  NSTOI   = ", &NSTOI},  {"  NSTOF   = ", &NSTOF},  {"  NSTOC   = ", &NSTOC},
      {"  NVAR    = ", &NVAR},   {"  NNODE   = ", &NNODE},  {"  NSUBS   = ", &NSUBS},
      {"  NTXFR   = ", &NTXFR},
  }};
  return p;
}
constexpr std::size_t kModelPointers = 5;

const std::array<Guarded, 4>& nrtc_pointers() {
  static const std::array<Guarded, 4> p = {{
      {"  NRTCL  = ", &NRTCL}, {"  NRTCI  = ", &NRTCI}, {"  NRTCF  = ", &NRTCF}, {"  NRTCC  = ", &NRTCC},
  }};
  return p;
}

const std::array<Guarded, 4>& txfrs_pointers() {
  static const std::array<Guarded, 4> p = {{
      {"  NSTXFRL  = ", &NSTXFRL},
      {"  NSTXFRI  = ", &NSTXFRI},
      {"  NSTXFRF  = ", &NSTXFRF},
      {"  NSTXFRC  = ", &NSTXFRC},
  }};
  return p;
}

// One pointer line: the label, the recorded value in columns 14 to 21 and
// the current value in columns 28 to 35.
std::string pointer_line(std::string_view label, std::int32_t recorded, std::int32_t current) {
  std::string s(label);
  s.resize(13, ' ');
  put_i(s, recorded, 8);
  s.resize(27, ' ');
  put_i(s, current, 8);
  return s;
}

// The message block of a pointer check; `which` is the pointer family named
// in its fourth line. Lines of the generated code's pointers follow their
// own heading when the check guards any.
template <std::size_t N>
void report(std::string_view which, const std::array<Guarded, N>& ptrs,
            const Baseline<N>& base, std::size_t user_count) {
  console_free(std::string(51, '*'));
  console_free("ERROR: Storage Pointers have become Corrupt!");
  console_free("This usually occurs when user-written subroutines");
  console_free("incorrectly increment ", which, " pointers");
  console_free("when using IF/ELSE/ENDIF logic.");
  console_free("It also occurs when using invalid snapshot files!");
  console_free(" ");
  console_free("User Pointer values:");
  std::string at = " Values At:    TIME=0     ";
  put_g(at, TIME, 18, 6);
  at += " Sec.";
  console_write(at);
  for (std::size_t k = 0; k < N; ++k) {
    if (k == user_count) console_free("ORVEN Pointer values:");
    console_write(pointer_line(ptrs[k].label, base.value[k], *ptrs[k].pointer));
  }
  console_free("Check user-written models to ensure these pointers");
  console_free("are incremented by the same amount each time step.");
  console_free("");
}

// Records the baseline at the first call; compares at every later one.
template <std::size_t N>
void check(Baseline<N>& base, const std::array<Guarded, N>& ptrs, std::string_view name,
           std::string_view which, std::size_t user_count) {
  if (!base.taken) {
    for (std::size_t k = 0; k < N; ++k) base.value[k] = *ptrs[k].pointer;
    base.taken = true;
    return;
  }
  for (std::size_t k = base.pending; k < N; ++k) base.value[k] = *ptrs[k].pointer;
  base.pending = N;
  bool same = true;
  for (std::size_t k = 0; k < N; ++k) same = same && base.value[k] == *ptrs[k].pointer;
  if (same) [[likely]]
    return;
  report(which, ptrs, base, user_count);
  ABORTRUN(name, 0);
}

void zero_step_words() {
  SSSTEPA.fill(0);
  SSSTEPB.fill(0);
}

// Upper bound of dimension 1 of an array, 0 when not allocated.
template <class A>
long long allocated_count(const A& a) {
  return a.allocated() ? a.ubound(1) : 0;
}

}  // namespace

void RESET_POINTERS_FULL() {
  NEXC = 0;
  NSTORL = NSTORI = NSTORF = NSTORC = 1;
  NSTORIREC = 1;
  NRTCL = NRTCI = NRTCF = NRTCC = 1;
  NSTXFRL = NSTXFRI = NSTXFRF = NSTXFRC = 1;
  NSTOL = NSTOI = NSTOF = NSTOC = 0;
  NVAR = 0;
  NCX = 0;
  NOGB = 0;
  NNODE = 0;
  NSUBS = 0;
  NTXFR = 0;
  NMODCALL = 1;
  zero_step_words();
}

void RESET_POINTERS_PARTIAL() {
  NSTXFRL = NSTXFRI = NSTXFRF = NSTXFRC = 1;
  NOGB = 0;
  NNODE = 0;
  NSUBS = 0;
  NTXFR = 0;
  NMODCALL = 1;
  zero_step_words();
}

void CHKNEXC() {
  check(g_nexc, nexc_pointers(), "CHKNEXC", "NEXCx or NSTORx", kModelPointers);
}

void CHKNEXC_MODELS() {
  if (g_nexc.taken) return;
  const auto& ptrs = nexc_pointers();
  for (std::size_t k = 0; k < kModelPointers; ++k) g_nexc.value[k] = *ptrs[k].pointer;
  g_nexc.taken = true;
  g_nexc.pending = kModelPointers;
}

void CHKNRTC() { check(g_nrtc, nrtc_pointers(), "CHKNRTC", "NRTCx", 4); }

void CHKTXFRS() { check(g_txfrs, txfrs_pointers(), "CHKTXFRS", "NSTXFRx", 4); }

void CHKSTOR() {
  // 1. The storage used, as the dimension report and the snapshot show it.
  ND(nd::SUBSYS) = NSUBSYS;
  std::int32_t nodes = 0;
  const long long nss = std::min<long long>(NSUBSYS, allocated_count(NBUS));
  for (long long ss = 1; ss <= nss; ++ss) nodes = std::max(nodes, NBUS(ss));
  ND(nd::NODES) = nodes;
  ND(nd::TRAFOS) = NTRAFOS;
  std::int32_t windings = 0;
  const long long ntf = std::min<long long>(NTRAFOS, allocated_count(TFNWDG));
  for (long long t = 1; t <= ntf; ++t) windings = std::max(windings, TFNWDG(t));
  ND(nd::WINDINGS) = windings;
  ND(nd::STOR) = NEXC;
  ND(nd::STORL) = NSTORL - 1;
  ND(nd::STORI) = NSTORI - 1;
  ND(nd::STORF) = NSTORF - 1;
  ND(nd::STORC) = NSTORC - 1;
  ND(nd::STXFRL) = NSTXFRL - 1;
  ND(nd::STXFRI) = NSTXFRI - 1;
  ND(nd::STXFRF) = NSTXFRF - 1;
  ND(nd::STXFRC) = NSTXFRC - 1;
  ND(nd::RTCL) = NRTCL - 1;
  ND(nd::RTCI) = NRTCI - 1;
  ND(nd::RTCF) = NRTCF - 1;
  ND(nd::RTCC) = NRTCC - 1;

  // 2. Used against allocated.
  static constexpr std::array<std::pair<int, std::string_view>, 5> kFamilies = {{
      {nd::STOR, "STOR"},
      {nd::STORL, "STORL"},
      {nd::STORI, "STORI"},
      {nd::STORF, "STORF"},
      {nd::STORC, "STORC"},
  }};
  bool exceeded = false;
  for (const auto& [entry, name] : kFamilies) {
    if (ND(entry) <= NDAVAIL(entry)) continue;
    console_free("KALVO: ", name, " array dimension exceeded");
    console_free("Required Dimension:", ND(entry));
    exceeded = true;
  }
  if (!exceeded) return;
  console_free("The storage is set by ORVEN by adding up");
  console_free("the storage requirements as specified by");
  console_free("the #STORAGE: syntax in each component.");
  ABORTRUN("CHKSTOR", 0);
}

void SIZE_STEP_WORDS() {
  const long long n = std::max<long long>(NDAVAIL(nd::SUBSYS), 1);
  if (!SSSTEPA.allocated() || SSSTEPA.extent(1) != n) SSSTEPA.allocate(n);
  if (!SSSTEPB.allocated() || SSSTEPB.extent(1) != n) SSSTEPB.allocate(n);
  zero_step_words();
}

void FREE_STEP_WORDS() {
  SSSTEPA.release();
  SSSTEPB.release();
}

void RESET_POINTER_CHECKS() {
  g_nexc = {};
  g_nrtc = {};
  g_txfrs = {};
  RESET_POINTERS_FULL();
  FREE_STEP_WORDS();
}

}  // namespace kalvo
