// Launch options: the "-v5" option parser, response files and the integer
// reading of arguments, in one table of command lines.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "include/rtconfig.hpp"
#include "run/options.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

// A fresh directory for the response files of one case.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kalvo_options_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }

 private:
  fs::path path_;
};

// What a case expects of the options; fields left empty are expected at
// their initial values.
struct Expect {
  std::optional<std::string> host;
  std::optional<std::string> locale;
  std::optional<std::string> busLibrary;
  std::optional<std::string> recordLibrary;
  std::optional<std::string> outputPath;
  std::int32_t port = -1;
  std::int32_t id = 1;
  std::int32_t outputType = 0;
  bool standalone = false;
  bool useBus = false;
  std::int32_t outtypeSet = -7;  // value last given to SETOUTTYPE; -7: never called
};

struct Case {
  const char* name;
  std::vector<std::string> args;  // "{dir}" stands for the case's directory
  std::map<std::string, std::string> files;
  Expect expect;
};

Expect With(std::function<void(Expect&)> set) {
  Expect e;
  set(e);
  return e;
}

std::string Repeat(const std::string& piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"NoOptions", {"prog", "-v5"}, {}, Expect{}},
      {"EveryOption",
       {"prog", "-v5", "-vexlan", "/lib/bus.so", "-outwriter", "/lib/rec.so", "-out", "o.dir",
        "-outtype", "bin", "-host", "10.0.0.2", "-port", "4000", "-id", "3", "-standalone",
        "-locale", "german"},
       {},
       With([](Expect& e) {
         e.busLibrary = "/lib/bus.so";
         e.useBus = true;
         e.recordLibrary = "/lib/rec.so";
         e.outputPath = "o.dir";
         e.outputType = 1;
         e.outtypeSet = 1;
         e.host = "10.0.0.2";
         e.port = 4000;
         e.id = 3;
         e.standalone = true;
         e.locale = "german";
       })},
      {"NamesKeepTheirCase", {"prog", "-v5", "-HOST", "x", "-Port", "5"}, {}, Expect{}},
      {"ValueLessLastOptionEndsTheParse", {"prog", "-v5", "-port"}, {}, Expect{}},
      {"ValueLessOptionTakesTheNextOptionAsValue",
       {"prog", "-v5", "-host", "-port", "7"},
       {},
       With([](Expect& e) { e.host = "-port"; })},
      {"UnknownOutputTypeKeepsTheTypeYetSetsIt",
       {"prog", "-v5", "-outtype", "text"},
       {},
       With([](Expect& e) { e.outtypeSet = 0; })},
      {"OutputTypeBinThenLegacy",
       {"prog", "-v5", "-outtype", "bin", "-outtype", "legacy"},
       {},
       With([](Expect& e) { e.outtypeSet = 0; })},
      {"OutputTypeBinThenUnknown",
       {"prog", "-v5", "-outtype", "bin", "-outtype", "BIN"},
       {},
       With([](Expect& e) {
         e.outputType = 1;
         e.outtypeSet = 1;
       })},
      {"LaterOptionWins",
       {"prog", "-v5", "-port", "1", "-port", "2", "-host", "a", "-host", "b"},
       {},
       With([](Expect& e) {
         e.port = 2;
         e.host = "b";
       })},
      {"NumbersReadAsLeadingDecimal",
       {"prog", "-v5", "-port", " 42xyz", "-id", "abc"},
       {},
       With([](Expect& e) {
         e.port = 42;
         e.id = 0;
       })},
      {"EmptyLocaleIsAValue", {"prog", "-v5", "-locale", ""}, {}, With([](Expect& e) {
         e.locale = "";
       })},
      // Response files.
      {"OptionAfterConfigOverridesFile",
       {"prog", "-v5", "-host", "a", "-config", "{dir}/f", "-host", "b"},
       {{"f", "-host c\n"}},
       With([](Expect& e) { e.host = "b"; })},
      {"FileOverridesOptionBeforeConfig",
       {"prog", "-v5", "-host", "a", "-host", "b", "-config", "{dir}/f"},
       {{"f", "-host c\n"}},
       With([](Expect& e) { e.host = "c"; })},
      {"SingleBackslashesEscape",
       {"prog", "-v5", "-config", "{dir}/f"},
       {{"f", "-out \"C:\\work\\case\\out\"\n"}},
       With([](Expect& e) { e.outputPath = "C:workcaseout"; })},
      {"DoubledBackslashesStay",
       {"prog", "-v5", "-config", "{dir}/f"},
       {{"f", "-out \"C:\\\\work\\\\case\"\n"}},
       With([](Expect& e) { e.outputPath = "C:\\work\\case"; })},
      {"QuotedValueKeepsBlanks",
       {"prog", "-v5", "-config", "{dir}/f"},
       {{"f", "-host\t\"my host\"  -port 9\r\n"}},
       With([](Expect& e) {
         e.host = "my host";
         e.port = 9;
       })},
      {"EmptyQuotedToken",
       {"prog", "-v5", "-config", "{dir}/f"},
       {{"f", "-locale \"\" -port 3\n"}},
       With([](Expect& e) {
         e.locale = "";
         e.port = 3;
       })},
      {"QuoteEndsAPendingToken",
       {"prog", "-v5", "-config", "{dir}/f"},
       {{"f", "-host\"x y\"\n"}},
       With([](Expect& e) { e.host = "x y"; })},
      {"MissingFileIsIgnored",
       {"prog", "-v5", "-config", "{dir}/absent", "-port", "5"},
       {},
       With([](Expect& e) { e.port = 5; })},
      {"ValueLessOptionEndsOnlyTheFilesParse",
       {"prog", "-v5", "-config", "{dir}/f", "-id", "9"},
       {{"f", "-port 5 -host"}},
       With([](Expect& e) {
         e.port = 5;
         e.id = 9;
       })},
      {"ValueLessConfigOnCommandLine", {"prog", "-v5", "-port", "8", "-config"}, {}, With([](Expect& e) {
         e.port = 8;
       })},
      {"NestedFiles",
       {"prog", "-v5", "-config", "{dir}/a"},
       {{"a", "-port 1 -config {dir}/b -id 4\n"}, {"b", "-port 2\n-host h\n"}},
       With([](Expect& e) {
         e.port = 2;
         e.id = 4;
         e.host = "h";
       })},
      {"FileIncludingItselfEnds",
       {"prog", "-v5", "-config", "{dir}/self", "-id", "6"},
       {{"self", "-port 11 -config {dir}/self\n"}},
       With([](Expect& e) {
         e.port = 11;
         e.id = 6;
       })},
      {"TokensAfterThe256thAreDropped",
       {"prog", "-v5", "-config", "{dir}/f"},
       // 127 pairs "-id 5" are 254 tokens; "-port 12" gives 255 and 256;
       // "-host lost" is beyond the limit.
       {{"f", Repeat("-id 5\n", 127) + "-port 12 -host lost\n"}},
       With([](Expect& e) {
         e.id = 5;
         e.port = 12;
       })},
      {"LongTokenIsCut",
       {"prog", "-v5", "-config", "{dir}/f"},
       {{"f", "-host \"" + Repeat("h", 1500) + "\" -port 4\n"}},
       With([](Expect& e) {
         // The quoted token is split where the 1023-character piece ends:
         // "-host", a blank and the quote leave 1016 characters for it.
         e.host = Repeat("h", 1016);
         e.port = 4;
       })},
  };
  // A chain of 25 files, each setting the id to its level and naming the
  // next: only 20 levels are read.
  Case chain{"TwentyLevelsAreRead", {"prog", "-v5", "-config", "{dir}/c1"}, {}, {}};
  for (int level = 1; level <= 25; ++level) {
    chain.files["c" + std::to_string(level)] =
        "-id " + std::to_string(level) + " -config {dir}/c" + std::to_string(level + 1) + "\n";
  }
  chain.expect.id = 20;
  cases.push_back(chain);
  return cases;
}

