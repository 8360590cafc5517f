// Minimal forms of the output writers that the engine main program calls,
// replaced as the front-end link is built.
#include "host/outputs.hpp"

namespace kalvo {

void OUTPUTFILE(std::int32_t) {}
void CURVE_RECORD(std::int32_t) {}

}  // namespace kalvo
