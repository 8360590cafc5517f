#pragma once
// Case programs run as a user runs them: a scratch working folder, a
// program run in console mode with its dialogue answered and a time limit,
// and files read back.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// A case program run in console mode in a folder: its standard input from
// the text given, its standard output and error together, a time limit.
struct ConsoleRun {
  std::optional<int> exit_code;  // none when killed at the time limit
  std::string out;
};

// The anonymous memory that process `pid` holds now, KiB: its heap, its
// stacks, and the pages of its program's data that it wrote; 0 once it has
// ended. Unlike the whole resident set, this leaves out the pages of the
// program's files that are mapped in, whose number changes from one run to
// the next with what other processes do with the same files at the same
// time (a run of the sanitizer build's case program, whose file maps 115 MB,
// moves by megabytes under load). The peak resident set that wait4 reports
// for a program started here is no measure of it either: it includes the
// memory of this process, which the program shares until its exec.
inline long AnonymousKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("RssAnon:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10);
  }
  return 0;
}

// The processor time that process `pid` has used so far, seconds: its own
// and the system's on its behalf, all its threads; -1 once it can no longer
// be read (it was waited for). Unlike the time on the clock, it goes on
// only while the program runs, so the waits of a loaded machine are not in
// it (though the same work can take more of it there, up to about twice as
// much); an ended program not yet waited for still tells its total.
inline double ProcessorSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  // The fields after the program's name, which is in parentheses and may
  // hold spaces: the state, then 10 others, then the user and system times
  // in clock ticks.
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return -1.0;
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  for (int i = 0; i < 11; ++i) fields >> field;
  long user = -1, system = -1;
  if (!(fields >> user >> system) || user < 0 || system < 0) return -1.0;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The program's arguments after its path are given in args; `each_poll`,
// when given, is called with the program's process id every few
// milliseconds while it runs (to follow what it does meanwhile).
inline ConsoleRun RunWithArguments(const std::string& program, std::vector<std::string> args,
                                   const std::filesystem::path& dir, const std::string& input,
                                   std::chrono::seconds limit = std::chrono::seconds(60),
                                   const std::function<void(pid_t)>& each_poll = {}) {
  std::ofstream(dir / "console.in", std::ios::binary) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "console.in", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::string path = program;
  std::vector<char*> argv{path.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ConsoleRun r;
  if (rc != 0) return r;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (each_poll) each_poll(pid);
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

// A program run in a folder under a file size limit of `limit_bytes` (as
// "ulimit -f" sets it), set in the child before exec, with the signal of a
// write past the limit at its default (which ends the process unless the
// program ignores it). Standard input from the text given; standard output
// and error together through a pipe, which the limit does not reach.
struct LimitedRun {
  std::optional<int> exit_code;    // none when ended by a signal or killed
  std::optional<int> term_signal;  // the signal that ended it
  bool timed_out = false;
  std::string out;
};
inline LimitedRun RunWithFileLimit(const std::string& program, std::vector<std::string> args,
                                   const std::filesystem::path& dir, const std::string& input,
                                   rlim_t limit_bytes,
                                   std::chrono::seconds limit = std::chrono::seconds(60)) {
  LimitedRun r;
  const std::string in_path = (dir / "console.in").string();
  std::ofstream(in_path, std::ios::binary) << input;
  const std::string dir_text = dir.string();
  std::string path = program;
  std::vector<char*> argv{path.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipe_fd[2];
  if (::pipe2(pipe_fd, O_CLOEXEC) != 0) return r;
  rlimit fsize{};
  ::getrlimit(RLIMIT_FSIZE, &fsize);
  fsize.rlim_cur = limit_bytes;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe after fork until exec.
    if (::chdir(dir_text.c_str()) != 0) ::_exit(127);
    const int in = ::open(in_path.c_str(), O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(pipe_fd[1], 1) < 0 || ::dup2(pipe_fd[1], 2) < 0) ::_exit(127);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &dfl, nullptr);
    if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  ::close(pipe_fd[1]);
  if (pid < 0) {
    ::close(pipe_fd[0]);
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  bool open = true;
  int status = 0;
  bool reaped = false;
  while (open) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    pollfd p{pipe_fd[0], POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      const ssize_t n = ::read(pipe_fd[0], buf, sizeof buf);
      if (n > 0) r.out.append(buf, static_cast<std::size_t>(n));
      if (n == 0) open = false;
    }
  }
  ::close(pipe_fd[0]);
  while (!reaped) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
    } else if (std::chrono::steady_clock::now() >= deadline + std::chrono::seconds(5)) {
      ::kill(pid, SIGKILL);
      r.timed_out = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!r.timed_out) {
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.term_signal = WTERMSIG(status);
  }
  return r;
}

inline ConsoleRun RunInConsole(const std::string& program, const std::filesystem::path& dir,
                               const std::string& input,
                               std::chrono::seconds limit = std::chrono::seconds(60)) {
  return RunWithArguments(program, {"-startup:alone"}, dir, input, limit);
}

}  // namespace kalvo::test
