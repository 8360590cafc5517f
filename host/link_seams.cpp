// Minimal forms of the link routines, replaced as the front-end link is built.
#include "host/link.hpp"

namespace kalvo {

// Each put discards its value, as the header describes for an engine with no front-end connection
// installed.
void FE_PUT_INT(int, std::int32_t) {}
void FE_PUT_BYTE(int, std::uint8_t) {}
void FE_PUT_REAL(int, double) {}
void FE_PUT_CPLX(int, double, double) {}
void FE_PUT_RTEXT(int, double) {}
void FE_PUT_STR(int, std::string_view) {}
// Each get yields zero or blanks, so callers read the same values they would see with no
// connection installed.
void FE_GET_INT(int, std::int32_t& value) { value = 0; }
void FE_GET_REAL(int, double& value) { value = 0.0; }
void FE_GET_CPLX(int, double& re, double& im) { re = im = 0.0; }
// Blanks exactly n characters of out and writes no terminator; n of 0 or less leaves out
// untouched.
void FE_GET_STR(int, int n, char* out) {
  for (int i = 0; i < n; ++i) out[i] = ' ';
}
void FE_SEND(int) {}
Logical FE_RECV(int, std::int8_t) { return LFALSE; }
Logical FE_POLL(int) { return LFALSE; }
// Masking with 31 gives the mod-32 rule; width 0 gives mask 0, so the result is 0. For example,
// value 0xF0 with shift 4 and width 4 gives 0xF.
std::int32_t GET_BITS(std::int32_t value, std::int32_t shift, std::int32_t width) {
  return (value >> (shift & 31)) & static_cast<std::int32_t>((1u << (width & 31)) - 1u);
}
void SLEEP_MS(int) {}

}  // namespace kalvo
