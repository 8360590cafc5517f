#pragma once
// Message and warning reporters, and the numbered message catalogue.

#include <string_view>

namespace kalvo {

void POSTMSG(int ID1, int ID2, int ISEV, int MODE, std::string_view TEXT);
// Returns, except after a terminating message (the run stops inside).
void OUTMSG(int MSGNO, int I1, int I2, int I3, double R1, double R2, std::string_view TEXT);

}  // namespace kalvo
