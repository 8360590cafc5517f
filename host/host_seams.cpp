// Minimal forms of the output writers and the message table that the engine
// main program and the fatal stop use, replaced as the front-end link is
// built.
#include "base/fatal.hpp"
#include "host/message_table.hpp"
#include "host/outputs.hpp"

namespace kalvo {

void OUTPUTFILE(std::int32_t) {}
void CURVE_RECORD(std::int32_t) {}

namespace {
void fatal_jump(std::int32_t group, std::int32_t number) {
  if (group == 2 && (number == 0 || number >= 10)) throw FatalStop(2000 + number);
}
}  // namespace

void MESSAGE_STR(std::int32_t GROUP, std::int32_t NUMBER, std::string_view) {
  fatal_jump(GROUP, NUMBER);
}
void MESSAGE_INT(std::int32_t GROUP, std::int32_t NUMBER, std::int32_t, std::int32_t,
                 std::int32_t, std::int32_t) {
  fatal_jump(GROUP, NUMBER);
}

}  // namespace kalvo
