#pragma once
// The message table: numbered texts with placeholders in six groups
// ("general", "data_errs", "warnings", "multirun", "runinfo", "csmf"), and the
// formatter that prints them on the console (unconnected) or forwards a few
// of them to the front end as record 5 (connected).
//
// Placeholders: "[" starts one ("[[" is a literal "["), running to the next
// "]": an optional argument number 1-9, a type letter I (integer), R (real)
// or S (text), optional width digits (I2: 16-bit integer; R4: 32-bit real;
// Sn: blank-padded text of length n), then an optional printf format for the
// value (defaults "%d", "%g", "%s").
//
// A message of group 2 ("data_errs") with number 0 or 10 and above is fatal:
// (2, 1) is reported first, for numbers 30 to 39 also (2, 2) before and
// (2, 3) after the message, then the run ends by throwing FatalStop with
// status 2000 + number.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace kalvo {

// A catalogue: a null-terminated array of rows, each a null-terminated array
// of texts. Row 0 names the catalogue; in a group row entry 0 is the group's
// name and entry n the text of message n (empty when the number is unused).
using MessageCatalogue = const char* const* const*;

// The engine's own catalogue ("kalvo").
MessageCatalogue KalvoMessageCatalogue();

class MessageTable {
 public:
  explicit MessageTable(MessageCatalogue catalogue);
  ~MessageTable() = default;
  MessageTable(const MessageTable&) = delete;
  MessageTable& operator=(const MessageTable&) = delete;

  // Text of message (group, number); null outside the table.
  const char* Text(int group, int number) const;
  const char* Format(int group, int number) const { return Text(group, number); }
  const char* GroupName(int group) const;
  int GroupCount() const { return rows_; }
  int HighestNumber(int group) const;

 private:
  MessageCatalogue catalogue_;
  std::int32_t rows_ = 0;
  std::unique_ptr<std::int32_t[]> highest_;
};

// One argument of a message: an integer, a real or a text (a NUL-terminated
// text, a blank-padded buffer, a std::string or a FixedText).
class MessageArg {
 public:
  enum class Kind { kInt, kReal, kText };

  template <class T>
  MessageArg(const T& v) {  // NOLINT: implicit on purpose
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_array_v<U>) {
      static_assert(std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>,
                    "text arguments are char arrays");
      kind_ = Kind::kText;
      text_ = std::string_view(v, strnlen(v, std::extent_v<U>));
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
      kind_ = Kind::kText;
      text_ = v != nullptr ? std::string_view(v) : std::string_view();
    } else if constexpr (std::is_same_v<U, bool>) {
      kind_ = Kind::kInt;
      int_ = v ? 1 : 0;
    } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
      kind_ = Kind::kInt;
      int_ = static_cast<std::int64_t>(v);
    } else if constexpr (std::is_floating_point_v<U>) {
      kind_ = Kind::kReal;
      real_ = static_cast<double>(v);
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
      kind_ = Kind::kText;
      text_ = std::string_view(v);
    } else {
      // FixedText and other blank-padded buffers with view().
      kind_ = Kind::kText;
      text_ = v.view();
    }
  }

  Kind kind() const { return kind_; }
  std::int64_t int_value() const { return int_; }
  double real_value() const { return real_; }
  std::string_view text() const { return text_; }

 private:
  Kind kind_ = Kind::kInt;
  std::int64_t int_ = 0;
  double real_ = 0.0;
  std::string_view text_;
};

// The arguments of one report, taken in order by its messages.
struct MessageArgCursor {
  const MessageArg* args = nullptr;
  std::size_t count = 0;
  std::size_t next = 0;
};

// The fatal test, then EmitMessage; text (may be null) replaces the table's.
void ReportMessage(int group, int number, const char* text, MessageArgCursor& cursor);
// Takes the message's arguments from the cursor, then forwards the message
// (connected) or prints it (unconnected).
void EmitMessage(int group, int number, MessageArgCursor& cursor, const char* text);
// True for the codes group * 1000 + number forwarded to the front end.
bool IsForwardedMessage(int group, int number);

// The text with its placeholders filled from args (what PrintMessage writes).
std::string FormatMessageText(std::string_view text, const MessageArg* args, std::size_t count);
// Record 5 of a message onto the outgoing message of ex (not sent).
class Exchange;
void PutMessageRecord(Exchange& ex, int group, int number, std::string_view text,
                      const MessageArg* args, std::size_t count);

namespace detail {
void ReportMessageArgs(int group, int number, const MessageArg* args, std::size_t count);
}

// The report entries: one entry under three names for text, integer or real
// arguments. With number 0 the first argument is the message text itself.
template <class... A>
void MESSAGE_STR(int group, int number, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    detail::ReportMessageArgs(group, number, nullptr, 0);
  } else {
    const MessageArg list[] = {MessageArg(args)...};
    detail::ReportMessageArgs(group, number, list, sizeof...(A));
  }
}
template <class... A>
void MESSAGE_INT(int group, int number, const A&... args) {
  MESSAGE_STR(group, number, args...);
}
template <class... A>
void MESSAGE_REAL(int group, int number, const A&... args) {
  MESSAGE_STR(group, number, args...);
}

}  // namespace kalvo
