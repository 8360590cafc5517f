// Launch options: the option parser, response files and the output-type
// setter.
#include "run/options.hpp"

#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>

#include "host/line_links.hpp"
#include "include/rtconfig.hpp"

namespace kalvo {

std::int32_t ArgumentInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that the lowest value fits.
  constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > highest + 1) value = highest + 1;  // held, digits may go on
  }
  if (negative) return static_cast<std::int32_t>(-value < lowest ? lowest : -value);
  return static_cast<std::int32_t>(value > highest ? highest : value);
}

void SETOUTTYPE(std::int32_t& type) { OUTTYPE = type; }

void ParseOptions(LaunchOptions& options, std::span<const std::string> texts) {
  const std::size_t count = texts.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& option = texts[i];
    const bool takesValue = option == "-vexlan" || option == "-outwriter" || option == "-out" ||
                            option == "-outtype" || option == "-host" || option == "-port" ||
                            option == "-id" || option == "-locale" || option == "-config" ||
                            option == "-knitimeout";
    if (option == "-standalone") {
      options.standalone = true;
      continue;
    }
    if (!takesValue) continue;  // the program path, "-v5" and unknown texts
    if (i + 1 >= count) return;  // an option without its value ends the parse
    const std::string& value = texts[++i];
    if (option == "-vexlan") {
      options.busLibrary = value;
      options.useBus = true;
    } else if (option == "-outwriter") {
      options.recordLibrary = value;
    } else if (option == "-out") {
      options.outputPath = value;
    } else if (option == "-outtype") {
      if (value == "legacy") {
        options.outputType = 0;
      } else if (value == "bin") {
        options.outputType = 1;
      }
      SETOUTTYPE(options.outputType);
    } else if (option == "-host") {
      options.host = value;
    } else if (option == "-port") {
      options.port = ArgumentInteger(value);
    } else if (option == "-id") {
      options.id = ArgumentInteger(value);
    } else if (option == "-knitimeout") {
      // Longest wait for the other process of a shared line, in seconds:
      // for its connection (30 s without the option) and, once given, for
      // every message after it (no limit without the option).
      const std::int32_t seconds = ArgumentInteger(value);
      if (seconds > 0) SetLineLinkTimeout(std::chrono::seconds(seconds));
    } else if (option == "-locale") {
      options.locale = value;
    } else {  // "-config"
      ReadConfigFile(options, value);
    }
  }
}

void ParseOptions(LaunchOptions& options, int count, const char* const* texts) {
  std::vector<std::string> list;
  list.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; i < count; ++i) list.emplace_back(texts[i] ? texts[i] : "");
  ParseOptions(options, list);
}

namespace {

// Token scanner of response files. It is fed the file piece by piece; the
// escape and the quote state carry over from one piece to the next, a token
// in hand ends at the end of every piece.
class ConfigScanner {
 public:
  void Piece(std::string_view piece) {
    for (char c : piece) Character(c);
    EndToken(false);
  }
  std::vector<std::string> Take() { return std::move(tokens_); }

 private:
  void Character(char c) {
    if (escape_) {
      escape_ = false;
      Append(c);
      return;
    }
    if (c == '\\') {
      escape_ = true;
      return;
    }
    if (quoted_) {
      if (c == '"') {
        quoted_ = false;
        EndToken(true);
      } else {
        Append(c);
      }
      return;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      EndToken(false);
    } else if (c == '"') {
      EndToken(false);
      quoted_ = true;
    } else {
      Append(c);
    }
  }
  void Append(char c) {
    // Characters beyond the token's room are dropped, escaped ones as well.
    if (token_.size() < static_cast<std::size_t>(kConfigMaxTokenLength)) token_.push_back(c);
  }
  void EndToken(bool evenEmpty) {
    if (token_.empty() && !evenEmpty) return;
    if (tokens_.size() < static_cast<std::size_t>(kConfigMaxTokens)) tokens_.push_back(token_);
    token_.clear();
  }

  std::vector<std::string> tokens_;
  std::string token_;
  bool escape_ = false;
  bool quoted_ = false;
};

// One piece: the rest of a line up to and including its line end, at most
// kConfigPieceLength characters.
std::size_t PieceLength(std::string_view text) {
  const std::size_t limit = std::min<std::size_t>(text.size(), kConfigPieceLength);
  for (std::size_t i = 0; i < limit; ++i) {
    if (text[i] == '\n') return i + 1;
  }
  return limit;
}

}  // namespace

std::vector<std::string> SplitConfigText(std::string_view text) {
  ConfigScanner scanner;
  while (!text.empty()) {
    const std::size_t n = PieceLength(text);
    scanner.Piece(text.substr(0, n));
    text.remove_prefix(n);
  }
  return scanner.Take();
}

void ReadConfigFile(LaunchOptions& options, const std::string& path) {
  if (options.configDepth + 1 > kConfigMaxDepth) return;  // too deep: not read
  if (options.configReads >= kConfigMaxReads) {
    if (options.configReads == kConfigMaxReads) {
      std::printf("Response files: %d read, \"-config %s\" and any further ones are ignored\n", kConfigMaxReads,
                  path.c_str());
      std::fflush(stdout);
      ++options.configReads;
    }
    return;
  }
  ++options.configReads;
  struct Level {
    LaunchOptions& options;
    explicit Level(LaunchOptions& o) : options(o) { ++options.configDepth; }
    ~Level() { --options.configDepth; }
  } level(options);

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"),
                                                       &std::fclose);
  if (!file) return;  // not reported
  ConfigScanner scanner;
  char piece[kConfigPieceLength + 1];
  while (std::fgets(piece, sizeof piece, file.get()) != nullptr) {
    scanner.Piece(std::string_view(piece));
  }
  file.reset();
  const std::vector<std::string> tokens = scanner.Take();
  ParseOptions(options, tokens);
}

}  // namespace kalvo
