#pragma once
// The transformer benchmarks' case: one subsystem on the sparse path, its
// dimensions and storage as the dimension reader and the storage
// initialisation make them, with room for two-winding transformers.

#include <cstdint>

#include "net_case.hpp"

namespace kalvo::nettest {

inline void begin_transformer_case(std::int32_t nodes, std::int32_t branches, std::int32_t trafos,
                                   double delt) {
  reset_network_state();
  ND.fill(0);
  ND(nd::NODES) = nodes;
  ND(nd::SUBSYS) = 1;
  ND(nd::BRANCHES) = branches;
  ND(nd::SPARSITY) = 1;
  ND(nd::WINDINGS) = 2;
  ND(nd::TRAFOS) = trafos;
  for (int k : {nd::STOR, nd::STORL, nd::STORI, nd::STORF, nd::STORC, nd::RTCL, nd::RTCI, nd::RTCF, nd::RTCC})
    ND(k) = 64;
  std::int32_t status = 0;
  storage::allocate_storage(status, false);
  USE_SPARSE = true;
  SPARSE_LIMIT = 0;
  ALLOCSSDIM(NDAVAIL(nd::SUBSYS), status);
  SUBSYSDIM(1) = nodes;
  ALLOCATION(NDAVAIL(nd::SUBSYS), SUBSYSDIM, status);
  DELT = delt;
  NSUBSYS = 1;
  NBUS(1) = nodes;
  CHATTER_LEVEL(1) = 0.001;
  GSHORT(1) = 1.0e8;
  INTERPOLATE(1) = true;
  EXTRAPOLATE(1) = true;
  REMOVE_CHATTER(1) = true;
  DETECT_CHATTER(1) = true;
}

}  // namespace kalvo::nettest
