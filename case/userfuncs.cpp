// The example case's own routines.
#include "example.hpp"

namespace kalvo {

void USERFUNC1(std::int32_t& IN, std::int32_t& OUT, std::int32_t& COUNTER) {
  // With COUNTER 4 and IN 2: 4 % 2 is 0, so OUT = 14 and COUNTER becomes 5.
  OUT = (COUNTER % 2 != 0) ? IN * 3 : IN * 7;
  COUNTER += 1;
}

void USERFUNC2(std::int32_t& IN, std::int32_t& OUT, std::int32_t& INDEX,
               Array<std::int32_t, 1>& STORE) {
  const std::int32_t w = STORE(INDEX);
  // A negative odd w gives w % 2 = -1, which is still taken as odd.
  OUT = (w % 2 != 0) ? IN * 5 : IN * 9;
  STORE(INDEX) = w + 3;
  INDEX += 1;
}

}  // namespace kalvo
