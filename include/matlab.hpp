#pragma once
// Co-simulation channel declarations shared with generated case code.

namespace kalvo {

}  // namespace kalvo
