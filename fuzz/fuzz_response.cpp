// Response files: the input is the text of the file named by "-config" on
// the command line, followed by further files ("%%% name" lines) that it may
// name in turn; the file text is also split and applied directly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "include/rtconfig.hpp"
#include "run/options.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kalvo::fuzz::QuietConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (kalvo::fuzz::NamesAPath(text)) return 0;
  kalvo::fuzz::RunFolder folder;
  const auto files = kalvo::fuzz::SplitFiles(text, "start.cfg");
  for (const auto& [name, body] : files) kalvo::fuzz::WriteFile(name, body);
  {
    kalvo::LaunchOptions options;
    const std::vector<std::string> args = {"-config", "start.cfg"};
    kalvo::ParseOptions(options, args);
  }
  {
    kalvo::LaunchOptions options;
    kalvo::ParseOptions(options, kalvo::SplitConfigText(files.front().second));
  }
  return 0;
}
