// Minimal form of the output-curve value call, replaced as the output-curve
// file writer is built: no output-curve file is ever open, so no value is
// stored.
#include "host/output_files.hpp"

namespace kalvo {

void CURVE_VALUE(const std::int32_t&, const double&, const double&) {}

}  // namespace kalvo
