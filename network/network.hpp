#pragma once
// Network solution: the per-step driver over the electrical subsystems, the
// matrix triangularisation, the solution of one subsystem, injections,
// node voltages and branch currents, history currents and the set-up of the
// subsystem matrices. The arrays live in include/s1.hpp and branches.hpp.
//
// What the run loop calls, and when:
//   - MNA_SETUP() once the whole case has been read (end of the map file),
//     after ALLOCATION of the conductance matrices; NETMATALLOC() in its
//     place on a start from a snapshot.
//   - SELSPARSE() at the start of every run started from the case files.
//   - Every step, before the case's dynamics: storage pointers reset,
//     NHARM = 0, CNORTON and GNORTON zeroed. On the first step of a run from
//     the case files, after the dynamics: GMDIAG kept and each diagonal of GM
//     replaced by its column sum. Then NETSOLVE() once, before the case's
//     output routines.
//   - At the start of every run: NFACTOR(s) = 0 and MXINV(s) = 1 for every
//     subsystem, CHATFLAG(s) true for a run from the case files.

#include <cstdint>

#include "base/logical.hpp"

namespace kalvo {

// ---- step driver ------------------------------------------------------------

// Chooses, once per run, the subsystems solved by the sparse solver:
// USE_MANA marks every subsystem with ideal elements, USE_SPARSE every
// subsystem with more than SPARSE_LIMIT nodes. A flag once set stays set.
void SELSPARSE();

// Solves the network of every electrical subsystem for one time step.
void NETSOLVE();

// End-of-step copies of subsystem S (NETSOLVE does them itself).
void FINISHUP(const std::int32_t& S);

// The total winding currents of transformer T, TFCUR = TFCURLIN + TFCURSAT,
// which the run-time meters sum: made at the end of every step of the
// transformer's subsystem, and when a start from a snapshot has taken the
// transformer's state back (TFCUR itself is not saved).
void TFCURTOT(const std::int32_t& T);

// The passes of a step walk the branches of subsystem S grouped by kind
// (network/branch_kinds.hpp), grouped anew on the first step of every run.
// A component model that changes, after that, a flag that decides a branch's
// kind (R, L, C parts, SOURCE, DEFRDBR, IDEALBR, THISBR, the criterion code
// of a branch that is not switched) calls this; the grouping is then made
// again at the start of the subsystem's next solution. Switched branches may
// change their source, ideal flag and code without it.
void BRKINDS_CHANGED(const std::int32_t& S);

// ---- matrix ----------------------------------------------------------------

// Brings the working matrix of subsystem S up to date from its lowest
// changed row MXINV(S) and, on the dense path, factorises it in place.
void ITRIANG(const std::int32_t& S);
// Report of the small diagonals marked in SMALLPIV for subsystem S (the
// first argument is not read).
void SMALLDIAG(const std::int32_t& IGNORED, const std::int32_t& S);
// Report of a zero pivot in row R of subsystem S (R < 1: the SMALLDIAG
// report). The caller stops the run afterwards.
void ZERODIAG(const std::int32_t& R, const std::int32_t& S);

// ---- one solution pass ------------------------------------------------------

// Right-hand side CINJ of subsystem S at the present solution instant.
void INJECTIONS(const std::int32_t& S, const double& FRAC, const Logical& USEFRAC,
                const Logical& INSTEP, const Logical& ATSTART);
// Branch current source of branch BR of subsystem S at the present solution
// instant (branch first, subsystem second).
double CCBR_INTERP(const std::int32_t& BR, const std::int32_t& S, const Logical& INSTEP,
                   const Logical& USEFRAC, const Logical& ATSTART, const double& FRAC);
// Branch source voltage of branch BR of subsystem S at the present solution
// instant; SRCREC: the owner record is of kind 101; REEVAL: re-evaluate such
// a source first (NSTORIREC must point at its record).
double EBR_INTERP(const std::int32_t& BR, const std::int32_t& S, const Logical& INSTEP,
                  const Logical& SRCREC, const Logical& USEFRAC, const Logical& REEVAL,
                  const Logical& ATSTART, const double& FRAC);
// Solves subsystem S: VNODENEW(1 .. NBUS(S)). A solver failure or a value
// that is not finite stops the run.
void SLVNEW(const std::int32_t& S, const double& FRAC, const Logical& USEFRAC,
            const Logical& INSTEP, const Logical& ATSTART);
// Moves node voltages, branch currents and history terms of subsystem S to
// the end of the pass just solved.
void INCALCVI(const std::int32_t& S, const double& FRAC, const double& PASSFRAC,
              const Logical& LASTPASS, const Logical& USEFRAC, const Logical& ATSTART,
              const Logical& INSTEP);
// Starts a new interval of the history sources of subsystem S.
void HISTUPDATE(const std::int32_t& S);

// ---- set-up of the matrices -------------------------------------------------

// At the end of the case: sizes the extended matrices and the factor
// patterns (MATORDER, MATSPARSITY), allocates them on the first run
// (ALLOCATIONX and the factor-pattern arrays) and clears them on later runs.
void MNA_SETUP();
// The same allocation step on a start from a snapshot.
void NETMATALLOC();
// The factor-pattern arrays and XRHS, XSOL.
void MNA_SPALLOC();
// Numbering of the ideal elements and the orders of the extended matrices.
void MNA_GROUP();
void MNA_SIZES();

}  // namespace kalvo
