#pragma once
// Case programs run under strace: whether strace can trace a program here,
// the arguments that run one under it, the calls it logged, and the check
// that a file written aside is flushed to the disk around its rename.
//
// The test set-up installs strace (scripts_common.sh): a missing strace is
// a failure; a system that refuses to let it trace (no ptrace in a
// container) skips the test.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace kalvo::test {

enum class StraceState {
  Ready,    // strace traces programs here
  Missing,  // not installed
  Refused,  // the system does not let it trace (ptrace not permitted)
  Broken,   // it failed for another reason (told in detail)
};

struct StraceCheck {
  StraceState state = StraceState::Missing;
  std::string path;    // the strace program
  std::string detail;  // why it cannot be used
};

// Finds strace and lets it trace /bin/true once.
inline StraceCheck CheckStrace() {
  StraceCheck c;
  std::vector<std::string> dirs{"/usr/bin", "/bin", "/usr/local/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::stringstream s(path);
    for (std::string d; std::getline(s, d, ':');)
      if (!d.empty()) dirs.push_back(d);
  }
  for (const std::string& d : dirs) {
    const std::string p = d + "/strace";
    if (::access(p.c_str(), X_OK) == 0) {
      c.path = p;
      break;
    }
  }
  if (c.path.empty()) {
    c.detail = "strace is not installed (the test set-up in scripts_common.sh installs it)";
    return c;
  }
  char out_name[] = "/tmp/kalvo_strace_check_XXXXXX";
  const int out = ::mkstemp(out_name);
  if (out < 0) {
    c.state = StraceState::Broken;
    c.detail = "no scratch file for strace's answer";
    return c;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  std::vector<std::string> args{c.path, "-o", "/dev/null", "--", "/bin/true"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) ::waitpid(pid, &status, 0);
  ::close(out);
  std::ifstream in(out_name);
  std::stringstream said;
  said << in.rdbuf();
  ::unlink(out_name);
  if (rc == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    c.state = StraceState::Ready;
    return c;
  }
  const std::string text = said.str();
  c.state = text.find("Operation not permitted") != std::string::npos ||
                    text.find("PTRACE") != std::string::npos
                ? StraceState::Refused
                : StraceState::Broken;
  c.detail = c.state == StraceState::Refused ? "ptrace is not permitted here, so strace cannot trace: " + text
                                             : "strace failed: " + text;
  return c;
}

// The system calls that write a file, flush it, or rename it.
inline const std::string kFileFlushCalls =
    "trace=write,pwrite64,writev,pwritev,pwritev2,fsync,fdatasync,rename,renameat,renameat2";

// A file written aside and renamed, traced as it is flushed, or with one of
// its flushes made to fail (EIO) by strace: that of the temporary file or
// that of the folder after the rename.
enum class FlushFault { None, File, Folder };

// strace's options for `fault`: the writes, flushes and renames traced
// (None), or the fsync of the temporary file `part` of the folder `dir`
// (File) or of the folder itself (Folder) made to fail.
inline std::vector<std::string> FlushFaultOptions(FlushFault fault, const std::filesystem::path& dir,
                                                  const std::string& part) {
  const std::string folder = std::filesystem::canonical(dir).string();
  switch (fault) {
    case FlushFault::File: return {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO", "-P", folder + "/" + part};
    case FlushFault::Folder: return {"-e", "trace=fsync", "-e", "inject=fsync:error=EIO", "-P", folder};
    case FlushFault::None: break;
  }
  return {"-e", kFileFlushCalls};
}

// strace's arguments that come before the traced program: children
// followed, no notes of its own, the paths of file descriptors shown, no
// signals, the log written to `log`, then `options`, then "--". The leak
// check of the sanitizer build is left out in the traced program: it
// cannot work under ptrace and would fail the program at its exit.
inline std::vector<std::string> StraceArgs(const std::string& log, const std::vector<std::string>& options) {
  std::string asan = "ASAN_OPTIONS=";
  if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && *given != '\0') {
    asan += given;
    asan += ':';
  }
  asan += "detect_leaks=0";
  std::vector<std::string> a{"-f", "-qq", "-y", "-e", "signal=none", "-o", log, "-E", asan};
  a.insert(a.end(), options.begin(), options.end());
  a.push_back("--");
  return a;
}

// One system call of the log.
struct TracedCall {
  std::string name;
  std::vector<std::string> fds;    // paths of its file-descriptor arguments
  std::vector<std::string> texts;  // its quoted string arguments
  std::string result;              // what follows " = "
  std::string line;                // the line as logged
};

// The calls of a log written with StraceArgs, in order.
inline std::vector<TracedCall> ReadTrace(const std::filesystem::path& log) {
  std::vector<TracedCall> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find("<unfinished") != std::string::npos || line.find("resumed>") != std::string::npos) continue;
    std::size_t i = 0;
    while (i < line.size() && (std::isdigit(static_cast<unsigned char>(line[i])) || line[i] == ' ')) ++i;
    const std::size_t open = line.find('(', i);
    if (open == std::string::npos) continue;
    TracedCall c;
    c.line = line;
    c.name = line.substr(i, open - i);
    // The result follows the last " = " (strace pads short calls with blanks
    // before it); the arguments end at the parenthesis before it.
    const std::size_t result = line.rfind(" = ");
    if (result == std::string::npos) continue;
    const std::size_t eq = line.rfind(')', result);
    if (eq == std::string::npos || eq < open) continue;
    c.result = line.substr(result + 3);
    for (std::size_t k = open + 1; k < eq; ++k) {
      if (line[k] == '"') {
        std::string t;
        for (++k; k < eq && line[k] != '"'; ++k) {
          if (line[k] == '\\' && k + 1 < eq) ++k;
          t += line[k];
        }
        c.texts.push_back(t);
      } else if (line[k] == '<' && k > 0 && std::isdigit(static_cast<unsigned char>(line[k - 1]))) {
        const std::size_t close = line.find('>', k);
        if (close == std::string::npos || close > eq) break;
        c.fds.push_back(line.substr(k + 1, close - k - 1));
        k = close;
      }
    }
    calls.push_back(c);
  }
  return calls;
}

