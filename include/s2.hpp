#pragma once
// Node, subsystem and network-solution arrays of the electrical subsystems.

namespace kalvo {

}  // namespace kalvo
