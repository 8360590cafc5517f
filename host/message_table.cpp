// The message table and its formatter.
#include "host/message_table.hpp"

#include <cstdio>
#include <vector>

#include "base/fatal.hpp"
#include "host/exchange.hpp"
#include "host/link_state.hpp"

namespace kalvo {

// ---------------------------------------------------------------- table

MessageTable::MessageTable(MessageCatalogue catalogue) : catalogue_(catalogue) {
  // A null catalogue, or one without a name row, leaves rows_ at 0 and highest_ null; every lookup
  // then fails its group range check before it reads highest_.
  if (catalogue_ == nullptr || catalogue_[0] == nullptr) return;
  // Rows are counted from index 1 because row 0 names the catalogue; for example, {name, g1, g2,
  // null} gives rows_ = 2.
  std::int32_t rows = 0;
  while (catalogue_[rows + 1] != nullptr) ++rows;
  rows_ = rows;
  // At least one element is allocated, so highest_ is non-null even for a catalogue that has only
  // its name row.
  highest_.reset(new std::int32_t[rows > 0 ? rows : 1]());
  for (std::int32_t r = 1; r <= rows; ++r) {
    std::int32_t n = 0;
    while (catalogue_[r][n] != nullptr) ++n;
    // Entry 0 is the group name, so n entries hold messages 1 to n - 1; a row {name, a, b, null}
    // gives 2.
    highest_[r - 1] = n - 1;
  }
}

const char* MessageTable::Text(int group, int number) const {
  if (group < 1 || group > rows_) return nullptr;
  // Number 0 would return the group name, so message numbers start at 1.
  if (number < 1 || number > highest_[group - 1]) return nullptr;
  return catalogue_[group][number];
}

const char* MessageTable::GroupName(int group) const {
  if (group < 1 || group > rows_) return nullptr;
  return catalogue_[group][0];
}

int MessageTable::HighestNumber(int group) const {
  // -1 marks a group outside the table; a group with only its name gives 0.
  if (group < 1 || group > rows_) return -1;
  return highest_[group - 1];
}

namespace {

// An installed table wins; otherwise a static table over the engine's catalogue is built once, on
// first use.
const MessageTable& ActiveTable() {
  if (const MessageTable* t = GetMessageTable()) return *t;
  static const MessageTable builtin(KalvoMessageCatalogue());
  return builtin;
}

// ---------------------------------------------------------------- placeholders

struct Placeholder {
  bool valid = false;     // closed by "]"
  int argument = 0;       // 1-based argument number used
  char type = 0;          // 'I', 'R', 'S' or another letter
  int width = 0;          // digits after the type letter
  std::string_view body;  // text after "[" (after the digit), at most 31 characters
  std::string_view format;
};

// Walks a text: literal runs go to on_text, placeholders to on_placeholder
// (with their position among the placeholders, from 0). Stops at a "[" that
// has no "]" after it (that placeholder still counts). Returns the number of
// placeholders, which is the number of arguments the text takes.
template <class OnText, class OnPlaceholder>
std::size_t WalkText(std::string_view text, OnText on_text, OnPlaceholder on_placeholder) {
  std::size_t count = 0;
  int previous = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find('[', i);
    if (open == std::string_view::npos) {
      on_text(text.substr(i));
      break;
    }
    on_text(text.substr(i, open - i));
    // "[[" emits one literal "[" and is not a placeholder, so it neither counts nor changes the
    // implicit argument numbering.
    if (open + 1 < text.size() && text[open + 1] == '[') {
      on_text(std::string_view("["));
      i = open + 2;
      continue;
    }
    Placeholder ph;
    std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos) {
      ++count;  // the text ends at this placeholder
      break;
    }
    std::string_view body = text.substr(open + 1, close - open - 1);
    // Only one digit is taken as the argument number; for example, "[2I3]" uses argument 2, type
    // I, width 3.
    if (!body.empty() && body[0] >= '1' && body[0] <= '9') {
      ph.argument = body[0] - '0';
      body.remove_prefix(1);
    } else {
      // Without a digit, numbering follows the previous placeholder, so "[2I][S]" takes arguments
      // 2 and then 3.
      ph.argument = previous + 1;
    }
    previous = ph.argument;
    // The 31-character cut applies after the argument digit has been removed.
    if (body.size() > 31) body = body.substr(0, 31);
    ph.body = body;
    std::size_t k = 0;
    if (k < body.size()) ph.type = body[k++];
    while (k < body.size() && body[k] >= '0' && body[k] <= '9') {
      // Growth stops once width reaches 100000, so long digit runs cannot overflow int; any
      // further digits are skipped.
      if (ph.width < 100000) ph.width = ph.width * 10 + (body[k] - '0');
      ++k;
    }
    ph.format = body.substr(k);
    ph.valid = true;
    on_placeholder(ph, count);
    ++count;
    i = close + 1;
  }
  return count;
}

