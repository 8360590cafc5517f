#pragma once
// Run configuration given by the launcher and the front end: connection, output type and paths.

namespace kalvo {

}  // namespace kalvo
