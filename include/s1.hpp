#pragma once
// Node, subsystem and network-solution arrays of the electrical subsystems, the page maps, the ideal-element records, the factor-pattern arrays and the per-subsystem views of the network matrices.

#include <array>
#include <cstdint>
#include <type_traits>

#include "base/fixed_text.hpp"
#include "include/nd.hpp"

namespace kalvo {

// ---- run frame: values it reads or writes before their owner defines them.
// ---- Replaced by the owner's definitions when they arrive.
inline std::int32_t NSUBSYS = 0;  // electrical subsystems in use
// ---- end of run frame block

// One row of a page section "MANA:": fourteen 32-bit words, word(1) the
// subsystem, words 3 to 12 the node pairs, word 13 the element index, word 14
// the number of node pairs.
struct ManaRow {
  std::array<std::int32_t, 14> words{};
  std::int32_t& word(int k) { return words[static_cast<std::size_t>(k - 1)]; }
  std::int32_t word(int k) const { return words[static_cast<std::size_t>(k - 1)]; }
};

// One ideal element of the extended nodal matrix. The network solution owns
// the meaning of the fields; nodes holds five node pairs (a, b), (c, d), ...,
// iparm int1..int5 and rparm real1..real5.
struct MnaElement {
  std::int32_t subsystem = 0;
  std::int32_t kind = 0;
  std::array<std::int32_t, 10> nodes{};
  std::int32_t ideal = 0;
  std::array<std::int32_t, 5> iparm{};
  std::array<double, 5> rparm{};
  double solved = 0.0;
  double derived = 0.0;
};

// The arrays, in allocation order within each group:
// X(NAME, element type, allocation group, position in the group, extents...).
#define KALVO_S1_ARRAYS(X) \
  /* Norton current that node-level component models (old-style static var compensator, machines) inject at a node */ \
  X(CNORTON, double, CORE, 1, dim::NODES, dim::SUBSYS) \
  /* node voltages: initial values from the "VOLTAGES:" section, then the solution of every step */ \
  X(VNODE, double, CORE, 2, dim::NODES, dim::SUBSYS) \
  /* history-current injections of the new step */ \
  X(CHIST, double, CORE, 3, dim::NODES, dim::SUBSYS) \
  /* history-current injections of the previous step */ \
  X(CHISTOLD, double, CORE, 4, dim::NODES, dim::SUBSYS) \
  /* node current sources at the end of the step */ \
  X(CSRC, double, CORE, 5, dim::NODES, dim::SUBSYS) \
  /* Norton conductance that node-level component models add at a node */ \
  X(GNORTON, double, CORE, 6, dim::NODES, dim::SUBSYS) \
  /* right-hand side (node current injections) of the electrical subsystem being solved */ \
  X(CINJ, double, CORE, 7, dim::NODES) \
  /* number of nodes of each electrical subsystem */ \
  X(NBUS, std::int32_t, CORE, 10, dim::SUBSYS) \
  /* the electrical subsystem has ideal branches or ideal elements of the extended matrix */ \
  X(IDEALSS, Logical, CORE, 11, dim::SUBSYS) \
  /* the node is a Norton bus declared by a component model */ \
  X(ISNORTON, Logical, CORE, 12, dim::NODES, dim::SUBSYS) \
  /* lowest matrix row changed since the last triangularisation of each electrical subsystem */ \
  X(MXINV, std::int32_t, CORE, 34, dim::SUBSYS) \
  /* node map of the case's pages: the electrical-subsystem node number that each page node stands for, filled from the node mapping of the map file's "MAP:" entries */ \
  X(NODEMAP, std::int32_t, CASE, 1, dim::NNODES) \
  /* electrical-subsystem numbers of the current page from the map-file section "SUBS:" */ \
  X(SUBS, std::int32_t, CASE, 2, dim::SUBSYSPAGE) \
  /* electrical subsystem of each mapped node */ \
  X(NODESS, std::int32_t, CASE, 3, dim::NNODES) \
  /* number of branches of each electrical subsystem */ \
  X(NBRANCH, std::int32_t, SUBSYS, 3, dim::SUBSYS) \
  /* number of factorisations of each subsystem's matrix, reported at the end of the run */ \
  X(NFACTOR, std::int32_t, SUBSYS, 4, dim::SUBSYS) \
  /* number of Norton buses of each subsystem (entries of NORTONBUS) */ \
  X(NNORTON, std::int32_t, SUBSYS, 5, dim::SUBSYS) \
  /* node numbers of the Norton buses of each subsystem */ \
  X(NORTONBUS, std::int32_t, SUBSYS, 6, dim::NODES, dim::SUBSYS) \
  /* true for each node whose pivot came out too small against its diagonal before factorisation, for the report */ \
  X(SMALLPIV, Logical, SUBSYS, 7, dim::NODES, dim::SUBSYS) \
  /* per-subsystem copy of the "PARAMETERS:" key "CHATTER_LEVEL" (threshold of the chatter detector) */ \
  X(CHATTER_LEVEL, double, SUBSYS, 8, dim::SUBSYS) \
  /* the subsystem is solved with the sparse solver (set by the solver selection at the start of the run) */ \
  X(USEKLU, Logical, SUBSYS, 9, dim::SUBSYS) \
  /* previous Norton current injected at each node */ \
  X(CNORTONOLD, double, SUBSYS, 10, dim::NODES, dim::SUBSYS) \
  /* previous Norton conductance at each node, kept to detect changes */ \
  X(GNORTONOLD, double, SUBSYS, 11, dim::NODES, dim::SUBSYS) \
  /* node current sources at the start of the step */ \
  X(CSRCOLD, double, SUBSYS, 12, dim::NODES, dim::SUBSYS) \
  /* true for each node whose Norton conductance changed, for the subsystem being prepared */ \
  X(NORTONCHG, Logical, SUBSYS, 13, dim::NODES) \
  /* per-subsystem copy of the "PARAMETERS:" key "SOLUTION" (solution method code) */ \
  X(SOLUTION, std::int32_t, SUBSYS, 14, dim::SUBSYS) \
  /* per-subsystem copy of the key "INTERPOLATE" (switching instants interpolated within the step) */ \
  X(INTERPOLATE, Logical, SUBSYS, 15, dim::SUBSYS) \
  /* per-subsystem copy of the key "EXTRAPOLATE" */ \
  X(EXTRAPOLATE, Logical, SUBSYS, 16, dim::SUBSYS) \
  /* per-subsystem copy of the key "REMOVE_CHATTER" */ \
  X(REMOVE_CHATTER, Logical, SUBSYS, 17, dim::SUBSYS) \
  /* per-subsystem copy of the key "DETECT_CHATTER" */ \
  X(DETECT_CHATTER, Logical, SUBSYS, 18, dim::SUBSYS) \
  /* signed count of consecutive sign alternations of each node voltage */ \
  X(CHATCNTN, std::int32_t, CHATTER, 1, dim::NODES, dim::SUBSYS) \
  /* signed count of consecutive sign alternations of each branch current */ \
  X(CHATCNTB, std::int32_t, CHATTER, 2, dim::BRANCHES, dim::SUBSYS) \
  /* a chatter message for the node is still to be printed */ \
  X(CHATMSGN, Logical, CHATTER, 3, dim::NODES, dim::SUBSYS) \
  /* a chatter message for the branch is still to be printed */ \
  X(CHATMSGB, Logical, CHATTER, 4, dim::BRANCHES, dim::SUBSYS) \
  /* diagonal of each subsystem's nodal matrix as assembled before the first step */ \
  X(GMDIAG, double, IDEAL, 1, dim::NODES, dim::SUBSYS) \
  /* per-subsystem reciprocal of the "PARAMETERS:" key "SHORT_CIRCUIT" */ \
  X(GSHORT, double, IDEAL, 2, dim::SUBSYS) \
  /* from-node and to-node of each listed ideal branch of the subsystem being prepared */ \
  X(IDLNODES, std::int32_t, IDEAL, 3, dim::BRANCHES, dim::fixed(2)) \
  /* signed branch numbers of the ideal branches of each subsystem (the sign gives the orientation) */ \
  X(IDLLIST, std::int32_t, IDEAL, 4, dim::BRANCHES, dim::SUBSYS) \
  /* number of ideal branches of each subsystem including the closed ideal switches */ \
  X(NIDEALALL, std::int32_t, IDEAL, 5, dim::SUBSYS) \
  /* number of ideal branches listed in IDLLIST for each subsystem */ \
  X(NIDEAL, std::int32_t, IDEAL, 6, dim::SUBSYS) \
  /* work list of the walk over loops of ideal branches when their currents are found */ \
  X(IDLLOOP, std::int32_t, IDEAL, 7, dim::BRANCHES) \
  /* the SOURCE flag of each ideal branch gathered by the short-circuit test */ \
  X(SCTSRC, Logical, IDEAL, 8, dim::BRANCHES) \
  /* node pairs of the ideal branches gathered by the short-circuit test (at most BRANCHES of them) */ \
  X(SCTNODES, std::int32_t, IDEAL, 9, dim::BRANCHES, dim::fixed(2)) \
  /* node voltages of the subsystem being solved, as the solution returns them */ \
  X(VNODENEW, double, NEWSOL, 1, dim::NODES) \
  /* branch currents of the subsystem being solved */ \
  X(CBRNEW, double, NEWSOL, 2, dim::BRANCHES) \
  /* right-hand side of the subsystem being solved, solved in place */ \
  X(VWORK, double, WORK, 2, dim::NODES) \
  /* per-branch work vector of the solution */ \
  X(BRWORK, double, WORK, 3, dim::BRANCHES) \
  /* number of switchings still allowed in this step for each switched branch */ \
  X(SWCOUNT, std::int32_t, WORK, 4, dim::BRANCHES) \
  /* chatter was detected in the subsystem in this step */ \
  X(CHATFLAG, Logical, WORK, 5, dim::SUBSYS) \
  /* the switched branch is watched by the switching-instant interpolation in this step */ \
  X(SWMON, Logical, WORK, 6, dim::BRANCHES) \
  /* row buffer for the sparsity rows of the snapshot file */ \
  X(SPROWBUF, std::int32_t, WORK, 13, dim::NODES) \
  /* node marks of the walk over ideal branches */ \
  X(IDLNODEMRK, Logical, WORK, 14, dim::NODES) \
  /* one row per element of the page section "MANA:" (subsystem, node pairs, element index, number of node pairs) */ \
  X(MANAROW, ManaRow, MNA, 1, dim::NMANA) \
  /* number of ideal elements (extra solution variables) of each subsystem */ \
  X(MNACOUNT, std::int32_t, MNA, 2, dim::SUBSYS) \
  /* order of the extended matrix of each subsystem: nodes plus extra solution variables */ \
  X(MNASIZE, std::int32_t, MNA, 3, dim::SUBSYS) \
  /* first element of each subsystem in MNAELEM */ \
  X(MNAFIRST, std::int32_t, MNA, 4, dim::SUBSYS) \
  /* last element of each subsystem in MNAELEM */ \
  X(MNALAST, std::int32_t, MNA, 5, dim::SUBSYS) \
  /* one ideal element of the extended nodal matrix: subsystem, kind code, nodes and values */ \
  X(MNAELEM, MnaElement, MNA, 6, dim::NMANA) \
  /* node count of every electrical subsystem (SUBSYSDIM: section) */ \
  X(SUBSYSDIM, std::int32_t, SSDIM, 1, dim::GIVEN) \
  /* factor pattern: packed columns left of the diagonal */ \
  X(SPLISTB, std::int32_t, SPARSE, 1, dim::MATSPARSITY, dim::SUBSYS) \
  /* factor pattern: first position of each row in SPLISTB */ \
  X(SPFIRSTB, std::int32_t, SPARSE, 2, dim::MATORDER, dim::SUBSYS) \
  /* factor pattern: last position of each row in SPLISTB */ \
  X(SPLASTB, std::int32_t, SPARSE, 3, dim::MATORDER, dim::SUBSYS) \
  /* factor pattern: packed columns right of the diagonal */ \
  X(SPLISTA, std::int32_t, SPARSE, 4, dim::MATSPARSITY, dim::SUBSYS) \
  /* factor pattern: first position of each row in SPLISTA */ \
  X(SPFIRSTA, std::int32_t, SPARSE, 5, dim::MATORDER, dim::SUBSYS) \
  /* factor pattern: last position of each row in SPLISTA */ \
  X(SPLASTA, std::int32_t, SPARSE, 6, dim::MATORDER, dim::SUBSYS) \
  /* right-hand side of the extended system of the subsystem being solved */ \
  X(XRHS, double, SPARSEX, 1, dim::MATORDER) \
  /* solution of the extended system of the subsystem being solved */ \
  X(XSOL, double, SPARSEX, 2, dim::MATORDER) \
  /* end of list */

KALVO_S1_ARRAYS(KALVO_DECLARE_ARRAY)

// Rows read from the page sections "MANA:" in this run.
inline std::int32_t MANACOUNT = 0;
// Kind of the page whose "MAP:" entry was read last: "OLD" (the whole page in
// one electrical subsystem) or "NEW" (a subsystem per page node, in NODESS);
// blank before the first entry of a case.
inline FixedText<3> PAGEKIND;

// Matrix layout: true for one record per subsystem with the subsystem's own
// orders, false (the default) for shared arrays whose every subsystem slice
// has the largest order. Set by the "PARAMETERS:" key "USE_SUBSYSDIM".
inline Logical USE_SUBSYSDIM = LFALSE;
// Order to which every extended matrix is allocated in the shared layout, and
// the length of each factor-pattern list; set by the network set-up.
inline std::int32_t MATORDER = 0;
inline std::int32_t MATSPARSITY = 0;

// Harmonic-solution table: one row per branch or element that a component
// model defines on its first step. IHARM column 1 the entry type, 2 and 3
// the branch (and 0) or the two nodes, 8 the subsystem; RHARM column 1 the
// entry's value. A fixed table of MAXHARM rows, there for the whole process.
// NHARM, the rows in use, is set to 0 with the storage pointers before
// every step, so the rows that models append on their first step are
// listed during that step.
inline constexpr std::int32_t MAXHARM = 10000;
namespace detail {
template <class T>
inline Array<T, 2> make_fixed_table(std::int32_t rows, std::int32_t cols) {
  Array<T, 2> a;
  a.allocate(rows, cols);
  return a;
}
}  // namespace detail
inline Array<std::int32_t, 2> IHARM = detail::make_fixed_table<std::int32_t>(MAXHARM, 8);
inline Array<double, 2> RHARM = detail::make_fixed_table<double>(MAXHARM, 5);
inline std::int32_t NHARM = 0;

class MatrixStore;
namespace detail {
double& store_value(MatrixStore* m, bool extended, std::int64_t i, std::int64_t j);
MapByte& store_mark(MatrixStore* m, bool extended, std::int64_t i, std::int64_t j);
}  // namespace detail

// A two-dimensional view of one subsystem's matrix or map, read and written in
// place: element (i, j), both from 1, first index varying fastest. A null
// view stands for a matrix that is not allocated.
//
// The matrices of a large subsystem on the sparse path are held on their
// pattern (storage/matrix_store.hpp): such a view has no data() and no
// leading dimension; (i, j) finds the position, or adds it with value 0
// when it is not held yet. Code that walks a whole row or column of such a
// matrix walks the positions held (storage/matrix_store.hpp), never every
// index, which would fill the pattern.
template <class T>
class MatrixView {
 public:
  MatrixView() = default;
  MatrixView(T* data, std::int32_t rows, std::int32_t cols, std::int64_t ld)
      : data_(data), rows_(rows), cols_(cols), ld_(ld) {}
  // A view of the values (EXTENDED: GMX, GMXMAP) of a store.
  MatrixView(MatrixStore* store, bool extended, std::int32_t rows, std::int32_t cols)
      : store_(store), rows_(rows), cols_(cols), extended_(extended) {}