std::size_t CountPlaceholders(std::string_view text) {
  return WalkText(text, [](std::string_view) {}, [](const Placeholder&, std::size_t) {});
}

// A text argument as the placeholder reads it: with a length, at most that
// many characters up to a NUL, trailing blanks removed when no NUL ended it;
// without, up to the NUL.
std::string_view TextValue(const MessageArg& arg, int length) {
  std::string_view s = arg.text();
  std::size_t nul = s.find('\0');
  if (length <= 0) return nul == std::string_view::npos ? s : s.substr(0, nul);
  // substr clamps length to the view's size. A NUL within length ends the value with its blanks
  // kept; only a full-length cut loses trailing blanks, so "ab  " with length 4 gives "ab".
  std::string_view cut = s.substr(0, static_cast<std::size_t>(length));
  nul = cut.find('\0');
  if (nul != std::string_view::npos) return cut.substr(0, nul);
  while (!cut.empty() && cut.back() == ' ') cut.remove_suffix(1);
  return cut;
}

std::int32_t IntValue(const MessageArg& arg, int width) {
  std::int64_t v = arg.kind() == MessageArg::Kind::kReal ? static_cast<std::int64_t>(arg.real_value())
                                                         : arg.int_value();
  // Width 2 narrows to 16 bits, so 70000 becomes 4464.
  if (width == 2) return static_cast<std::int16_t>(v);
  return static_cast<std::int32_t>(v);
}

double RealValue(const MessageArg& arg, int width) {
  double v = arg.kind() == MessageArg::Kind::kInt ? static_cast<double>(arg.int_value())
                                                   : arg.real_value();
  // Width 4 rounds through float, so the printed value is the 32-bit real.
  if (width == 4) return static_cast<float>(v);
  return v;
}

// Checks a print format: literal text with exactly one conversion that fits
// the type letter ("%%" allowed as a literal). Length modifiers are dropped;
// the value is passed as int, unsigned, double or text to match. Returns
// false for anything else, which then prints with the default format.
bool CheckFormat(std::string_view fmt, char type, std::string& out, char& conv) {
  // The format is rebuilt into out, so only literal text and the one checked conversion reach
  // snprintf.
  out.clear();
  int conversions = 0;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += "%%";
      ++i;
      continue;
    }
    // A second conversion would need a second value, so the whole format is rejected.
    if (++conversions > 1) return false;
    std::string conversion = "%";
    ++i;
    while (i < fmt.size() && std::strchr("-+ #0", fmt[i]) != nullptr) conversion += fmt[i++];
    int digits = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      conversion += fmt[i++];
      // Width and precision take at most three digits each, so "%1000d" falls back to the default.
      if (++digits > 3) return false;
    }
    if (i < fmt.size() && fmt[i] == '.') {
      conversion += fmt[i++];
      digits = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        conversion += fmt[i++];
        if (++digits > 3) return false;
      }
    }
    while (i < fmt.size() && std::strchr("hlLqjzt", fmt[i]) != nullptr) ++i;
    // A trailing "%" with no conversion letter is rejected.
    if (i >= fmt.size()) return false;
    conv = fmt[i];
    const char* allowed = type == 'I' ? "diouxXc" : type == 'R' ? "fFeEgGaA" : "s";
    if (std::strchr(allowed, conv) == nullptr) return false;
    conversion += conv;
    out += conversion;
  }
  // Literal text without a conversion is rejected, because the value would not be printed.
  return conversions == 1;
}

