#pragma once
// Shared pieces of the fuzz harnesses: a private working folder per run,
// inputs split into named files, and the console kept quiet.
//
// Inputs that hold a '/' are passed over by the harnesses whose input names
// files (case files, response files, the front-end link): every name the
// engine then opens or writes stays inside the run's own folder.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input/case_head.hpp"
#include "storage/storage.hpp"

namespace kalvo::fuzz {

// Standard output to /dev/null for the whole process (the engine reports on
// the console), unless KALVO_FUZZ_VERBOSE is set.
inline void QuietConsole() {
  if (std::getenv("KALVO_FUZZ_VERBOSE") != nullptr) return;
  std::fflush(stdout);
  const int fd = ::open("/dev/null", O_WRONLY);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::close(fd);
  }
}

// The memory the engine may count on (its refusals of huge dimensions and
// meter tables measure against it): 512 MB, so that an input asking for
// gigabytes is refused by the engine's own checks instead of making the
// sanitizers' allocator crawl. The engine's storage reset puts back the
// default: call it after each reset.
inline void LimitMemory(std::size_t megabytes = 512) { storage::set_memory_limit(megabytes << 20); }

// The start of a harness that reads case data: a quiet console and the
// memory limit. Returns 0, as the fuzzer's initialisation must.
inline int QuietAndLimited() {
  QuietConsole();
  LimitMemory();
  return 0;
}

inline bool NamesAPath(std::string_view data) { return data.find('/') != std::string_view::npos; }

// A fresh folder under the system's temporary folder, the working folder
// while the object lives; removed with everything in it afterwards.
class RunFolder {
 public:
  RunFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvo_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~RunFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

inline void WriteFile(const std::string& name, std::string_view text) {
  std::ofstream(name, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The input as files: a line "%%% name" starts the next file; the text
// before the first such line is the file first_name. Names are cut to 40
// characters and hold only letters, digits, '.', '_' and '-' (others become
// '_'); an empty name becomes "x".
inline std::vector<std::pair<std::string, std::string>> SplitFiles(std::string_view data,
                                                                   const std::string& first_name) {
  std::vector<std::pair<std::string, std::string>> files;
  files.emplace_back(first_name, std::string());
  std::size_t at = 0;
  while (at <= data.size()) {
    const std::size_t end = data.find('\n', at);
    const std::size_t stop = end == std::string_view::npos ? data.size() : end + 1;
    const std::string_view line = data.substr(at, stop - at);
    if (line.substr(0, 4) == "%%% ") {
      std::string name;
      for (char c : line.substr(4)) {
        if (c == '\n' || c == '\r') break;
        if (name.size() >= 40) break;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        name.push_back(ok ? c : '_');
      }
      if (name.empty() || name.find_first_not_of('.') == std::string::npos) name.assign(1, 'x');
      files.emplace_back(name, std::string());
    } else {
      files.back().second.append(line);
    }
    if (end == std::string_view::npos) break;
    at = stop;
  }
  return files;
}

// The engine state of a single run, the first and the last, started in
// MODE ("DATA" or "SNAP") from NAME: after the case input's reset, with the
// memory limit that the reset puts back lowered again.
inline void FirstAndOnlyRun(const char* mode, const char* name) {
  input::reset_case_input();
  LimitMemory();
  CURRUN = 1;
  NRUNS = 1;
  ISFIRSTRUN = true;
  ISLASTRUN = true;
  STARTMODE = mode;
  STARTFNAME = name;
}

}  // namespace kalvo::fuzz