std::string Substitute(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

TEST(LaunchOptions, TableOfCommandLines) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, text] : c.files) dir.Write(name, Substitute(text, dir.path().string()));
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(Substitute(a, dir.path().string()));
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());

    OUTTYPE = -7;
    LaunchOptions options;
    ParseOptions(options, static_cast<int>(argv.size()), argv.data());

    const Expect& e = c.expect;
    EXPECT_EQ(options.host, e.host);
    EXPECT_EQ(options.locale, e.locale);
    EXPECT_EQ(options.busLibrary, e.busLibrary);
    EXPECT_EQ(options.recordLibrary, e.recordLibrary);
    EXPECT_EQ(options.outputPath, e.outputPath);
    EXPECT_EQ(options.port, e.port);
    EXPECT_EQ(options.id, e.id);
    EXPECT_EQ(options.outputType, e.outputType);
    EXPECT_EQ(options.standalone, e.standalone);
    EXPECT_EQ(options.useBus, e.useBus);
    EXPECT_EQ(OUTTYPE, e.outtypeSet);
    EXPECT_EQ(options.configDepth, 0);
  }
  OUTTYPE = 0;
}

// A response file that names itself three times would be read 3^20 times
// within the depth limit: the reads of one start are bounded, the options
// of the files read still apply, and the start goes on.
TEST(LaunchOptions, ResponseFilesReadABoundedNumberOfTimes) {
  TempDir dir;
  const std::string self = (dir.path() / "self.cfg").string();
  dir.Write("self.cfg", "-port 77\n-config " + self + "\n-config " + self + "\n-config " + self + "\n-id 5\n");
  LaunchOptions options;
  const std::vector<std::string> args = {"prog", "-v5", "-config", self};
  ParseOptions(options, args);
  EXPECT_EQ(options.configReads, kConfigMaxReads + 1);  // the last count marks the notice given
  EXPECT_EQ(options.configDepth, 0);
  EXPECT_EQ(options.port, 77);
  EXPECT_EQ(options.id, 5);
}

