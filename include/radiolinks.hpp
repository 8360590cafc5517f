#pragma once
// Radio-link values and tables.

namespace kalvo {

}  // namespace kalvo
