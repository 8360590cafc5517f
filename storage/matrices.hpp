#pragma once
// The network matrices of the electrical subsystems: the conductance matrix
// GM with its map GMMAP and the extended matrix GMX with its map GMXMAP, in
// one of two layouts (one record per subsystem with its own orders, or shared
// arrays whose every subsystem slice has the largest order), the node counts
// SUBSYSDIM, and the pole-residue evaluator RATEVAL. Everything else reaches
// the matrices through the views GETGM, GETGMMAP, GETGMX, GETGMXMAP
// (include/s1.hpp).

#include <cstddef>
#include <cstdint>

#include "base/array.hpp"
#include "base/fixed_text.hpp"
#include "include/nd.hpp"
#include "include/s1.hpp"

namespace kalvo {

// The matrices of one subsystem in the per-subsystem layout.
struct SsMatrix {
  Array<double, 2> GMX;
  Array<double, 2> GM;
  Array<MapByte, 2> GMMAP;
  Array<MapByte, 2> GMXMAP;
};

// SUBSYSDIM with max(N, 0) entries, all 0. STATUS 0 on success; memory too
// short ends the run.
void ALLOCSSDIM(const std::int32_t& N, std::int32_t& STATUS);

// Allocates GM and GMMAP when not yet allocated (per-subsystem layout: N
// records, record i of order max(SIZES(i), 0); shared layout: (NODES, NODES,
// SUBSYS)), then clears them and marks the diagonals present (per record the
// first SIZES(i) diagonal entries, in the shared layout all NODES of every
// slice). STATUS is 0 whenever it returns. Memory too short: the two-line
// error message and the fatal stop under "ALLOCATION".
void ALLOCATION(const std::int32_t& N, const Array<std::int32_t, 1>& SIZES, std::int32_t& STATUS);
// Allocates and clears GMX and GMXMAP (per record of order max(SIZES(i), 0),
// or (MATORDER, MATORDER, SUBSYS)); no diagonal is marked.
void ALLOCATIONX(const std::int32_t& N, const Array<std::int32_t, 1>& SIZES, std::int32_t& STATUS);
// Sets every entry of GMX and GMXMAP to 0 (records 1 to N).
void CLEARMATRICES(const std::int32_t& N);
// Releases SUBSYSDIM and every matrix that is allocated; STATUS 0.
void FREEMATRICES(std::int32_t& STATUS);
// Record ISS of the per-subsystem layout; nullptr in the shared layout or
// before the allocation.
SsMatrix* GETSSMATRIX(const std::int32_t& ISS);

// Reads the pole-residue model file FNAME and returns in Y (allocated here,
// N by N) D + sum over the poles k of R(., ., k) / (S - pole k). A file that
// cannot be opened, ends early or holds a bad value ends the run.
void RATEVAL(const FixedText<36>& FNAME, Array<Complex, 2>& Y, const Complex& S,
             const std::int32_t& N);

namespace storage {
// Whether the matrices use the per-subsystem layout (the layout is fixed at
// the first allocation and kept until FREEMATRICES).
bool per_subsystem_layout();
// The store of a subsystem that holds its matrices on their pattern
// (storage/matrix_store.hpp), nullptr for a subsystem held densely.
MatrixStore* matrix_store(std::int32_t iss);
// Bytes held by the matrices, the records and the stores.
std::size_t matrix_bytes();
}  // namespace storage

}  // namespace kalvo
