// The page sections of the network: initial voltages ("VOLTAGES:") and
// branches ("BRANCHES:") with their companion constants and their share of
// the nodal conductance matrix.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "controls/accessors.hpp"
#include "controls/text_utils.hpp"
#include "include/branches.hpp"
#include "include/fnames.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "input/case_readers.hpp"
#include "input/page_map.hpp"
#include "input/section_io.hpp"
#include "run/messages.hpp"

namespace kalvo {

namespace {

constexpr std::string_view kRdvolts = "RDVOLTS     ";
constexpr std::string_view kRdbrs = "RDBRS       ";
constexpr std::string_view kBrparm = "BRPARM      ";

constexpr int kLineCols = 255;
constexpr int kCodeLength = 10;
constexpr int kValueSlots = 10;

const std::string kRule(47, '-');

std::string int_text(std::int32_t i) { return std::string(INT2TXT(i).trimmed()); }

// The branch record (nb, ss) in the state of a branch not yet read.
void clear_branch(std::int32_t nb, std::int32_t ss) {
  for (auto* a : {&CBR, &CCBR, &CCBRD, &EBR, &EBRD, &EON, &EOFF, &SWREF, &GEQ, &GEQD, &GON, &GOFF, &RLG,
                  &RCG, &RCL, &RSC, &RSL, &CCL, &CCLD, &CCC, &CCCD, &G2L, &G2C, &V12L, &V20L, &BRANCH_R,
                  &BRANCH_L, &BRANCH_C})
    (*a)(nb, ss) = 0.0;
  SWFRAC(nb, ss) = 1.5;
  for (auto* a : {&IEF, &IET, &THISBR, &IORV, &CHATCNTB}) (*a)(nb, ss) = 0;
  for (auto* a : {&RESISTOR, &INDUCTOR, &CAPACITR, &SOURCE, &SWITCH, &IDEALBR, &OPENBR, &DEFRDBR,
                  &FLIPIDLBR, &CHATMSGB})
    (*a)(nb, ss) = LFALSE;
  SWLIST(nb, ss) = 0;
  BRCHANGED(nb) = LFALSE;
}

// Companion constants of branch nb of subsystem ss (a series connection of
// R ohms, L henries, C microfarads and the source voltage E, trapezoidal
// rule), the ideal-branch decision with its reports, the switch list, and
// the branch's conductance added to the subsystem matrix gm.
void branch_constants(std::int32_t nb, std::int32_t ss, double r, double l, double c, double e, double i0,
                      const GmView& gm) {
  const double dt = DELT;
  const bool inductor = INDUCTOR(nb, ss);
  const bool capacitor = CAPACITR(nb, ss);

  const double rl = inductor ? 2.0 * l / dt : 0.0;
  G2L(nb, ss) = (inductor && std::fabs(rl) > 1e-20) ? 1.0 / rl : 0.0;
  // A capacitance of 0 gives an infinite impedance: the branch stays open.
  const double rc = capacitor ? dt * 500000.0 / c : 0.0;
  G2C(nb, ss) = (capacitor && std::fabs(rc) > 1e-20) ? 1.0 / rc : 0.0;

  if (RESISTOR(nb, ss) && std::fabs(r) <= 1.0 / GSHORT(ss)) {
    r = 0.0;
    input::say(kRule);
    input::say("Branch ", nb, " in SS ", ss);
    if (!inductor && !capacitor) {
      IDEALBR(nb, ss) = LTRUE;
      IDEALSS(ss) = LTRUE;
    } else {
      RESISTOR(nb, ss) = LFALSE;
      input::say("Resistive portion");
    }
    input::say("has been converted to an ideal branch because");
    input::say("R value is less than the user defined limit!");
    input::say(kRule);
  }

  const double z = rl + r + rc;
  const double g = std::fabs(z) > 1e-20 ? 1.0 / z : 0.0;
  const bool bare_source = z == 0.0 && SOURCE(nb, ss);

  if (SWITCH(nb, ss)) {
    NSWITCH(ss) += 1;
    SWLIST(NSWITCH(ss), ss) = nb;
  } else {
    if (std::fabs(z) <= 1e-10 && !bare_source && !IDEALBR(nb, ss)) {
      input::say(kRule);
      if (RESISTOR(nb, ss)) {
        input::say("Resistor in Branch ", nb, " in SS ", ss);
        input::say("is extremely small: ", r);
      }
      if (inductor) {
        input::say("Inductance in Branch ", nb, " in SS ", ss);
        input::say("is extremely small: ", l);
      }
      if (capacitor) {
        input::say("Capacitor in Branch ", nb, " in SS ", ss);
        input::say("is extremely large: ", c);
      }
      input::say("Very small R or L or very large C values");
      input::say("can result in numerical instability due to");
      input::say("computer precision.");
      input::say("We suggest converting this to an ideal branch!");
      input::say(kRule);
    }
    if (std::fabs(z) <= 1e-20 && !IDEALBR(nb, ss)) {
      IDEALBR(nb, ss) = LTRUE;
      IDEALSS(ss) = LTRUE;
      if (!bare_source) {
        input::say(kRule);
        input::say("Branch ", nb, " in SS ", ss);
        input::say("has been converted to an ideal branch");
        input::say("because RLC values are out of range!");
        input::say(kRule);
      }
    }
  }

  SWFRAC(nb, ss) = 1.5;
  IORV(nb, ss) = 0;
  THISBR(nb, ss) = 0;
  FLIPIDLBR(nb, ss) = LFALSE;
  CBR(nb, ss) = i0;
  EBR(nb, ss) = EBRD(nb, ss) = EON(nb, ss) = EOFF(nb, ss) = e;
  CCL(nb, ss) = CCLD(nb, ss) = CCC(nb, ss) = CCCD(nb, ss) = CCBR(nb, ss) = 0.0;

  if (IDEALBR(nb, ss)) {
    // Solved by the ideal-branch solution; nothing in the matrix.
    GEQ(nb, ss) = GEQD(nb, ss) = GON(nb, ss) = GOFF(nb, ss) = 0.0;
    RLG(nb, ss) = RCG(nb, ss) = RCL(nb, ss) = RSC(nb, ss) = RSL(nb, ss) = 0.0;
    V12L(nb, ss) = V20L(nb, ss) = 0.0;
    return;
  }

  // An open branch (G = 0, infinite impedance) keeps every share at 0
  // instead of infinity times zero.
  const auto times_g = [g](double x) { return g == 0.0 ? 0.0 : x * g; };
  GEQ(nb, ss) = GEQD(nb, ss) = GON(nb, ss) = GOFF(nb, ss) = g;
  RLG(nb, ss) = times_g(rl);
  RCG(nb, ss) = times_g(rc);
  RCL(nb, ss) = times_g(rl * rc);
  RSC(nb, ss) = times_g((rc + r) * rl);
  RSL(nb, ss) = times_g((r + rl) * rc);
  // The branch voltage from the initial node voltages (ground 0 V).
  const double v = BRVOLT(ss, nb);
  V12L(nb, ss) = v * RLG(nb, ss) - RSC(nb, ss) * CCL(nb, ss) + RCL(nb, ss) * CCC(nb, ss);
  V20L(nb, ss) = v * RCG(nb, ss) + RCL(nb, ss) * CCL(nb, ss) - RSL(nb, ss) * CCC(nb, ss);

  if (SWITCH(nb, ss)) return;  // the switch model sets its conductance
  const std::int32_t f = IEF(nb, ss);
  const std::int32_t t = IET(nb, ss);
  if (f == 0 || t == 0) {
    const std::int32_t k = f == 0 ? t : f;
    gm(k, k) += g;
  } else {
    gm(t, f) += g;
    gm(f, t) = gm(t, f);
  }
}

// Start column (0-based) of the third blank-separated word of the line, or
// -1 when the line has fewer words.
int third_word(const FixedText<255>& line) {
  int words = 0;
  for (int col = 0; col < kLineCols; ++col) {
    const char ch = line[static_cast<std::size_t>(col)];
    if (ch == ' ') continue;
    if (col == 0 || line[static_cast<std::size_t>(col - 1)] == ' ') {
      if (++words == 3) return col;
    }
  }
  return -1;
}

}  // namespace

namespace input {
bool network_data_read() {
  if (!NBRANCH.allocated()) return false;
  for (std::size_t s = 1; s <= NBRANCH.size(); ++s)
    if (NBRANCH(static_cast<long long>(s)) > 0) return true;
  return false;
}
}  // namespace input

void RDVOLTS(const std::int32_t& IBASE) {
  for (;;) {
    RDCMNT();
    if (SECTIONKEY != "VOLTAGES:") return;
    if (!input::at_data_line()) continue;
    std::int32_t n = 0;
    double v = 0.0;
    input::read_index_value(kRdvolts, n, v, 0.0, 1.0);
    if (n < 1) {
      POSTWARN(0, 0, 1, "RDVOLTS: Invalid node #");
      input::say("WARNING: RDVOLTS: Invalid node # on data line:");
      input::say(input::first_chars(LASTLINE, 50));
      input::say(std::string("in data file ") + std::string(input::first_chars(DATAFNAME, 12)) +
                 "...Data ignored");
      continue;
    }
    std::int32_t g = 0;
    KALVO_NODE(IBASE, n, g);
    const std::int32_t ss = SSNUM(IBASE, n);
    if (g >= 1) VNODE(g, ss) = v;
  }
}

void RDBRS(const std::int32_t& IBASE) {
  RDCMNT();
  if (SECTIONKEY != "BRANCHES:" || !input::at_data_line()) return;
  for (;;) {
    FixedText<kLineCols> line;
    const IoStatus st = read_line(CURUNIT, line);
    if (st == IoStatus::EndOfFile) input::stop_with(kRdbrs, 1, "Unexpected End_Of_File");
    if (st != IoStatus::Ok) input::stop_with(kRdbrs, 1, "Error while reading branch data");

    // The two page-local nodes, both of which the line must give.
    std::int32_t n1 = 0, n2 = 0, m1 = 1, m2 = 1;
    const ReadResult r1 = read_values(line.view(), n1, n2);
    const ReadResult r2 = read_values(line.view(), m1, m2);
    if (!r1.ok() || !r2.ok() || n1 != m1 || n2 != m2)
      input::stop_with(kRdbrs, 1, "Error while reading branch data");

    std::int32_t g1 = 0, g2 = 0;
    KALVO_NODE(IBASE, n1, g1);
    KALVO_NODE(IBASE, n2, g2);
    const std::int32_t s1 = n1 != 0 ? SSNUM(IBASE, n1) : 0;
    const std::int32_t s2 = n2 != 0 ? SSNUM(IBASE, n2) : 0;
    if (s1 != 0 && s2 != 0 && s1 != s2) input::stop_with(kRdbrs, 1, "Branch Nodes are in different SS:", s1, ":", s2);
    if (s1 == 0 && s2 == 0) input::stop_with(kRdbrs, 1, "SS for the Branch Nodes are not defined.");
    const std::int32_t ss = std::max(s1, s2);

    const GmView gm = GETGM(ss);
    const MapView map = GETGMMAP(ss);
    if (gm.null() || map.null())
      input::stop_with(kRdbrs, 1, "No network matrix for subsystem ", ss,
                       ": the map file gives no SUBSYSDIM: section before the pages");
    // Nodes beyond the subsystem's matrix (its order in the per-subsystem
    // layout) would be written outside it.
    for (const auto& [loc, glob] : {std::pair{n1, g1}, std::pair{n2, g2}})
      if (glob > gm.rows()) input::stop_with(kRdbrs, 1, "Node number ", loc, "=>", glob, "is > ", gm.rows());

    NBRANCH(ss) += 1;
    const std::int32_t nb = NBRANCH(ss);
    if (nb > NDAVAIL(nd::BRANCHES) || nb > CBR.extent(1))
      input::stop_with(kRdbrs, 1, "Too many branches:", nb, ">", NDAVAIL(nd::BRANCHES));

    double r = 0.0, l = 0.0, c = 0.0, e = 0.0, i0 = 0.0, v = 0.0;
    BRPARM(line, ss, nb, n1, n2, r, l, c, e, i0, v);
    IET(nb, ss) = g2;
    IEF(nb, ss) = g1;

    if (g1 == 0 && g2 == 0) {
      input::say("Both nodes of a branch are grounded");
      POSTMSG(0, 0, 2, 1, "Both ends of the branch " + int_text(nb) + " in subsystem " + int_text(ss) + " is grounded.");
      ABORTRUN(kRdbrs, 1);
    }
    if (g1 != 0 && g2 != 0) {
      if (g1 == g2) {
        input::say("Branch is shorted.");
        POSTMSG(0, 0, 2, 1, "Branch " + int_text(nb) + " in subsystem " + int_text(ss) + " is shorted.");
        ABORTRUN(kRdbrs, 1);
      }
      map(g2, g1) = MAP_PRESENT;
      map(g1, g2) = MAP_PRESENT;
    }

    branch_constants(nb, ss, r, l, c, e, i0, gm);

    RDCMNT();
    if (SECTIONKEY != "BRANCHES:" || !input::at_data_line()) return;
  }
}

void BRPARM(FixedText<255>& LINE, const std::int32_t& ISS, const std::int32_t& NB, std::int32_t& N1,
            std::int32_t& N2, double& R, double& L, double& C, double& E, double& I0, double& V) {
  const std::int32_t ss = ISS;
  const std::int32_t nb = NB;
  clear_branch(nb, ss);
  R = L = C = E = I0 = V = 0.0;

  // The type code: the third word, at most ten letters, taken out of the line.
  const int start = third_word(LINE);
  if (start < 0) input::stop_with(kBrparm, 1, "Error: Branch line without a branch type");
  int end = start;
  while (end < kLineCols && LINE[static_cast<std::size_t>(end)] != ' ') ++end;
  if (end - start > kCodeLength)
    input::stop_with(kBrparm, 1, "Error: Branch type of more than ten letters: ",
                     LINE.view().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  FixedText<kCodeLength> code(LINE.view().substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
  for (int col = start; col < end; ++col) LINE[static_cast<std::size_t>(col)] = ' ';

  // The nodes and up to ten values. A "/" ends the list early, the values
  // not given being 0; a line that ends before every value its type code
  // takes, with no "/", has lost a value (a typing slip would otherwise run
  // the case with 0 in its place).
  std::array<double, kValueSlots> slot{};
  const ReadResult rr = read_values(LINE.view(), N1, N2, std::span<double>(slot));
  if (!rr.ok() && rr.status != ReadStatus::EndOfFile)
    input::stop_with(kBrparm, 1, "Error while reading branch data");
  if (rr.status == ReadStatus::EndOfFile) {
    int needed = 0;
    for (int k = 0; k < kCodeLength; ++k) {
      const char letter = code[static_cast<std::size_t>(k)];
      if (letter == ' ' || letter == 'A') break;
      if (std::string_view("RLCEiv").find(letter) != std::string_view::npos) ++needed;
    }
    const int given = std::max(rr.item - 3, 0);  // items 1 and 2 are the nodes
    if (rr.item <= 2)
      input::stop_with(kBrparm, 1, "Error while reading branch data");
    if (given < needed)
      input::stop_with(kBrparm, 1, "Error: Branch type ", code.trimmed(), " takes ", std::to_string(needed),
                       " values, the line gives ", std::to_string(given), " (a \"/\" after the values leaves the rest 0)");
  }

  int used = 0;
  const auto next_value = [&]() { return slot[static_cast<std::size_t>(used++)]; };
  for (int k = 0; k < kCodeLength; ++k) {
    const char letter = code[static_cast<std::size_t>(k)];
    if (letter == ' ') break;
    switch (letter) {
      case 'R':
        RESISTOR(nb, ss) = LTRUE;
        R = next_value();
        BRANCH_R(nb, ss) = R;
        break;
      case 'L':
        INDUCTOR(nb, ss) = LTRUE;
        L = next_value();
        BRANCH_L(nb, ss) = L;
        break;
      case 'C':
        CAPACITR(nb, ss) = LTRUE;
        C = next_value();
        BRANCH_C(nb, ss) = C * 1e-6;
        break;
      case 'E':
        SOURCE(nb, ss) = LTRUE;
        E = next_value();
        break;
      case 'i':
        I0 = next_value();
        break;
      case 'v':
        V = next_value();
        break;
      case 'S':
        SWITCH(nb, ss) = LTRUE;
        break;
      case 'D':
        DEFRDBR(nb, ss) = LTRUE;
        SWITCH(nb, ss) = LTRUE;
        break;
      case 'A':
        IDEALBR(nb, ss) = LTRUE;
        IDEALSS(ss) = LTRUE;
        RESISTOR(nb, ss) = INDUCTOR(nb, ss) = CAPACITR(nb, ss) = SOURCE(nb, ss) = SWITCH(nb, ss) = LFALSE;
        return;
      default:
        input::stop_with(kBrparm, 1, "Error: Unknown branch type: ", std::string(1, letter));
    }
  }
}

}  // namespace kalvo
