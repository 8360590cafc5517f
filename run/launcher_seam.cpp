#include <cstdint>
#include <string>

#include "run/engine_main.hpp"
// Minimal program entry until the launcher is built.
int kalvo_launcher_main(int, char**) {
  std::int8_t report = 0, connect = 0;
  std::string host;
  std::int32_t port = 0, id = 0;
  kalvo::ENGINE_MAIN(report, connect, host, port, id);
  return 0;
}
