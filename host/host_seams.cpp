// Minimal forms of the output writers that the engine main program and the
// run-time commands call, replaced as the front-end link is built.
#include "host/outputs.hpp"

namespace kalvo {

void OUTPUTFILE(std::int32_t) {}
void CURVE_RECORD(std::int32_t) {}
void CURVE_MAP(std::string_view) {}
void CURVE_PARAM(std::int32_t, std::int32_t, double, double, std::string_view) {}

}  // namespace kalvo
