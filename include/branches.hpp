#pragma once
// Branch arrays of the electrical subsystems: state, coefficients, topology, flags, switch data and switch lists of every branch.

#include <cstdint>

#include "include/nd.hpp"

namespace kalvo {

// The arrays, in allocation order within each group:
// X(NAME, element type, allocation group, position in the group, extents...).
#define KALVO_BRANCHES_ARRAYS(X) \
  /* branch current from the from-node to the to-node */ \
  X(CBR, double, BRANCH, 1, dim::BRANCHES, dim::SUBSYS) \
  /* branch current source (history or Norton current) */ \
  X(CCBR, double, BRANCH, 2, dim::BRANCHES, dim::SUBSYS) \
  /* value of CCBR at the start of the step, for interpolation inside the step */ \
  X(CCBRD, double, BRANCH, 3, dim::BRANCHES, dim::SUBSYS) \
  /* branch source voltage */ \
  X(EBR, double, BRANCH, 4, dim::BRANCHES, dim::SUBSYS) \
  /* value of EBR at the start of the step, for interpolation inside the step */ \
  X(EBRD, double, BRANCH, 5, dim::BRANCHES, dim::SUBSYS) \
  /* source voltage of the switched branch when closed */ \
  X(EON, double, BRANCH, 6, dim::BRANCHES, dim::SUBSYS) \
  /* source voltage of the switched branch when open */ \
  X(EOFF, double, BRANCH, 7, dim::BRANCHES, dim::SUBSYS) \
  /* reference value of the switched branch for the switching test */ \
  X(SWREF, double, BRANCH, 8, dim::BRANCHES, dim::SUBSYS) \
  /* equivalent conductance of the branch in the nodal matrix */ \
  X(GEQ, double, BRANCH, 9, dim::BRANCHES, dim::SUBSYS) \
  /* conductance of the switched branch when closed (0 marks an ideal closed switch) */ \
  X(GON, double, BRANCH, 10, dim::BRANCHES, dim::SUBSYS) \
  /* conductance of the switched branch when open */ \
  X(GOFF, double, BRANCH, 11, dim::BRANCHES, dim::SUBSYS) \
  /* previous value of GEQ, compared with it to find changed branches */ \
  X(GEQD, double, BRANCH, 12, dim::BRANCHES, dim::SUBSYS) \
  /* ideal branch taken in reverse orientation when the ideal-branch sources are built */ \
  X(FLIPIDLBR, Logical, BRANCH, 13, dim::BRANCHES, dim::SUBSYS) \
  /* conductance of the branch changed in this step, for the subsystem being prepared */ \
  X(BRCHANGED, Logical, BRANCH, 14, dim::BRANCHES) \
  /* coefficient of the resistive-inductive-capacitive branch model, from R, L, C and the time step */ \
  X(RLG, double, BRANCH, 15, dim::BRANCHES, dim::SUBSYS) \
  /* coefficient of the branch model (written also by machine models for their branches) */ \
  X(RCG, double, BRANCH, 16, dim::BRANCHES, dim::SUBSYS) \
  /* coefficient of the branch model */ \
  X(RCL, double, BRANCH, 17, dim::BRANCHES, dim::SUBSYS) \
  /* coefficient of the branch model */ \
  X(RSC, double, BRANCH, 18, dim::BRANCHES, dim::SUBSYS) \
  /* coefficient of the branch model (written also by machine models for their branches) */ \
  X(RSL, double, BRANCH, 19, dim::BRANCHES, dim::SUBSYS) \
  /* history term of the inductive part */ \
  X(CCL, double, BRANCH, 20, dim::BRANCHES, dim::SUBSYS) \
  /* previous value of CCL */ \
  X(CCLD, double, BRANCH, 21, dim::BRANCHES, dim::SUBSYS) \
  /* history term of the capacitive part */ \
  X(CCC, double, BRANCH, 22, dim::BRANCHES, dim::SUBSYS) \
  /* previous value of CCC */ \
  X(CCCD, double, BRANCH, 23, dim::BRANCHES, dim::SUBSYS) \
  /* coefficient of the inductive part */ \
  X(G2L, double, BRANCH, 24, dim::BRANCHES, dim::SUBSYS) \
  /* coefficient of the capacitive part */ \
  X(G2C, double, BRANCH, 25, dim::BRANCHES, dim::SUBSYS) \
  /* first voltage term of the inductive part */ \
  X(V12L, double, BRANCH, 26, dim::BRANCHES, dim::SUBSYS) \
  /* second voltage term of the inductive part */ \
  X(V20L, double, BRANCH, 27, dim::BRANCHES, dim::SUBSYS) \
  /* number of switched branches of each electrical subsystem (entries of SWLIST) */ \
  X(NSWITCH, std::int32_t, BRANCH, 28, dim::SUBSYS) \
  /* branch numbers of the switched branches of each electrical subsystem */ \
  X(SWLIST, std::int32_t, BRANCH, 29, dim::BRANCHES, dim::SUBSYS) \
  /* to-node of the branch (node number within its subsystem) */ \
  X(IET, std::int32_t, BRANCH, 30, dim::BRANCHES, dim::SUBSYS) \
  /* from-node of the branch (node number within its subsystem) */ \
  X(IEF, std::int32_t, BRANCH, 31, dim::BRANCHES, dim::SUBSYS) \
  /* position in STORI of the owner record of the component model that defines the branch */ \
  X(THISBR, std::int32_t, BRANCH, 32, dim::BRANCHES, dim::SUBSYS) \
  /* branch has a resistive part */ \
  X(RESISTOR, Logical, BRANCH, 33, dim::BRANCHES, dim::SUBSYS) \
  /* branch has an inductive part */ \
  X(INDUCTOR, Logical, BRANCH, 34, dim::BRANCHES, dim::SUBSYS) \
  /* branch has a capacitive part */ \
  X(CAPACITR, Logical, BRANCH, 35, dim::BRANCHES, dim::SUBSYS) \
  /* branch has a non-zero source voltage */ \
  X(SOURCE, Logical, BRANCH, 36, dim::BRANCHES, dim::SUBSYS) \
  /* branch is a switched branch */ \
  X(SWITCH, Logical, BRANCH, 37, dim::BRANCHES, dim::SUBSYS) \
  /* branch is ideal (no resistance) */ \
  X(IDEALBR, Logical, BRANCH, 38, dim::BRANCHES, dim::SUBSYS) \
  /* switched branch is open */ \
  X(OPENBR, Logical, BRANCH, 39, dim::BRANCHES, dim::SUBSYS) \
  /* branch is defined by a component model on its first step */ \
  X(DEFRDBR, Logical, BRANCH, 40, dim::BRANCHES, dim::SUBSYS) \
  /* branch resistance as read from the "BRANCHES:" section */ \
  X(BRANCH_R, double, BRANCH, 41, dim::BRANCHES, dim::SUBSYS) \
  /* branch inductance as read from "BRANCHES:" */ \
  X(BRANCH_L, double, BRANCH, 42, dim::BRANCHES, dim::SUBSYS) \
  /* branch capacitance as read from "BRANCHES:" */ \
  X(BRANCH_C, double, BRANCH, 43, dim::BRANCHES, dim::SUBSYS) \
  /* switch type code of the branch */ \
  X(IORV, std::int32_t, SUBSYS, 1, dim::BRANCHES, dim::SUBSYS) \
  /* fraction of the step at which the switched branch changes state */ \
  X(SWFRAC, double, SUBSYS, 2, dim::BRANCHES, dim::SUBSYS) \
  /* end of list */

KALVO_BRANCHES_ARRAYS(KALVO_DECLARE_ARRAY)

}  // namespace kalvo
