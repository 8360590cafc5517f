// The test front end's scripts: words, commands and their errors, and the
// value checks of "expect" on messages in both byte orders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/exchange.hpp"
#include "tools/fakefe/script.hpp"

namespace kalvo::fakefe {
namespace {

// An exchange whose received message is what was put into it.
class LoopExchange : public Exchange {
 public:
  // swap_ is inherited from Exchange and left as given here; ValueChecks runs with false and true
  // and, with true, expects the int 7 to arrive as the bytes 0 0 0 7.
  explicit LoopExchange(bool swap) { swap_ = swap; }
  void SendHandshake() override {}
  void ExpectHandshake() override {}
  // Loops the message back: the bytes written so far (send_'s position) are copied to the start of
  // recv_, recv_end_ marks their end, and send_ is rewound so the next PutItems starts a new
  // message.
  void Send() override {
    const std::int32_t n = send_.position();
    recv_.set_position(0);
    // Room for n bytes must exist in recv_ before the memcpy writes them.
    recv_.Reserve(n);
    std::memcpy(recv_.data(), send_.data(), static_cast<std::size_t>(n));
    recv_end_ = n;
    send_.set_position(0);
  }
  // Send has already put the whole message into recv_, so receiving, polling and counting waiting
  // bytes have nothing to do.
  bool Receive(bool) override { return true; }
  std::int32_t BytesAvailable() override { return 0; }
  bool Poll() override { return false; }
  // Exposes the received bytes so the test can check their layout directly.
  const char* Bytes() const { return recv_.data(); }
};

// Words are split on spaces and tabs; quotes group words and may be empty; backslashes escape
// quotes, newlines and spaces; an unquoted '#' ends the line; a trailing CR is dropped.
TEST(FakefeScript, Words) {
  struct Row {
    const char* line;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"send int 1  real\t2.5", {"send", "int", "1", "real", "2.5"}},
      {"  str \"two words\" x", {"str", "two words", "x"}},
      {"str \"say \\\"hi\\\"\\n\" a\\ b", {"str", "say \"hi\"\n", "a b"}},
      {"str \"\"", {"str", ""}},
      {"# a comment", {}},
      {"recv # the rest is a comment", {"recv"}},
      {"str \"#not a comment\"", {"str", "#not a comment"}},
      {"send\r", {"send"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(SplitWords(row.line, 1), row.words);
  }
  // A quote left open is an error rather than a word running to the end of the line.
  EXPECT_THROW(SplitWords("str \"open", 3), ScriptError);
}

TEST(FakefeScript, CommandsAndErrors) {
  const std::vector<Command> script = ParseScript(
      "timeout 2.5\nlog out.log\norder big\nlisten 0 port.txt\naccept\n\n"
      "send int 0x10 real -1e-3 str abc\nexpect int * real 1~0.1 str * ...\nrecv\n"
      "skip-until int -999\nshutdown\nclose\nexpect-close\nsleep 20\nprint done here\n"
      "bus 0\n");
  // Sixteen lines give 15 commands, because the blank sixth line yields none.
  ASSERT_EQ(script.size(), 15u);
  EXPECT_EQ(script[0].verb, Command::Verb::Timeout);
  EXPECT_DOUBLE_EQ(script[0].number, 2.5);
  EXPECT_TRUE(script[2].bigEndian);
  EXPECT_EQ(script[3].verb, Command::Verb::Listen);
  EXPECT_EQ(script[3].words, (std::vector<std::string>{"0", "port.txt"}));
  EXPECT_EQ(script[5].line, 7);  // blank lines count
  ASSERT_EQ(script[5].items.size(), 3u);
  // Hex integers are accepted, so 0x10 becomes 16.
  EXPECT_EQ(script[5].items[0].integer, 16);
  EXPECT_EQ(script[5].items[1].real, -1e-3);
  EXPECT_EQ(script[5].items[2].text, "abc");
  ASSERT_EQ(script[6].items.size(), 4u);
  // In expect, "*" matches any value of its kind, "1~0.1" keeps 0.1 as the tolerance, and a final
  // "..." becomes a Rest item for whatever follows.
  EXPECT_TRUE(script[6].items[0].any);
  EXPECT_EQ(script[6].items[1].tolerance, 0.1);
  EXPECT_TRUE(script[6].items[2].any);
  EXPECT_EQ(script[6].items[3].kind, Item::Kind::Rest);
  // script[13] is print, which keeps its remaining words as they are.
  EXPECT_EQ(script[13].words, (std::vector<std::string>{"done", "here"}));
  EXPECT_EQ(script[14].verb, Command::Verb::Bus);

  struct Bad {
    const char* text;
    const char* what;
  };
  const Bad bad[] = {
      {"hello", "script line 1: unknown command 'hello'"},
      {"\nsend int", "script line 2: 'int' without its value"},
      {"send int 1.5", "script line 1: bad integer '1.5'"},
      {"send int 5000000000", "script line 1: integer out of 32-bit range '5000000000'"},
      {"send real x", "script line 1: bad real 'x'"},
      {"send long 1", "script line 1: expected int, real, str or ..., found 'long'"},
      {"send int *", "script line 1: '*' only in expect and skip-until"},
      {"send real 1~2", "script line 1: '~' only in expect and skip-until"},
      {"expect ... int 1", "script line 1: \"...\" only as the last word of expect or skip-until"},
      {"expect real 1~-2", "script line 1: negative tolerance"},
      {"timeout 0", "script line 1: timeout outside 0 to 3600 seconds"},
      {"listen 70000", "script line 1: port outside 0 to 65535"},
      {"listen", "script line 1: 'listen' takes 1 to 2 words"},
      {"accept now", "script line 1: 'accept' takes 0 words"},
      {"order middle", "script line 1: order is little or big"},
      {"skip-until", "script line 1: skip-until needs values"},
      {"send str \"a\\0b\"", "script line 1: text holding a NUL character"},
      {"cosim-frame 7 1", "script line 1: 'cosim-frame' takes a peer id, a channel id, a time and values"},
      {"cosim-frame 70000 1 0.5", "script line 1: peer id outside 0 to 65535"},
      {"cosim-frame 7 1 half", "script line 1: bad real 'half'"},
  };
  // Each bad line must throw ScriptError with exactly this text; a line that parses adds a
  // failure.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      ParseScript(b.text);
      ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
      EXPECT_STREQ(e.what(), b.what);
    }
  }
  // 0xFFFFFFFF is the pattern of -1.
  EXPECT_EQ(ParseScript("send int 0xFFFFFFFF")[0].items[0].integer, -1);
  // A co-simulation frame: channel id, then the time (any real, "nan" too)
  // and the values.
  const Command frame = ParseScript("cosim-frame 7 0x10 nan 1.5 -inf")[0];
  // The peer id 7 goes into number; the channel id 0x10 becomes the first item (an integer), and
  // the time and values follow as reals.
  EXPECT_EQ(frame.verb, Command::Verb::CosimFrame);
  EXPECT_EQ(frame.number, 7.0);
  ASSERT_EQ(frame.items.size(), 4u);
  EXPECT_EQ(frame.items[0].integer, 16);
  EXPECT_TRUE(std::isnan(frame.items[1].real));
  EXPECT_EQ(frame.items[2].real, 1.5);
  EXPECT_EQ(frame.items[3].real, -std::numeric_limits<double>::infinity());
}

// The same message is sent and checked once in native order and once reversed.
TEST(FakefeScript, ValueChecks) {
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "reversed" : "native");
    LoopExchange ex(swap);
    PutItems(ex, ParseScript("send int 7 real 0.1 str abc int -2")[0].items);
    ex.Send();
    // Reversal applies to numbers, never to strings.
    const unsigned char seven[4] = {7, 0, 0, 0};
    const unsigned char reversed[4] = {0, 0, 0, 7};
    // The layout is int at offset 0, real at 4, and "abc" plus its NUL at 12 (4 bytes), then int
    // -2 at 16, for 20 bytes in all.
    EXPECT_EQ(std::memcmp(ex.Bytes(), swap ? reversed : seven, 4), 0);
    EXPECT_EQ(std::string(ex.Bytes() + 12, 4), std::string("abc\0", 4));