template <class T>
void AppendFormatted(std::string& out, const char* fmt, T value) {
  char small[128];
  // n is the full length needed, so a result longer than the stack buffer is formatted again into
  // exactly n + 1 bytes.
  int n = std::snprintf(small, sizeof small, fmt, value);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), fmt, value);
  out.append(big.data(), static_cast<std::size_t>(n));
}

void AppendArg(std::string& out, const Placeholder& ph, const MessageArg* args, std::size_t count) {
  const std::string body(ph.body);
  // Each error marker quotes the placeholder body, so the output shows which placeholder failed;
  // the placeholder still counted as one argument when EmitMessage took arguments.
  if (ph.type != 'I' && ph.type != 'R' && ph.type != 'S') {
    AppendFormatted(out, "<Format code not support '%s'>", body.c_str());
    return;
  }
  // An argument number beyond the arguments taken for this message prints a marker, as "[3I]" does
  // with two arguments.
  if (ph.argument < 1 || static_cast<std::size_t>(ph.argument) > count) {
    AppendFormatted(out, "<Invalid arg for '%s'>", body.c_str());
    return;
  }
  const MessageArg& arg = args[ph.argument - 1];
  const bool text_arg = arg.kind() == MessageArg::Kind::kText;
  if ((ph.type == 'S') != text_arg) {
    AppendFormatted(out, "<Invalid arg for '%s'>", body.c_str());
    return;
  }
  std::string fmt;
  char conv = 0;
  if (!CheckFormat(ph.format, ph.type, fmt, conv)) {
    // conv is set to the default's letter so that the signed or unsigned choice below still
    // applies.
    fmt = ph.type == 'I' ? "%d" : ph.type == 'R' ? "%g" : "%s";
    conv = fmt[1];
  }
  if (ph.type == 'I') {
    const std::int32_t v = IntValue(arg, ph.width);
    // o, u, x and X take unsigned, so the value is passed as unsigned; -1 with "%x" prints
    // ffffffff.
    if (std::strchr("ouxX", conv) != nullptr) {
      AppendFormatted(out, fmt.c_str(), static_cast<unsigned>(v));
    } else {
      AppendFormatted(out, fmt.c_str(), static_cast<int>(v));
    }
  } else if (ph.type == 'R') {
    AppendFormatted(out, fmt.c_str(), RealValue(arg, ph.width));
  } else {
    // Copied into a std::string because %s needs a terminator and the view may have none.
    const std::string s(TextValue(arg, ph.width));
    AppendFormatted(out, fmt.c_str(), s.c_str());
  }
}

void PrintMessage(std::string_view text, const MessageArg* args, std::size_t count) {
  const std::string out = FormatMessageText(text, args, count);
  std::fwrite(out.data(), 1, out.size(), stdout);
}

void ForwardMessage(int group, int number, std::string_view text, const MessageArg* args,
                    std::size_t count) {
  // Only the listed codes reach the front end; other messages are dropped while connected.
  if (!IsForwardedMessage(group, number)) return;
  Exchange* fe = GetFrontEnd();
  if (fe == nullptr) return;
  PutMessageRecord(*fe, group, number, text, args, count);
  // Each forwarded message goes out as its own message as soon as its record is written.
  fe->Send();
}

}  // namespace

std::string FormatMessageText(std::string_view text, const MessageArg* args, std::size_t count) {
  std::string out;
  WalkText(
      text, [&](std::string_view s) { out.append(s); },
      [&](const Placeholder& ph, std::size_t) { AppendArg(out, ph, args, count); });
  return out;
}

