// Scripts of the test front end: words, commands, values and their checks.
#include "tools/fakefe/script.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/exchange.hpp"

namespace kalvo::fakefe {

namespace {

// Blanks that separate words. '\r' counts as one, so a script with CRLF line ends loses the
// trailing '\r' like any other blank; '\n' never reaches here because ParseScript has already cut
// the text into lines.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

char Escaped(char c) {
  switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case '0': return '\0';
    default: return c;
  }
}

// Base 0 lets strtoll take decimal, 0x hexadecimal and also a leading-0 octal form ("010" is 8).
// errno is cleared first so that an ERANGE left by an earlier call is not mistaken for an overflow
// of this word.
std::int32_t ParseInt(const std::string& word, int line) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(word.c_str(), &end, 0);
  if (word.empty() || end == word.c_str() || *end != '\0' || errno == ERANGE) {
    throw ScriptError(line, "bad integer '" + word + "'");
  }
  // 0x80000000 and the like are accepted as their 32-bit pattern.
  if (value < -2147483648LL || value > 4294967295LL) {
    throw ScriptError(line, "integer out of 32-bit range '" + word + "'");
  }
  // Values from 2147483648 to 4294967295 wrap through uint32: 0xffffffff becomes -1 and 0x80000000
  // becomes -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// strtod also takes "nan", "inf" and hexadecimal reals. Trailing characters make the word bad, so
// "1.5x" is rejected rather than read as 1.5.
double ParseReal(const std::string& word, int line) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  if (word.empty() || end == word.c_str() || *end != '\0' || errno == ERANGE) {
    throw ScriptError(line, "bad real '" + word + "'");
  }
  return value;
}

// Writes text back in script form, with the same escapes that SplitWords reads, so a reported
// string can be pasted into a script unchanged.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string RealText(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

}  // namespace

// A '#' starts a comment only where a word would start, so "a#b" is one word. A quoted word ends
// at its closing quote even when no blank follows, so "ab"cd yields the words ab and cd. "" yields
// an empty word.
std::vector<std::string> SplitWords(std::string_view line, int lineNumber) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && Blank(line[i])) ++i;
    if (i >= line.size()) break;
    if (line[i] == '#' ) break;  // the rest is a comment
    std::string word;
    bool quoted = false;
    bool closed = false;
    if (line[i] == '"') {
      quoted = true;
      ++i;
    }
    while (i < line.size()) {
      const char c = line[i];
      // A backslash at the very end of the line has nothing to escape and is kept as a plain
      // character.
      if (c == '\\' && i + 1 < line.size()) {
        word += Escaped(line[i + 1]);
        i += 2;
        continue;
      }
      if (quoted && c == '"') {
        closed = true;
        ++i;
        break;
      }
      if (!quoted && Blank(c)) break;
      word += c;
      ++i;
    }
    if (quoted && !closed) throw ScriptError(lineNumber, "unterminated quotes");
    words.push_back(std::move(word));
  }
  return words;
}

