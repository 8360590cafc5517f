#pragma once
// Radio-link values and tables.

#include <cstdint>

#include "include/nd.hpp"

namespace kalvo {

// The arrays, in allocation order within each group:
// X(NAME, element type, allocation group, position in the group, extents...).
#define KALVO_RADIOLINKS_ARRAYS(X) \
  /* radio-link transmitter values: set by the front end's radio-link command, sent back with the end-of-run record */ \
  X(TX, double, RADIO, 1, dim::TX) \
  /* radio-link indices read from the map-file section "RADIOLINKS:" */ \
  X(TXRX, std::int32_t, RADIO, 2, dim::TXRX) \
  /* end of list */

KALVO_RADIOLINKS_ARRAYS(KALVO_DECLARE_ARRAY)

}  // namespace kalvo
