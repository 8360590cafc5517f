#pragma once
// The section readers of the case files, called by the case-file reader
// READDATA (input/case_input.hpp) with SECTIONKEY holding their key and the
// unit after the key line. Each reads its data lines (RDCMNT before every
// record, the record itself as a free-format value list) and returns once
// RDCMNT has produced another key (or, for the readers marked "one record",
// after one record: the dispatcher calls them again while their key stands).
// Every fault stops the run with the reader's routine name: context code 2
// (last data line and map file name) in map-file sections, 1 (last data line
// and data file name) in page sections.
//
// What the readers leave for the network solution (arrays of include/s1.hpp
// and include/branches.hpp):
//   NBUS(ss)                node count of subsystem ss ("SUBSYSDIM:")
//   GETGM(ss), GETGMMAP(ss) the matrix in its assembly form: off-diagonal
//                           (a, b) and (b, a) the sum of the conductances of
//                           the branches between a and b (positive), (k, k)
//                           the sum of those between k and ground; the map
//                           marks the diagonal (allocation) and both entries
//                           of every branch between two nodes
//   VNODE(node, ss)         initial node voltages ("VOLTAGES:")
//   NBRANCH(ss)             branches of subsystem ss, numbered over the
//                           pages in reading order; branch arrays (nb, ss):
//                           IEF, IET, RESISTOR .. DEFRDBR, BRANCH_R/L/C and
//                           the companion constants GEQ, G2L, G2C, RLG ...
//   NSWITCH(ss), SWLIST     switched branches of each subsystem
//   IDEALSS(ss), IDEALBR    ideal branches (no matrix entry)

#include <cstdint>

#include "base/fixed_text.hpp"

namespace kalvo {

// ---- map-file sections -------------------------------------------------------

// "SUBSYSDIM:" (one record): N, then the node counts of subsystems 1 .. N
// into SUBSYSDIM; NBUS becomes a copy of SUBSYSDIM.
void READSSDIM();
// "SUBS:" (one record): N, then the page-subsystem map SUBS(1 .. N).
void SETSUBS();
// "RADIOLINKS:": records of N and N radio-link indices, appended to TXRX.
void SET_RADIO();
// "STOL:", "STOI:", "STOF:", "STOC:": index and value per line.
void RDSTOX();
// "CX:" (index and value per line) and "CXMAP:" (N and N indices per record,
// appended to CXMAP within one call).
void PPRDCXMAING();
// "MOGBS:" and "IOGBS:" (one record): N, then N output-channel numbers.
void RDMOGB();
void RDIOGB();
// "OGBList:" (one set): NOGBS records of 200 columns into OGBNAME.
void RDOGBLIST();
// "DATAStruct:" (one group): N, then N records of 512 columns, each handed
// to the output-curve writer (CURVE_MAP).
void DATASTRUCT();

// ---- page sections ------------------------------------------------------------

// "VOLTAGES:": page-local node and voltage per line into VNODE.
void RDVOLTS(const std::int32_t& IBASE);
// "BRANCHES:": one branch per line, "n1 n2 CODE values ... / comment".
void RDBRS(const std::int32_t& IBASE);
// Parses one branch line (255 columns; its type code is blanked in LINE) for
// branch NB of subsystem ISS, after putting the branch record into its
// initial state: the two page-local nodes, R (ohms), L (henries), C
// (microfarads), E (source voltage), I0 (initial current) and the value of
// the letter "v", each 0 when not given; sets the element flags.
void BRPARM(FixedText<255>& LINE, const std::int32_t& ISS, const std::int32_t& NB, std::int32_t& N1,
            std::int32_t& N2, double& R, double& L, double& C, double& E, double& I0, double& V);

// ---- end of a page and of the case ------------------------------------------

// The end-of-page check for an "ENDPAGE:" key that reached the dispatcher.
void ENDPAGE();
// The end of the case: the first run's checks, the map file closed, CURUNIT
// back to 49 (the ideal-element set-up is READDATA's next step).
void ENDCASE();

namespace input {
// True once a branch has been stamped into a subsystem matrix in this run.
bool network_data_read();
}  // namespace input

}  // namespace kalvo
