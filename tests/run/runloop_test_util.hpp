#pragma once
// Helpers of the time-step loop tests: a case whose reading is done by hand
// (dimensions, storage, run parameters), test modules made of plain
// functions, a scratch working folder, and reading files back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/s0.hpp"
#include "input/storage_init.hpp"
#include "run/case_routines.hpp"
#include "run/engine_main.hpp"
#include "run/runloop.hpp"
#include "run_test_util.hpp"
#include "storage/storage.hpp"

extern char** environ;

namespace kalvo::test {

// A scratch folder that is the working folder while the object lives.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalvo_loop_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return dir_; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> ReadLines(const std::filesystem::path& p) {
  return SplitLines(ReadText(p));
}

// A case program run in console mode in a folder: its standard input from
// the text given, its standard output and error together, a time limit.
struct ConsoleRun {
  std::optional<int> exit_code;  // none when killed at the time limit
  std::string out;
};
inline ConsoleRun RunInConsole(const std::string& program, const std::filesystem::path& dir,
                               const std::string& input,
                               std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::ofstream(dir / "console.in", std::ios::binary) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "console.in", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string path = program;
  std::string alone = "-startup:alone";
  char* argv[] = {path.data(), alone.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ConsoleRun r;
  if (rc != 0) return r;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.out = ReadText(dir / "console.out");
  return r;
}

// The storage of a case as its reader would leave it: ND from the counts
// given (every other entry 0), every array allocated and initialised.
inline void SetUpStorage(std::initializer_list<std::pair<int, int>> counts) {
  ND.fill(0);
  for (auto [k, v] : counts) ND(k) = v;
  std::int32_t status = -1;
  storage::allocate_storage(status, false);
  ASSERT_EQ(status, 0);
  INITSTOR();
  NSUBSYS = ND(nd::SUBSYS);
  NOGBS = ND(nd::OGBS);
}

// A module of plain functions, any of which may be empty:
// TestModule().Dyn(f).Out(g).Begin1(h).Begin2(k).
struct TestModule {
  std::function<void()> dsdyn, dsout, begin1, begin2;
  TestModule& Dyn(std::function<void()> f) { dsdyn = std::move(f); return *this; }
  TestModule& Out(std::function<void()> f) { dsout = std::move(f); return *this; }
  TestModule& Begin1(std::function<void()> f) { begin1 = std::move(f); return *this; }
  TestModule& Begin2(std::function<void()> f) { begin2 = std::move(f); return *this; }
};
inline TestModule& CurrentTestModule() {
  static TestModule m;
  return m;
}
inline const CaseModule* UseTestModule(TestModule m) {
  CurrentTestModule() = std::move(m);
  static const CaseModule module{
      "TestTop",
      [] { if (CurrentTestModule().dsdyn) CurrentTestModule().dsdyn(); },
      [] { if (CurrentTestModule().dsout) CurrentTestModule().dsout(); },
      [] { if (CurrentTestModule().begin1) CurrentTestModule().begin1(); },
      [] { if (CurrentTestModule().begin2) CurrentTestModule().begin2(); }};
  SELECT_CASE_TOP(&module);
  return &module;
}

// One run of the case set up by the test: the run set-up, then the loop,
// unconnected unless asked; console output captured.
inline Captured RunOneRun(bool connect = false) {
  if (CURRUN < 1) CURRUN = 1;
  INITCOM();
  std::int8_t report = 0;
  std::int8_t c = connect ? 1 : 0;
  Logical aborted = false;
  return Capture([&] { RUNLOOP(report, c, aborted); });
}

// Every line from the first that equals `first` on, or nothing.
inline std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first) {
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (lines[k] == first) return {lines.begin() + static_cast<std::ptrdiff_t>(k), lines.end()};
  return {};
}

}  // namespace kalvo::test
