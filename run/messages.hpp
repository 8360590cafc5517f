#pragma once
// Message and warning reporters, and the numbered message catalogue.

#include <string_view>

#include "base/fixed_text.hpp"

namespace kalvo {

// Reports one line of a message. ISEV 2 error, 1 warning, other values
// information. MODE 1 a one-line message, 2 or more the first line of a
// message of that many lines, 0 a continuation line, below 0 the last line.
// Connected, the lines of one message leave as one record 14 on the
// front-end link; unconnected, each line goes to the console with its
// severity prefix (and the tags on the first line when ID1 > 0).
void POSTMSG(int ID1, int ID2, int ISEV, int MODE, std::string_view TEXT);
// POSTMSG with severity 1.
void POSTWARN(int ID1, int ID2, int MODE, std::string_view TEXT);

// Writes catalogue message MSGNO on the console. Returns, except after a
// terminating message (the run stops inside through ABORTRUN).
void OUTMSG(int MSGNO, int I1, int I2, int I3, double R1, double R2, std::string_view TEXT);

// A copy of the last data line read (LASTLINE).
FixedText<72> LASTDATALINE();

}  // namespace kalvo