  T& operator()(std::int64_t i, std::int64_t j) const {
#ifdef KALVO_INDEX_CHECKS
    if (data_ == nullptr && store_ == nullptr) array_index_fault("null matrix view", i, 1, 0, 1);
    if (i < 1 || i > rows_) array_index_fault("matrix view row out of range", i, 1, rows_, 1);
    if (j < 1 || j > cols_) array_index_fault("matrix view column out of range", j, 1, cols_, 2);
#endif
    if (store_ != nullptr) [[unlikely]] return at_store(i, j);
    return data_[(i - 1) + (j - 1) * ld_];
  }
  T* data() const noexcept { return data_; }
  std::int32_t rows() const noexcept { return rows_; }
  std::int32_t cols() const noexcept { return cols_; }
  std::int64_t ld() const noexcept { return ld_; }  // distance between columns
  bool null() const noexcept { return data_ == nullptr && store_ == nullptr; }
  // The store behind a view of a matrix held on its pattern, else nullptr.
  MatrixStore* store() const noexcept { return store_; }

 private:
  T& at_store(std::int64_t i, std::int64_t j) const {
#ifndef KALVO_INDEX_CHECKS
    if (i < 1 || i > rows_) array_index_fault("matrix view row out of range", i, 1, rows_, 1);
    if (j < 1 || j > cols_) array_index_fault("matrix view column out of range", j, 1, cols_, 2);
#endif
    if constexpr (std::is_same_v<T, double>) {
      return detail::store_value(store_, extended_, i, j);
    } else {
      return detail::store_mark(store_, extended_, i, j);
    }
  }

  T* data_ = nullptr;
  MatrixStore* store_ = nullptr;
  std::int32_t rows_ = 0;
  std::int32_t cols_ = 0;
  std::int64_t ld_ = 0;
  bool extended_ = false;
};
using GmView = MatrixView<double>;
using MapView = MatrixView<MapByte>;

// Views of subsystem ISS's conductance matrix GM, its map GMMAP, its extended
// matrix GMX and its map GMXMAP. A view stays valid until FREEMATRICES. A
// subsystem number outside the allocated subsystems stops the run.
GmView GETGM(const std::int32_t& ISS);
MapView GETGMMAP(const std::int32_t& ISS);
GmView GETGMX(const std::int32_t& ISS);
MapView GETGMXMAP(const std::int32_t& ISS);

}  // namespace kalvo
