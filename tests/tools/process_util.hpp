#pragma once
// Processes and files for end-to-end tests: programs started from an argument
// vector (never a shell) with their output in files, waited for with a time
// limit, and a temporary directory per test.
//
// The time limits are set far above what a correct program takes on a
// loaded machine (a sanitized program sharing a fraction of one processor
// with many others) and end a program that hangs: it is killed, and the test
// fails on its missing exit code instead of running until ctest's limit.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/ports.hpp"

extern char** environ;

namespace kalvo::testing_util {

namespace fs = std::filesystem;

// The longest wait for one program to end: well within ctest's limit of
// a test, so that the test itself kills a program that hangs.
constexpr std::chrono::seconds kProcessLimit{120};
// fakefe's limit of each wait of its script (its "--timeout"), and of the
// wait for its port file.
constexpr std::chrono::seconds kFrontEndWaitLimit{60};
// The longest time from the front end's close of the link to the engine's
// status line. The engine's own time-outs last 30 s (a shared line's
// connection phase, a co-simulation read): an engine that waited on the
// closed link for one of them would print its status line that long after
// the close, one that waited without end would print none; a correct one
// prints it within a few seconds, on a loaded machine too.
constexpr double kClosedLinkSeconds = 15.0;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kalvo_e2e_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A started program; its standard output and error go to files. With
// OWN_GROUP it leads a process group of its own, and what kills it kills
// the programs it started as well (a shell's).
class Process {
 public:
  Process(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
          bool own_group = false)
      : group_(own_group) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (group_) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      Kill();
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // The exit code, or nothing when the process is still running after the
  // time limit (it is then killed) or ended by a signal (-signal).
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    if (exited_) return code_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return code_;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        Kill();
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        code_.reset();
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // True while the process has not exited.
  bool Running() {
    if (exited_) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      return false;
    }
    return true;
  }

 private:
  void Kill() { ::kill(group_ ? -pid_ : pid_, SIGKILL); }

  pid_t pid_ = -1;
  bool group_ = false;
  bool exited_ = false;
  std::optional<int> code_;
};

// When a program wrote texts to a file, as seen by reading the file now and
// then: for each text the last reading without it (the moment before that
// reading began) and the first reading with it (the moment after that
// reading ended). The program wrote the text between the two, so the time
// from the reading before one text to the reading after another is at
// least the time the program took from writing the one to writing the
// other, however late the readings come on a loaded machine. A watch is
// made before the program can have written any of the texts: the moment it
// is made counts as a reading without them. Only what the file holds past
// its first FROM bytes counts (a file appended to by several programs).
class TextWatch {
 public:
  using Clock = std::chrono::steady_clock;

  TextWatch(fs::path file, std::vector<std::string> texts, std::uintmax_t from = 0)
      : file_(std::move(file)), texts_(std::move(texts)), from_(static_cast<std::size_t>(from)),
        before_(texts_.size(), Clock::now()), after_(texts_.size()), searched_(texts_.size(), from_) {}

  // One reading of the file. The program only adds to it, so only the bytes
  // added since the last reading are read, and each text is looked for from
  // where it could start in them (a loaded machine has little time to spare
  // for the readings).
  void Look() {
    const Clock::time_point begun = Clock::now();
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file_, ec);
    if (!ec && size != text_.size()) {
      if (size < text_.size()) {  // written anew
        text_.clear();
        std::fill(searched_.begin(), searched_.end(), from_);
      }
      std::ifstream in(file_, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(text_.size()));
      std::string more(static_cast<std::size_t>(size - text_.size()), '\0');
      in.read(more.data(), static_cast<std::streamsize>(more.size()));
      more.resize(static_cast<std::size_t>(in.gcount()));
      text_ += more;
    }
    const Clock::time_point ended = Clock::now();
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (after_[i]) continue;
      if (searched_[i] < text_.size() && text_.find(texts_[i], searched_[i]) != std::string::npos) {
        after_[i] = ended;
      } else {
        before_[i] = begun;
        if (text_.size() >= texts_[i].size())
          searched_[i] = std::max(searched_[i], text_.size() - texts_[i].size() + 1);
      }
    }
  }
  bool Seen(std::size_t i) const { return after_[i].has_value(); }
  Clock::time_point Before(std::size_t i) const { return before_[i]; }
  std::optional<Clock::time_point> After(std::size_t i) const { return after_[i]; }
  // Seconds from the last reading without text `from` to the first with
  // text `to`; -1 when `to` was never seen.
  double Seconds(std::size_t from, std::size_t to) const {
    if (!after_[to]) return -1.0;
    return std::chrono::duration<double>(*after_[to] - before_[from]).count();
  }

 private:
  fs::path file_;
  std::vector<std::string> texts_;
  std::size_t from_;
  std::vector<Clock::time_point> before_;
  std::vector<std::optional<Clock::time_point>> after_;
  std::vector<std::size_t> searched_;  // where each text is looked for next
  std::string text_;                   // the file's bytes read so far
};

