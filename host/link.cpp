// Link routines over the front-end connection, and small services.
#include "host/link.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/exchange.hpp"
#include "host/link_state.hpp"
#include "run/fatal_stop.hpp"

namespace kalvo {
namespace {

// Only index 0 has a link, the front-end connection. Any other index gives null, so the routines
// below then do nothing, and the GET routines leave their zeroed defaults.
Exchange* Link(int index) { return index == 0 ? GetFrontEnd() : nullptr; }

// Flushes the message so it is out before ABORTRUN, which does not return.
[[noreturn]] void LinkLost(const char* routine) {
  std::printf(" The connection to the front end is closed: the run cannot go on.\n");
  std::fflush(stdout);
  ABORTRUN(routine, 0);
}

}  // namespace

void FE_PUT_INT(int index, std::int32_t value) {
  if (Exchange* ex = Link(index)) ex->PutInt(value);
}

void FE_PUT_BYTE(int index, std::uint8_t value) {
  if (Exchange* ex = Link(index)) ex->PutInt(static_cast<std::int32_t>(value));
}

void FE_PUT_REAL(int index, double value) {
  if (Exchange* ex = Link(index)) ex->PutDouble(value);
}

void FE_PUT_CPLX(int index, double re, double im) {
  if (Exchange* ex = Link(index)) ex->PutDouble(re).PutDouble(im);
}

void FE_PUT_RTEXT(int index, double value) {
  if (Exchange* ex = Link(index)) {
    char text[64];
    // "%.4g" keeps four significant digits, so 3.14159 is sent as "3.142" and 123456.0 as
    // "1.235e+05".
    std::snprintf(text, sizeof text, "%.4g", value);
    ex->PutString(text);
  }
}

void FE_PUT_STR(int index, std::string_view text) {
  if (Exchange* ex = Link(index)) {
    // The text ends at its first NUL or at its end, and is cut to at most kExchangeStringBuffer -
    // 1 characters.
    std::size_t n = text.find('\0');
    if (n == std::string_view::npos) n = text.size();
    if (n > kExchangeStringBuffer - 1) n = kExchangeStringBuffer - 1;
    ex->PutString(text.substr(0, n));
  }
}

void FE_GET_INT(int index, std::int32_t& value) {
  value = 0;
  if (Exchange* ex = Link(index)) ex->GetInt(value);
}

void FE_GET_REAL(int index, double& value) {
  value = 0.0;
  if (Exchange* ex = Link(index)) ex->GetDouble(value);
}

void FE_GET_CPLX(int index, double& re, double& im) {
  re = im = 0.0;
  if (Exchange* ex = Link(index)) ex->GetDouble(re).GetDouble(im);
}

void FE_GET_STR(int index, int n, char* out) {
  // Without a link the buffer stays empty, so out becomes n blanks.
  char buffer[kExchangeStringBuffer];
  buffer[0] = '\0';
  if (Exchange* ex = Link(index)) ex->GetString(buffer, sizeof buffer);
  ToPaddedText(out, buffer, n);
}

void FE_SEND(int index) {
  if (Exchange* ex = Link(index)) ex->Send();
}

// Only the low bit of block chooses a blocking receive. A failed receive on a closed link stops
// the run instead of returning false.
Logical FE_RECV(int index, std::int8_t block) {
  Exchange* ex = Link(index);
  if (ex == nullptr) return LFALSE;
  if (ex->Receive((block & 1) != 0)) return LTRUE;
  if (ex->IsClosed()) LinkLost("FE_RECV     ");
  return LFALSE;
}

Logical FE_POLL(int index) {
  Exchange* ex = Link(index);
  if (ex == nullptr) return LFALSE;
  // A closed link stops the run before any poll.
  if (ex->IsClosed()) LinkLost("FE_POLL     ");
  return Logical(ex->Poll());
}

std::int32_t GET_BITS(std::int32_t value, std::int32_t shift, std::int32_t width) {
  // Width and shift are taken modulo 32, so a width of 0 or 32 gives mask 0 and result 0.
  // GET_BITS(0xB4, 2, 3) gives 0xB4 >> 2 = 45, and 45 & 7 = 5.
  const auto mask = static_cast<std::int32_t>((1u << (static_cast<std::uint32_t>(width) & 31u)) - 1u);
  return (value >> (static_cast<std::uint32_t>(shift) & 31u)) & mask;
}

// Copies at most 15 characters of the host name, with no NUL or padding. out is unchanged when
// gethostname fails.
void GET_HOSTNAME(char* out) {
  char name[256];
  if (gethostname(name, sizeof name) != 0) return;
  name[sizeof name - 1] = '\0';
  const std::size_t n = strnlen(name, 15);
  std::memcpy(out, name, n);
}

void SLEEP_MS(int milliseconds) {
  if (milliseconds <= 0) {
    std::this_thread::yield();
    return;
  }
  // sleep_for resumes after signals until the whole time has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// With length < 1 source is read as a NUL-ended text. Trailing blanks are dropped only when no NUL
// lies in the first length characters: "ab  " at length 4 gives "ab", but "ab \0" keeps "ab ".
std::string FromPaddedText(const char* source, int length) {
  if (source == nullptr) return {};
  if (length < 1) return std::string(source);
  const std::size_t n = strnlen(source, static_cast<std::size_t>(length));
  std::size_t end = n;
  if (n == static_cast<std::size_t>(length)) {
    while (end > 0 && source[end - 1] == ' ') --end;
  }
  return std::string(source, end);
}

void FromPaddedText(char* destination, std::size_t destination_size, const char* source,
                    int length) {
  // The result is cut to destination_size - 1 characters and always NUL-ended.
  if (destination_size == 0) return;
  const std::string s = FromPaddedText(source, length);
  const std::size_t n = s.size() < destination_size - 1 ? s.size() : destination_size - 1;
  std::memcpy(destination, s.data(), n);
  destination[n] = '\0';
}

// With length >= 1, exactly length characters are written, source then blanks, with no NUL: "ab"
// at length 4 gives "ab  ".
void ToPaddedText(char* destination, const char* source, int length) {
  if (length < 1) {
    std::strcpy(destination, source != nullptr ? source : "");
    return;
  }
  const std::size_t len = static_cast<std::size_t>(length);
  const std::size_t n = source != nullptr ? strnlen(source, len) : 0;
  if (n > 0) std::memcpy(destination, source, n);
  std::memset(destination + n, ' ', len - n);
}

}  // namespace kalvo
