#pragma once
// Transmission-line state arrays.

namespace kalvo {

}  // namespace kalvo