void PutMessageRecord(Exchange& ex, int group, int number, std::string_view text,
                      const MessageArg* args, std::size_t count) {
  // The record is integer 5, group and number, then one value for each placeholder in text order,
  // up to count values.
  ex.PutInt(5).PutInt(group).PutInt(number);
  WalkText(
      text, [](std::string_view) {},
      [&](const Placeholder& ph, std::size_t index) {
        // Here the placeholder's position picks the argument, not its number as in the printed
        // form: "[2I][1I]" sends arguments 1 and then 2.
        if (index >= count) return;  // sending stops after the last argument
        const MessageArg& arg = args[index];
        const bool text_arg = arg.kind() == MessageArg::Kind::kText;
        switch (ph.type) {
          case 'I':
            // A mismatched argument sends zero or an empty string, so the record keeps one value
            // for each placeholder.
            ex.PutInt(text_arg ? 0 : IntValue(arg, ph.width));
            break;
          case 'R':
            ex.PutDouble(text_arg ? 0.0 : RealValue(arg, ph.width));
            break;
          case 'S': {
            std::string_view s = text_arg ? TextValue(arg, ph.width) : std::string_view();
            ex.PutString(s.substr(0, kExchangeStringBuffer - 1));
            break;
          }
          default:
            break;  // another type letter sends nothing
        }
      });
}

bool IsForwardedMessage(int group, int number) {
  const long code = static_cast<long>(group) * 1000 + number;
  return code == 1002 || (code >= 5040 && code <= 5043) || code == 5070 ||
         (code >= 5080 && code <= 5087);
}

void EmitMessage(int group, int number, MessageArgCursor& cursor, const char* text) {
  const MessageTable& table = ActiveTable();
  const char* t = text != nullptr ? text : table.Text(group, number);
  const bool connected = FrontEndConnected();
  if (t == nullptr) {
    // A missing message is announced only when unconnected; when connected it is skipped and takes
    // no arguments.
    if (!connected) std::printf(" Message %d of group %d is not in the message table\n", number, group);
    return;
  }
  // Arguments are taken even when the message is forwarded, so later messages of the same report
  // read the right ones. With 3 arguments and two texts of 2 placeholders each, the second text
  // gets only 1.
  const std::size_t wanted = CountPlaceholders(t);
  const std::size_t left = cursor.count - cursor.next;
  const std::size_t taken = wanted < left ? wanted : left;
  const MessageArg* args = cursor.args != nullptr ? cursor.args + cursor.next : nullptr;
  cursor.next += taken;
  if (connected) {
    ForwardMessage(group, number, t, args, taken);
    return;
  }
  // An empty entry prints the group name instead of a text; when connected it was already passed
  // to ForwardMessage above.
  if (*t == '\0') {
    // A number without its own text: say which message it was.
    const char* name = table.GroupName(group);
    std::printf(" *** Message %d of group \"%s\" ***\n", number, name != nullptr ? name : "?");
    return;
  }
  PrintMessage(t, args, taken);
}

void ReportMessage(int group, int number, const char* text, MessageArgCursor& cursor) {
  // Not fatal: any group other than 2, or group 2 with numbers 1 to 9.
  if (group != 2 || (number != 0 && number < 10)) {
    EmitMessage(group, number, cursor, text);
    return;
  }
  const bool hints = number >= 30 && number <= 39;
  // The fatal sequence shares one cursor, so the header messages take arguments for their
  // placeholders before the main message does.
  EmitMessage(2, 1, cursor, nullptr);
  if (hints) EmitMessage(2, 2, cursor, nullptr);
  EmitMessage(2, number, cursor, text);
  if (hints) EmitMessage(2, 3, cursor, nullptr);
  // Flushed so the printed report is complete before the throw unwinds the run.
  std::fflush(stdout);
  // For example, message 35 stops with status 2035.
  throw FatalStop(2000 + number);
}

namespace detail {
void ReportMessageArgs(int group, int number, const MessageArg* args, std::size_t count) {
  MessageArgCursor cursor{args, count, 0};
  std::string own;
  const char* text = nullptr;
  // With number 0 the first argument is skipped by the cursor and used as the text if it is text;
  // otherwise the text is empty, which prints the group-name line.
  if (number == 0) {
    if (count > 0 && args[0].kind() == MessageArg::Kind::kText) own = std::string(TextValue(args[0], 0));
    text = own.c_str();
    if (count > 0) cursor.next = 1;
  }
  ReportMessage(group, number, text, cursor);
}
}  // namespace detail

}  // namespace kalvo