// Reads type/value pairs from words[first] onward. allowChecks is true only for expect and
// skip-until; without it, "*", "~" and "..." are script errors. A Rest item, when present, is
// always the last item.
std::vector<Item> ParseItems(const std::vector<std::string>& words, std::size_t first, int line,
                             bool allowChecks) {
  std::vector<Item> items;
  for (std::size_t i = first; i < words.size(); ++i) {
    const std::string& type = words[i];
    Item item;
    if (type == "...") {
      if (!allowChecks || i + 1 != words.size()) {
        throw ScriptError(line, "\"...\" only as the last word of expect or skip-until");
      }
      item.kind = Item::Kind::Rest;
      items.push_back(item);
      break;
    }
    if (type == "int") {
      item.kind = Item::Kind::Int;
    } else if (type == "real") {
      item.kind = Item::Kind::Real;
    } else if (type == "str") {
      item.kind = Item::Kind::Str;
    } else {
      throw ScriptError(line, "expected int, real, str or ..., found '" + type + "'");
    }
    if (i + 1 >= words.size()) throw ScriptError(line, "'" + type + "' without its value");
    const std::string& value = words[++i];
    // Only int and real turn "*" into a wildcard here; str handles it below.
    if (value == "*" && item.kind != Item::Kind::Str) {
      if (!allowChecks) throw ScriptError(line, "'*' only in expect and skip-until");
      item.any = true;
    } else if (item.kind == Item::Kind::Int) {
      item.integer = ParseInt(value, line);
    } else if (item.kind == Item::Kind::Real) {
      // "real 1.5~0.01" matches any value from 1.49 to 1.51. The test !(tolerance >= 0) also
      // rejects a NaN tolerance. CheckItems applies a tolerance only when it is >= 0, which this
      // rule keeps true for every tolerance given.
      const std::size_t tilde = value.find('~');
      if (tilde != std::string::npos) {
        if (!allowChecks) throw ScriptError(line, "'~' only in expect and skip-until");
        item.real = ParseReal(value.substr(0, tilde), line);
        item.tolerance = ParseReal(value.substr(tilde + 1), line);
        if (!(item.tolerance >= 0.0)) throw ScriptError(line, "negative tolerance");
      } else {
        item.real = ParseReal(value, line);
      }
    } else {
      // A quoted "*" is the text *; an unquoted one cannot be told apart
      // after splitting, so "str *" always means any text.
      if (value == "*" && allowChecks) item.any = true;
      item.text = value;
      // Texts longer than 511 characters and texts holding a NUL are refused here, at parse time.
      if (item.text.size() > 511) throw ScriptError(line, "text longer than 511 characters");
      if (item.text.find('\0') != std::string::npos) {
        throw ScriptError(line, "text holding a NUL character");
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Every line is counted, blank ones included, so the numbers in errors match the file. words[0] is
// the verb and command.words keeps the rest; the optional port file of listen and bus stays there
// as words[1], where Runner::PortFile finds it.
std::vector<Command> ParseScript(std::string_view text) {
  std::vector<Command> commands;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // When the last line has no '\n', the whole rest is taken. A text ending in '\n' does not
    // produce an extra empty line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    const std::vector<std::string> words = SplitWords(line, lineNumber);
    if (words.empty()) continue;
    Command command;
    command.line = lineNumber;
    command.words.assign(words.begin() + 1, words.end());
    const std::string& verb = words[0];
    const std::size_t n = command.words.size();
    // Checks the count of words after the verb. For example, "listen 0 a b" has 3 words and fails
    // with "'listen' takes 1 to 2 words".
    auto want = [&](std::size_t lo, std::size_t hi) {
      if (n < lo || n > hi) {
        throw ScriptError(lineNumber, "'" + verb + "' takes " +
                                          (lo == hi ? std::to_string(lo)
                                                    : std::to_string(lo) + " to " +
                                                          std::to_string(hi)) +
                                          " words");
      }
    };
    if (verb == "timeout") {
      want(1, 1);
      command.verb = Command::Verb::Timeout;
      command.number = ParseReal(command.words[0], lineNumber);
      // !(number > 0) also rejects zero and NaN.
      if (!(command.number > 0.0) || command.number > 3600.0) {
        throw ScriptError(lineNumber, "timeout outside 0 to 3600 seconds");
      }
    } else if (verb == "log") {
      want(1, 1);
      command.verb = Command::Verb::Log;
    } else if (verb == "order") {
      want(1, 1);
      command.verb = Command::Verb::Order;
      if (command.words[0] == "big") {
        command.bigEndian = true;
      } else if (command.words[0] != "little") {
        throw ScriptError(lineNumber, "order is little or big");
      }
    } else if (verb == "listen") {
      want(1, 2);
      command.verb = Command::Verb::Listen;
      const std::int32_t port = ParseInt(command.words[0], lineNumber);
      if (port < 0 || port > 65535) throw ScriptError(lineNumber, "port outside 0 to 65535");
      command.number = port;
    } else if (verb == "accept") {
      want(0, 0);
      command.verb = Command::Verb::Accept;
    } else if (verb == "bus") {
      want(1, 2);
      command.verb = Command::Verb::Bus;
      const std::int32_t port = ParseInt(command.words[0], lineNumber);
      if (port < 0 || port > 65535) throw ScriptError(lineNumber, "port outside 0 to 65535");
      command.number = port;
    } else if (verb == "cosim-echo") {
      want(1, 1);
      command.verb = Command::Verb::CosimEcho;
      const std::int32_t id = ParseInt(command.words[0], lineNumber);
      if (id < 0 || id > 65535) throw ScriptError(lineNumber, "peer id outside 0 to 65535");
      command.number = id;
    } else if (verb == "cosim-frame") {
      // The command needs at least a peer id, a channel id and a time. items[0] holds only the
      // channel in its integer field, so 0xffffffff passes as its 32-bit pattern; its kind is
      // never read.
      if (n < 3) throw ScriptError(lineNumber, "'cosim-frame' takes a peer id, a channel id, a time and values");
      command.verb = Command::Verb::CosimFrame;
      const std::int32_t id = ParseInt(command.words[0], lineNumber);
      if (id < 0 || id > 65535) throw ScriptError(lineNumber, "peer id outside 0 to 65535");
      command.number = id;
      Item channel;
      channel.integer = ParseInt(command.words[1], lineNumber);
      command.items.push_back(channel);
      // The time and the values as written: "nan" and "inf" are taken too.
      for (std::size_t k = 2; k < n; ++k) {
        Item value;
        value.kind = Item::Kind::Real;
        value.real = ParseReal(command.words[k], lineNumber);
        command.items.push_back(value);
      }
    } else if (verb == "send") {
      // send has no count check: a bare "send" gives an empty message, and a bare "expect"
      // requires an empty one.
      command.verb = Command::Verb::Send;
      command.items = ParseItems(words, 1, lineNumber, false);
    } else if (verb == "expect") {
      command.verb = Command::Verb::Expect;
      command.items = ParseItems(words, 1, lineNumber, true);
    } else if (verb == "skip-until") {
      command.verb = Command::Verb::SkipUntil;
      command.items = ParseItems(words, 1, lineNumber, true);
      if (command.items.empty()) throw ScriptError(lineNumber, "skip-until needs values");
    } else if (verb == "recv") {
      want(0, 0);
      command.verb = Command::Verb::Recv;
    } else if (verb == "shutdown") {
      want(0, 0);
      command.verb = Command::Verb::Shutdown;
    } else if (verb == "close") {
      want(0, 0);
      command.verb = Command::Verb::Close;
    } else if (verb == "expect-close") {
      want(0, 0);
      command.verb = Command::Verb::ExpectClose;
    } else if (verb == "sleep") {
      want(1, 1);
      command.verb = Command::Verb::Sleep;
      command.number = ParseReal(command.words[0], lineNumber);
      // Zero is allowed; negative values and NaN are rejected.
      if (!(command.number >= 0.0) || command.number > 3600000.0) {
        throw ScriptError(lineNumber, "sleep outside 0 to 3600000 ms");
      }
    } else if (verb == "print") {
      // Takes any number of words, none included; Runner joins them with single blanks.
      command.verb = Command::Verb::Print;
    } else {
      throw ScriptError(lineNumber, "unknown command '" + verb + "'");
    }
    commands.push_back(std::move(command));
  }
  return commands;
}

// Puts the values in script order. Rest adds nothing, and any-flags cannot occur here because send
// parses without checks.
void PutItems(Exchange& exchange, const std::vector<Item>& items) {
  for (const Item& item : items) {
    switch (item.kind) {
      case Item::Kind::Int: exchange.PutInt(item.integer); break;
      case Item::Kind::Real: exchange.PutDouble(item.real); break;
      case Item::Kind::Str: exchange.PutString(std::string_view(item.text)); break;
      case Item::Kind::Rest: break;
    }
  }
}

// Renders an item in script form for failure reports. A tolerance is shown only when it is >= 0,
// which matches how CheckItems uses it.
std::string ItemText(const Item& item) {
  // Appended piece by piece (g++ 12 warns wrongly on literal + string here).
  std::string out;
  switch (item.kind) {
    case Item::Kind::Int:
      out.append("int ");
      out.append(item.any ? std::string("*") : std::to_string(item.integer));
      break;
    case Item::Kind::Real:
      out.append("real ");
      out.append(item.any ? std::string("*") : RealText(item.real));
      if (!item.any && item.tolerance >= 0.0) out.append("~").append(RealText(item.tolerance));
      break;
    case Item::Kind::Str:
      out.append("str ");
      out.append(item.any ? std::string("*") : Quoted(item.text));
      break;
    case Item::Kind::Rest: out.append("..."); break;
  }
  return out;
}

// Consumes values from the current read position in item order. It returns "" on a match, or the
// first mismatch as "value N (item): reason". prefix is true for skip-until, so bytes after the
// last item are allowed there.
std::string CheckItems(Exchange& exchange, const std::vector<Item>& items, bool prefix) {
  int position = 0;
  for (const Item& item : items) {
    ++position;
    const std::string where = "value " + std::to_string(position) + " (" + ItemText(item) + "): ";
    switch (item.kind) {
      // Rest returns at once, skipping the trailing-bytes check below.
      case Item::Kind::Rest: return "";
      case Item::Kind::Int: {
        // The length is checked before each Get, so a short message is reported as "the message
        // ended" rather than read past its end.
        if (exchange.Remaining() < 4) return where + "the message ended";
        std::int32_t got = 0;
        exchange.GetInt(got);
        if (!item.any && got != item.integer) return where + "got int " + std::to_string(got);
        break;
      }
      case Item::Kind::Real: {
        if (exchange.Remaining() < 8) return where + "the message ended";
        double got = 0.0;
        exchange.GetDouble(got);
        if (item.any) break;
        const double difference = std::fabs(got - item.real);
        // Without a tolerance, the match is relative. Expecting 1.0 and getting 1.0000000000001
        // gives a difference of 1e-13 <= 1e-12 and passes. An expected 0 matches only 0 or -0,
        // since |got| <= 1e-12*|got| fails for any other value. got == real is what lets inf match
        // inf, because inf - inf is NaN. NaN never matches NaN.
        const bool same = item.tolerance >= 0.0
                              ? difference <= item.tolerance
                              : (got == item.real ||
                                 difference <= 1e-12 * std::max(std::fabs(got), std::fabs(item.real)));
        if (!same) return where + "got real " + RealText(got);
        break;
      }
      case Item::Kind::Str: {
        const std::int32_t remaining = exchange.Remaining();
        // Even an empty text takes at least one byte, so zero remaining bytes means the message
        // ended.
        if (remaining < 1) return where + "the message ended";
        std::string got;
        exchange.GetString(got);
        if (!item.any && got != item.text) return where + "got str " + Quoted(got);
        break;
      }
    }
  }
  // For example, "expect int 1" against a message holding 1 and then a real fails with "the
  // message holds 8 more bytes after value 1".
  if (!prefix && exchange.Remaining() > 0) {
    return "the message holds " + std::to_string(exchange.Remaining()) +
           " more bytes after value " + std::to_string(position);
  }
  return "";
}

}  // namespace kalvo::fakefe