// Waits for PROCESS as Process::Wait does, and meanwhile reads the files of
// the watches every few milliseconds, and once more after the process has
// ended, for what it wrote last.
inline std::optional<int> WaitWatching(Process& process, std::chrono::milliseconds limit,
                                       const std::vector<TextWatch*>& watches) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const bool running = process.Running() && std::chrono::steady_clock::now() < deadline;
    for (TextWatch* watch : watches) watch->Look();
    // Kills a process still running at the limit.
    if (!running) return process.Wait(std::chrono::milliseconds(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A session of the test front end and an engine: fakefe (FAKEFE) plays
// SCRIPT in DIR; once it has written its port, the engine is started with
// the arguments ENGINE_ARGS gives for that port, in DIR when IN_DIR. Both
// are waited for with a time limit; the WATCHES are looked at while either
// runs, and once after both have ended: the two programs' writes reach
// their files in either order, and either may end first.
struct Session {
  std::optional<int> frontEndExit, engineExit;
  std::string out, err, frontEndOut, frontEndErr, log;
  int port = -1;
  // The seconds from the last reading of fakefe's log without its "close"
  // to the first reading of the engine's output with its status line,
  // which it prints after every wait on the link, the shutdown exchange's
  // too; nothing when either was never seen. fakefe logs "close" right
  // after it has closed its end of the link, so an engine that waits out
  // a time-out of its own on the closed link gives that time-out less the
  // moment fakefe took to log (see TextWatch); when fakefe is held up
  // between its close and its log line, a correct engine's figure is
  // smaller still, or below zero.
  std::optional<double> secondsAfterClose;
};

template <typename EngineArgs>
Session RunFrontEndAndEngine(const std::string& fakefe, const TempDir& dir, const std::string& script,
                             const EngineArgs& engine_args, bool in_dir = false,
                             const std::vector<TextWatch*>& watches = {}) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  Session s;
  WriteFile(dir / "script.fe", script);
  const fs::path log = dir / "fe.log";
  std::error_code none;
  // The log is appended to: only what this session adds counts. Its
  // "close" line tells that fakefe has closed its end of the link.
  TextWatch closed(log, {"\nclose\n"}, fs::exists(log) ? fs::file_size(log, none) : 0);
  fs::remove(dir / "port", none);  // an earlier session's port is not this one's
  Process frontEnd({fakefe, "--log", log.string(), "--port-file", (dir / "port").string(), "--timeout",
                    std::to_string(kFrontEndWaitLimit.count()), (dir / "script.fe").string()},
                   dir / "fe.out", dir / "fe.err");
  const auto deadline = Clock::now() + kFrontEndWaitLimit;
  while (!fs::exists(dir / "port") && frontEnd.Running() && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  if (fs::exists(dir / "port")) s.port = std::stoi(ReadFile(dir / "port"));
  if (s.port > 0) {
    const std::vector<std::string> args = engine_args(s.port);
    const fs::path back = fs::current_path();
    if (in_dir) fs::current_path(dir.path());
    Process engine(args, dir / "engine.out", dir / "engine.err");
    if (in_dir) fs::current_path(back);
    TextWatch status(dir / "engine.out", {" exiting.  Status code = "});
    std::vector<TextWatch*> all = {&closed, &status};
    all.insert(all.end(), watches.begin(), watches.end());
    s.engineExit = WaitWatching(engine, kProcessLimit, all);
    // fakefe may still be writing its log after the engine has ended.
    s.frontEndExit = WaitWatching(frontEnd, kProcessLimit, all);
    if (closed.Seen(0) && status.Seen(0)) {
      s.secondsAfterClose = std::chrono::duration<double>(*status.After(0) - closed.Before(0)).count();
    }
  } else {
    s.frontEndExit = frontEnd.Wait(kProcessLimit);
  }
  s.out = ReadFile(dir / "engine.out");
  s.err = ReadFile(dir / "engine.err");
  s.frontEndOut = ReadFile(dir / "fe.out");
  s.frontEndErr = ReadFile(dir / "fe.err");
  s.log = ReadFile(log);
  return s;
}

// PROGRAM started as a front end starts it: "-v5", EXTRA, then the port,
// locale "C" and the instance ID.
inline Session RunSession(const std::string& fakefe, const TempDir& dir, const std::string& script,
                          const std::string& program, const std::string& id,
                          const std::vector<std::string>& extra = {}, bool in_dir = false,
                          const std::vector<TextWatch*>& watches = {}) {
  return RunFrontEndAndEngine(
      fakefe, dir, script,
      [&](int port) {
        std::vector<std::string> args = {program, "-v5"};
        args.insert(args.end(), extra.begin(), extra.end());
        for (const std::string& a : {std::string("-port"), std::to_string(port), std::string("-locale"),
                                     std::string("C"), std::string("-id"), id})
          args.push_back(a);
        return args;
      },
      in_dir, watches);
}

inline std::string Describe(const Session& s) {
  return "engine out:\n" + s.out + "engine err:\n" + s.err + "fakefe out:\n" + s.frontEndOut + "fakefe err:\n" +
         s.frontEndErr + "fakefe log:\n" + s.log;
}

// A loopback port on which nothing listens (connections to it are
// refused) until the test has a program listen on it, reserved for this
// test process (see tests/common/ports.hpp); -1 when none could be had.
inline int ClosedPort() { return test::ReservePorts(1); }

inline bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The last line a program's engine main prints.
inline std::string StatusLine(const std::string& program, int status) {
  return program + " exiting.  Status code = " + std::to_string(status) + "\n";
}

}  // namespace kalvo::testing_util
