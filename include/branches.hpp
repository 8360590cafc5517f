#pragma once
// Branch arrays of the electrical subsystems and the branch owner records.

namespace kalvo {

}  // namespace kalvo
