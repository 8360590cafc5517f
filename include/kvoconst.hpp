#pragma once
// Engine-wide constants.

namespace kalvo {

}  // namespace kalvo
