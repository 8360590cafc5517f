#pragma once
// The example case: its two modules, "Station" (the top module) and "Main"
// (one instance inside "Station"), and its two user routines.

#include <cstdint>

#include "base/array.hpp"

namespace kalvo {

// Module "Station": no signals or channels of its own, 2 node-map entries.
void Station_DSDYN();
void Station_DSOUT();
void Station_BEGIN1();
void Station_BEGIN2();

// Module "Main": 4 integer and 2 real signals, 2 output channels, 2 node-map
// entries.
void Main_DSDYN();
void Main_DSOUT();
void Main_BEGIN1();
void Main_BEGIN2();

// OUT = IN x 3 when COUNTER is odd, IN x 7 when it is even; then COUNTER + 1.
void USERFUNC1(std::int32_t& IN, std::int32_t& OUT, std::int32_t& COUNTER);
// W = STORE(INDEX); OUT = IN x 5 when W is odd, IN x 9 when it is even;
// STORE(INDEX) = W + 3; INDEX + 1 (one state word of STORE per call).
void USERFUNC2(std::int32_t& IN, std::int32_t& OUT, std::int32_t& INDEX,
               Array<std::int32_t, 1>& STORE);

}  // namespace kalvo
