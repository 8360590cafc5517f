#pragma once
// Processes and files for end-to-end tests: programs started from an argument
// vector (never a shell) with their output in files, waited for with a time
// limit, and a temporary directory per test.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kalvo::testing_util {

namespace fs = std::filesystem;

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

// A started program; its standard output and error go to files.
class Process {
 public:
  Process(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~Process() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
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
        ::kill(pid_, SIGKILL);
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
  pid_t pid_ = -1;
  bool exited_ = false;
  std::optional<int> code_;
};

// A session of the test front end and an engine: fakefe (FAKEFE) plays
// SCRIPT in DIR; once it has written its port, the engine is started with
// the arguments ENGINE_ARGS gives for that port, in DIR when IN_DIR. Both
// are waited for with a time limit.
struct Session {
  std::optional<int> frontEndExit, engineExit;
  std::string out, err, frontEndOut, frontEndErr, log;
  int port = -1;
  double seconds = 0.0;  // the engine's run time
};

template <typename EngineArgs>
Session RunFrontEndAndEngine(const std::string& fakefe, const TempDir& dir, const std::string& script,
                             const EngineArgs& engine_args, bool in_dir = false) {
  using namespace std::chrono_literals;
  Session s;
  WriteFile(dir / "script.fe", script);
  Process frontEnd({fakefe, "--log", (dir / "fe.log").string(), "--port-file", (dir / "port").string(),
                    "--timeout", "20", (dir / "script.fe").string()},
                   dir / "fe.out", dir / "fe.err");
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(dir / "port") && frontEnd.Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  if (fs::exists(dir / "port")) s.port = std::stoi(ReadFile(dir / "port"));
  if (s.port > 0) {
    const std::vector<std::string> args = engine_args(s.port);
    const auto start = std::chrono::steady_clock::now();
    const fs::path back = fs::current_path();
    if (in_dir) fs::current_path(dir.path());
    Process engine(args, dir / "engine.out", dir / "engine.err");
    if (in_dir) fs::current_path(back);
    s.engineExit = engine.Wait(60s);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  s.frontEndExit = frontEnd.Wait(60s);
  s.out = ReadFile(dir / "engine.out");
  s.err = ReadFile(dir / "engine.err");
  s.frontEndOut = ReadFile(dir / "fe.out");
  s.frontEndErr = ReadFile(dir / "fe.err");
  s.log = ReadFile(dir / "fe.log");
  return s;
}

// PROGRAM started as a front end starts it: "-v5", EXTRA, then the port,
// locale "C" and the instance ID.
inline Session RunSession(const std::string& fakefe, const TempDir& dir, const std::string& script,
                          const std::string& program, const std::string& id,
                          const std::vector<std::string>& extra = {}, bool in_dir = false) {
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
      in_dir);
}

inline std::string Describe(const Session& s) {
  return "engine out:\n" + s.out + "engine err:\n" + s.err + "fakefe out:\n" + s.frontEndOut + "fakefe err:\n" +
         s.frontEndErr + "fakefe log:\n" + s.log;
}

// A loopback port on which nothing listens just now (connections to it
// are refused); -1 when none could be had.
inline int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ::close(fd);
    return -1;
  }
  ::close(fd);  // bound, never listening
  return ntohs(a.sin_port);
}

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
