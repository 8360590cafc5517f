#pragma once
// Scripts of the test front end: parsing, and the value checks of "expect".
// The script format is described at the top of fakefe.cpp.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {
class Exchange;
}

namespace kalvo::fakefe {

// A script error: the line and what is wrong with it.
class ScriptError : public std::runtime_error {
 public:
  ScriptError(int line, const std::string& what)
      : std::runtime_error("script line " + std::to_string(line) + ": " + what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// One value of a message: to send, or to check.
struct Item {
  enum class Kind { Int, Real, Str, Rest };
  Kind kind = Kind::Int;
  bool any = false;         // "*": any value of the kind
  std::int32_t integer = 0;
  double real = 0.0;
  double tolerance = -1.0;  // "X~T"; negative: the default relative test
  std::string text;
};

struct Command {
  enum class Verb {
    Timeout,
    Log,
    Order,
    Listen,
    Accept,
    Bus,
    CosimEcho,
    CosimFrame,
    Send,
    Expect,
    Recv,
    SkipUntil,
    Shutdown,
    Close,
    ExpectClose,
    Sleep,
    Print,
  };
  Verb verb = Verb::Print;
  int line = 0;
  std::vector<std::string> words;  // the words after the verb (Timeout .. Print)
  std::vector<Item> items;         // Send, Expect, SkipUntil; CosimFrame: channel, time, values
  double number = 0.0;             // Timeout (seconds), Sleep (ms), Listen (port), peer id
  bool bigEndian = false;          // Order
};

// Splits one script line into words: blank-separated, double quotes keep
// blanks, with the escapes \" \\ \n \t \r \0 inside and outside quotes.
std::vector<std::string> SplitWords(std::string_view line, int lineNumber);

// Parses a whole script. Throws ScriptError.
std::vector<Command> ParseScript(std::string_view text);

// Parses the value items of send/expect/skip-until. allowChecks admits "*",
// "~" tolerances and a final "...".
std::vector<Item> ParseItems(const std::vector<std::string>& words, std::size_t first, int line,
                             bool allowChecks);

// Appends the items to the outgoing message of the exchange.
void PutItems(Exchange& exchange, const std::vector<Item>& items);

// Checks the received message of the exchange against the items, reading it
// from its current position. Empty when it matches, otherwise what differs.
// With prefix, values after the items are not looked at.
std::string CheckItems(Exchange& exchange, const std::vector<Item>& items, bool prefix);

// Text of an item, as written in scripts and logs.
std::string ItemText(const Item& item);

}  // namespace kalvo::fakefe
