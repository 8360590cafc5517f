#pragma once
// Names of the case, map, data, output and snapshot files.

namespace kalvo {

}  // namespace kalvo