TEST(LaunchOptions, ResponseFileTokens) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
  };
  const std::vector<Row> rows = {
      {"BlanksOfEveryKind", " a\tb\r\nc\vd\fe ", {"a", "b", "c", "d", "e"}},
      {"EmptyQuotesBetweenWords", "a\"\"b", {"a", "", "b"}},
      {"QuotesInsideAWord", "ab\"c d\"e", {"ab", "c d", "e"}},
      {"EscapedQuoteAndBlank", "a\\\"b c\\ d", {"a\"b", "c d"}},
      {"EscapeInsideQuotes", "\"x\\\"y\"", {"x\"y"}},
      // A line end inside quotes belongs to the token, and the token still
      // ends with its line; the quotes carry over to the next line.
      {"QuotesAcrossLines", "\"a\nb\" c", {"a\n", "b", "c"}},
      // An escape at the end of a line takes the line end.
      {"EscapeAcrossLines", "a\\\nb", {"a\n", "b"}},
      {"UnterminatedQuotes", "x \"abc", {"x", "abc"}},
      {"LonePendingEscape", "ab\\", {"ab"}},
      {"NoTokens", " \n\t\n", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SplitConfigText(row.text), row.tokens);
  }
  // A line longer than a piece is read as several pieces, and a token ends
  // at every piece's end.
  const std::vector<std::string> split = SplitConfigText(std::string(1030, 'k'));
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].size(), 1022u);
  EXPECT_EQ(split[1].size(), 7u);
}

TEST(LaunchOptions, ArgumentIntegers) {
  struct Row {
    const char* text;
    std::int32_t value;
  };
  const Row rows[] = {
      {"4000", 4000},        {"  +12", 12},         {"-7", -7},           {"\t-0", 0},
      {"12ab", 12},          {"abc", 0},            {"", 0},              {"- 5", 0},
      {"0x10", 0},           {"2147483647", 2147483647}, {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1}, {"-99999999999999999999", -2147483647 - 1},
      {"99999999999999999999", 2147483647},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ArgumentInteger(row.text), row.value);
  }
}

}  // namespace
}  // namespace kalvo
