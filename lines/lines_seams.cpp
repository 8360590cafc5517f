// Minimal form of the line-constants file naming, replaced as it is built.
#include "lines/line_files.hpp"

namespace kalvo {

void TLSUFX_RESET() {}

}  // namespace kalvo