    struct Row {
      const char* expect;
      std::string mismatch;
    };
    // An empty mismatch means the message matched; otherwise the text names the 1-based value,
    // what was expected and what was found. For example, 0.11~0.02 accepts 0.1 because the
    // difference 0.01 is within 0.02, while 0.11~0.001 rejects it. Stopping after str abc leaves
    // the 4 bytes of int -2 unread.
    const Row rows[] = {
        {"expect int 7 real 0.1 str abc int -2", ""},
        {"expect int * real * str * int *", ""},
        {"expect int 7 ...", ""},
        {"expect int 7 real 0.1000000000000001 str abc int -2", ""},  // within 1e-12
        {"expect int 7 real 0.11~0.02 str abc int -2", ""},
        {"expect int 8 ...", "value 1 (int 8): got int 7"},
        {"expect int 7 real 0.2 ...", "value 2 (real 0.20000000000000001): got real 0.10000000000000001"},
        {"expect int 7 real 0.11~0.001 ...",
         "value 2 (real 0.11~0.001): got real 0.10000000000000001"},
        {"expect int 7 real 0.1 str abd ...", "value 3 (str \"abd\"): got str \"abc\""},
        {"expect int 7 real 0.1 str abc", "the message holds 4 more bytes after value 3"},
        {"expect int 7 real 0.1 str abc int -2 int 0", "value 5 (int 0): the message ended"},
        {"expect int 7 real 0.1 str abc int -2 real 0", "value 5 (real 0): the message ended"},
        {"expect int 7 real 0.1 str abc int -2 str x", "value 5 (str \"x\"): the message ended"},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.expect);
      // The message is put and sent again for each row, so every check starts from the same
      // received bytes.
      PutItems(ex, ParseScript("send int 7 real 0.1 str abc int -2")[0].items);
      ex.Send();
      EXPECT_EQ(CheckItems(ex, ParseScript(row.expect)[0].items, false), row.mismatch);
    }
  }
}

}  // namespace
}  // namespace kalvo::fakefe
