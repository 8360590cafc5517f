/*
 * Checks that stop the run on a bad subsystem, node, branch or switch number. CHKNODE, CHKBRANCH
 * and CHKSWITCH first run CHKSUBSYS, so the subsystem is within 1 to NSUBSYS before any array is
 * indexed by it. Counts come through count_of, which gives 0 where an array does not reach. Each
 * failure prints one message line, with numbers in fixed widths, and then calls ABORTRUN(NAME, 0).
 */
#include "run/arg_checks.hpp"

#include <string>

#include "base/format.hpp"
#include "branches.hpp"
#include "run/fatal_stop.hpp"
#include "run/console.hpp"
#include "s1.hpp"

namespace kalvo {

namespace {

// A line of fixed layout, starting directly with its text.
void fixed_line(const std::string& s) { console_write(s); }

std::string I(long long v, int w) { return fmt_i(v, w); }

// Node or branch count of a subsystem, 0 when the array does not reach it.
std::int32_t count_of(const Array<std::int32_t, 1>& a, std::int32_t iss) {
  // An unallocated NBUS or NBRANCH, or a subsystem past its bounds, gives 0, so every positive
  // number then fails as beyond the maximum.
  if (!a.allocated() || iss < a.lbound(1) || iss > a.ubound(1)) return 0;
  return a(iss);
}

}  // namespace

void CHKSUBSYS(std::string_view NAME, std::int32_t ISS) {
  // Negative, zero and too large each get their own message, tested in that order.
  if (ISS < 0) {
    fixed_line("Negative Subsystem Number:" + I(ISS, 3));
    ABORTRUN(NAME, 0);
  }
  if (ISS == 0) {
    console_free("Zero Subsystem Number");
    ABORTRUN(NAME, 0);
  }
  if (ISS > NSUBSYS) {
    fixed_line("Current SS# (" + I(ISS, 3) + " ) is greater than max SS# " + I(NSUBSYS, 3));
    ABORTRUN(NAME, 0);
  }
}

void subsystem_outside(std::string_view routine, std::int32_t ss) {
  std::string line = " ERROR: ";
  line += routine;
  line += ": subsystem number ";
  line += std::to_string(ss);
  line += " outside 1 to ";
  line += std::to_string(NSUBSYS);
  console_write(line);
  ABORTRUN(routine, 0);
}

void CHKNODE(std::string_view NAME, std::int32_t INODE, std::int32_t ISS) {
  CHKSUBSYS(NAME, ISS);
  if (INODE < 0) {
    fixed_line("Negative Node Number:" + I(INODE, 5));
    ABORTRUN(NAME, 0);
  }
  if (INODE == 0) {
    console_free("Zero Node Number");
    ABORTRUN(NAME, 0);
  }
  const std::int32_t nbus = count_of(NBUS, ISS);
  if (INODE > nbus) {
    fixed_line("Current Node# (" + I(INODE, 5) + " ) > max Node#" + I(nbus, 5) + " in SS" +
               I(ISS, 3));
    ABORTRUN(NAME, 0);
  }
}

void CHKBRANCH(std::string_view NAME, std::int32_t IBR, std::int32_t ISS) {
  CHKSUBSYS(NAME, ISS);
  if (IBR == 0) {
    console_free("Zero Branch Number");
    ABORTRUN(NAME, 0);
  }
  const std::int32_t nbr = count_of(NBRANCH, ISS);
  if (IBR > nbr) {
    fixed_line("Current Branch# (" + I(IBR, 5) + " ) > max Br#" + I(nbr, 5) + " in SS" +
               I(ISS, 3));
    ABORTRUN(NAME, 0);
  }
  // Reached by negative numbers too, since a negative number never exceeds a count of zero or
  // more.
  if (IBR < 0) {
    fixed_line("Negative Branch #" + I(IBR, 5) + " in SS" + I(ISS, 3));
    ABORTRUN(NAME, 0);
  }
}

void CHKSWITCH(std::string_view NAME, std::int32_t IBR, std::int32_t ISS) {
  CHKSUBSYS(NAME, ISS);
  // A branch outside the branch arrays cannot carry a switch.
  const bool inside = SWITCH.allocated() && IBR >= 1 && IBR <= SWITCH.ubound(1) &&
                      ISS <= SWITCH.ubound(2);
  // Returns only when the index pair lies inside SWITCH and the flag is set; ISS ≥ 1 already holds
  // from CHKSUBSYS.
  if (inside && SWITCH(IBR, ISS)) return;
  const bool ends = inside && IEF.allocated() && IET.allocated() && IBR <= IEF.ubound(1) &&
                    ISS <= IEF.ubound(2) && IBR <= IET.ubound(1) && ISS <= IET.ubound(2);
  fixed_line("Branch#" + I(IBR, 5) + " does not have a switch attribute.");
  // FROM and TO print as 0 when IEF or IET does not reach the branch.
  fixed_line("FROM and TO Nodes: " + I(ends ? IEF(IBR, ISS) : 0, 5) + " " +
             I(ends ? IET(IBR, ISS) : 0, 5));
  ABORTRUN(NAME, 0);
}

void DISCONTINUED(std::string_view NAME) {
  // The name is cut or padded to exactly 12 characters: "ABC" becomes "ABC" and nine spaces.
  std::string name(NAME.substr(0, 12));
  name.resize(12, ' ');
  console_free(name, " has been discontinued and cannot be supported");
  console_free("See Migrating to KALVO 3.1 section in on-line help");
  ABORTRUN(NAME, 0);
}

}  // namespace kalvo
