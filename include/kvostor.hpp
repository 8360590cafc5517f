#pragma once
// Transformer arrays, transformer saturation arrays and run-time meter tables.

namespace kalvo {

}  // namespace kalvo