// Checks, in a log of kFileFlushCalls, that the file `part` of the folder
// `dir` is renamed to `target` once, that the rename comes after an fsync
// (or fdatasync) of `part` made after its last write, and that an fsync of
// the folder follows it. The calls found are told in `account`.
inline ::testing::AssertionResult FlushedAroundRename(const std::vector<TracedCall>& calls,
                                                      const std::filesystem::path& dir, const std::string& part,
                                                      const std::string& target, std::string* account = nullptr) {
  namespace fs = std::filesystem;
  const std::string folder = fs::canonical(dir).string();
  const std::string part_path = folder + "/" + part;
  auto is = [](const TracedCall& c, std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (c.name == n) return true;
    return false;
  };
  auto on = [](const TracedCall& c, const std::string& path) { return !c.fds.empty() && c.fds[0] == path; };
  auto good = [](const TracedCall& c) { return c.result.rfind("0", 0) == 0; };
  long rename_at = -1;
  int renames = 0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const TracedCall& c = calls[k];
    if (c.name.rfind("rename", 0) != 0 || c.texts.size() < 2) continue;
    if (fs::path(c.texts[0]).filename() != part || fs::path(c.texts[1]).filename() != target) continue;
    ++renames;
    if (good(c)) rename_at = static_cast<long>(k);
  }
  if (renames != 1 || rename_at < 0)
    return ::testing::AssertionFailure() << renames << " renames of " << part << " to " << target
                                         << ", one that succeeds expected";
  long write_at = -1;
  long flush_at = -1;
  for (long k = 0; k < rename_at; ++k) {
    const TracedCall& c = calls[static_cast<std::size_t>(k)];
    if (!on(c, part_path)) continue;
    if (is(c, {"write", "pwrite64", "writev", "pwritev", "pwritev2"})) {
      write_at = k;
      flush_at = -1;
    }
    if (is(c, {"fsync", "fdatasync"}) && good(c)) flush_at = k;
  }
  long folder_at = -1;
  for (std::size_t k = static_cast<std::size_t>(rename_at) + 1; k < calls.size() && folder_at < 0; ++k)
    if (on(calls[k], folder) && is(calls[k], {"fsync", "fdatasync"}) && good(calls[k]))
      folder_at = static_cast<long>(k);
  std::ostringstream told;
  auto tell = [&](long k) {
    if (k >= 0) told << "  #" << k << " " << calls[static_cast<std::size_t>(k)].line << "\n";
  };
  tell(write_at);
  tell(flush_at);
  tell(rename_at);
  tell(folder_at);
  if (account != nullptr) *account = told.str();
  if (write_at < 0) return ::testing::AssertionFailure() << "no write to " << part_path << " before its rename";
  if (flush_at < 0)
    return ::testing::AssertionFailure() << "no fsync of " << part_path << " between its last write and its rename:\n"
                                         << told.str();
  if (folder_at < 0)
    return ::testing::AssertionFailure() << "no fsync of the folder " << folder << " after the rename:\n"
                                         << told.str();
  return ::testing::AssertionSuccess();
}

}  // namespace kalvo::test
