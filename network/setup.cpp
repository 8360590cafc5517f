// Orders and allocation of the working matrices and factor patterns of the
// electrical subsystems, once the whole case is known.

#include <algorithm>
#include <cstdint>
#include <string>

#include "include/nd.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "network/branch_kinds.hpp"
#include "network/network.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "storage/matrices.hpp"
#include "storage/storage.hpp"

namespace kalvo {

namespace {

// The packed factor lists serve only the subsystems factorised by the dense
// elimination. When the larger subsystems hold their matrices on their
// pattern (the sparse solver factorises them), the lists need hold no more
// than the strict triangle of the largest other subsystem, plus one: their
// length would otherwise grow with the square of the largest subsystem.
std::int64_t list_bound(std::int64_t full, const Array<std::int32_t, 1>& orders) {
  bool any_held = false;
  std::int64_t dense = 0;
  for (long long s = 1; s <= orders.ubound(1); ++s) {
    if (storage::matrix_store(static_cast<std::int32_t>(s))) {
      any_held = true;
    } else {
      dense = std::max<std::int64_t>(dense, orders(s));
    }
  }
  if (!any_held) return full;
  return std::min(full, dense * (dense - 1) / 2 + 1);
}

void sizes_without_elements() {
  MATSPARSITY = static_cast<std::int32_t>(list_bound(NDAVAIL(nd::SPARSITY), SUBSYSDIM));
  MATORDER = NDAVAIL(nd::NODES);
}

// First run: the working matrices and the factor patterns; later runs
// clear the matrices, which keep their first allocation.
void allocate_or_clear() {
  const std::int32_t nss = NDAVAIL(nd::SUBSYS);
  if (CURRUN <= 1) {
    std::int32_t status = 0;
    ALLOCATIONX(nss, USE_MANA ? MNASIZE : SUBSYSDIM, status);
    MNA_SPALLOC();
  } else {
    CLEARMATRICES(nss);
  }
}

}  // namespace

void MNA_SIZES() {
  std::int64_t order = 0;
  for (long long s = 1; s <= MNASIZE.ubound(1); ++s) {
    const std::int32_t nodes = s <= NBUS.ubound(1) ? NBUS(s) : 0;
    MNASIZE(s) = nodes + MNACOUNT(s);
    order = std::max<std::int64_t>(order, MNASIZE(s));
  }
  // Each packed list can hold a whole strict triangle, plus one.
  const std::int64_t sparsity = list_bound(order * (order - 1) / 2 + 1, MNASIZE);
  if (sparsity > INT32_MAX) {
    POSTMSG(0, 0, 2, 2, "The extended network matrix of order " + std::to_string(order));
    POSTMSG(0, 0, 2, -1, " is too large for the ideal-element solution.");
    ABORTRUN("MNA_SIZES", 0);
  }
  MATORDER = static_cast<std::int32_t>(order);
  MATSPARSITY = static_cast<std::int32_t>(sparsity);
}

void MNA_SPALLOC() { ALLOCSPARSE(); }

void MNA_SETUP() {
  if (USE_MANA) {
    MNA_GROUP();
    MNA_SIZES();
  } else {
    sizes_without_elements();
  }
  allocate_or_clear();
  branch_kinds::size_lists("MNA_SETUP");
}

void NETMATALLOC() {
  if (CURRUN <= 1 && !USE_MANA) sizes_without_elements();
  allocate_or_clear();
  branch_kinds::size_lists("NETMATALLOC");
}

}  // namespace kalvo
