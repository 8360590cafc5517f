#pragma once
// Dimension vector ND, allocated sizes NDAVAIL and the index of each dimension keyword.

namespace kalvo {

}  // namespace kalvo
