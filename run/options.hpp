#pragma once
// Launch options of a front-end-driven engine: the named options of the
// command line after "-v5", and response files named by "-config".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "include/rtconfig.hpp"

namespace kalvo {

// Response-file limits: nesting depth (the command line's "-config" is level
// 1), tokens kept per file, characters per token, characters per piece read.
inline constexpr int kConfigMaxDepth = 20;
// Response files read in one start at the most: files that name each other
// several times would otherwise be read a number of times that grows
// exponentially with the depth.
inline constexpr int kConfigMaxReads = 200;
inline constexpr int kConfigMaxTokens = 256;
inline constexpr int kConfigMaxTokenLength = 1022;
inline constexpr int kConfigPieceLength = 1023;

// Decimal value of an argument: leading white space, optional sign, digits;
// the first other character ends it, no digits give 0. Values beyond the
// 32-bit range are held at its ends.
std::int32_t ArgumentInteger(std::string_view text);

// Applies the options among texts, from index 0, in order. Texts that are no
// option are skipped; an option that needs a value and has none ends the parse.
void ParseOptions(LaunchOptions& options, std::span<const std::string> texts);
void ParseOptions(LaunchOptions& options, int count, const char* const* texts);

// Splits the text of a response file into its tokens (quotes, backslash
// escapes, empty quoted tokens, the per-token and per-file limits).
std::vector<std::string> SplitConfigText(std::string_view text);

// Reads one response file and applies its tokens. A file that cannot be
// opened, or that lies deeper than kConfigMaxDepth, is ignored; so is every
// file after the first kConfigMaxReads, with one line saying so.
void ReadConfigFile(LaunchOptions& options, const std::string& path);

// Copies the output type into the engine's OUTTYPE.
void SETOUTTYPE(std::int32_t& type);

}  // namespace kalvo
