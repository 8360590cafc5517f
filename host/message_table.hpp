#pragma once
// Messages of the front end's message table, raised by group and number.

#include <cstdint>
#include <string_view>

namespace kalvo {

// Message NUMBER of GROUP with a text argument (number 0 takes the message
// text itself). A message of group 2 with number 0 or 10 and more is fatal:
// it ends in the launcher with status 2000 + NUMBER.
void MESSAGE_STR(std::int32_t GROUP, std::int32_t NUMBER, std::string_view TEXT);
// Message NUMBER of GROUP with up to four integer arguments.
void MESSAGE_INT(std::int32_t GROUP, std::int32_t NUMBER, std::int32_t A1, std::int32_t A2,
                 std::int32_t A3, std::int32_t A4);

}  // namespace kalvo
