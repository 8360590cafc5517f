#pragma once
// Front-end record codes and the link state the engine keeps about its front end.

namespace kalvo {

}  // namespace kalvo
