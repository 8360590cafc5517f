// The front-end link: the input is the byte stream a front end sends over
// the connection (the handshake, the start-up commands, the run-time
// commands). The engine main program runs connected to one end of a socket
// pair; a thread writes the input at the other end, then closes its sending
// side and takes whatever the engine sends until the engine closes. The
// working folder holds a small case without generated routines ("case.map"
// and its page "ladder.dta") for a start from the case files.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/fatal.hpp"
#include "base/units.hpp"
#include "fuzz/fuzz_support.hpp"
#include "storage/storage.hpp"
#include "host/exchange.hpp"
#include "host/link_state.hpp"
#include "host/rt_commands.hpp"
#include "include/s0.hpp"
#include "input/case_head.hpp"
#include "run/case_routines.hpp"
#include "run/engine_main.hpp"

namespace {

constexpr const char* kMap =
    "DIMENSIONS:\n NODES = 3\n SUBSYS = 1\n BRANCHES = 5\n NNODES = 8\n OGBS = 2\n"
    "PARAMETERS:\n TIME_STEP = 50.0E-6\n PRINT_STEP = 1.0E-3\n FINISH_TIME = 0.01\n"
    "SUBSYSDIM:\n 1 3\nMAP: ladder.dta\n 1 3 1 2 3\n 0 0\nENDCASE:\n";
constexpr const char* kPage =
    "BRANCHES:\n0 1 RE 1.0 100.0\n1 2 L 0.01\n2 3 R 2.0\n2 0 R 10.0\n3 0 R 5.0\nENDPAGE:\n";

// The front end's side: writes the input, closes its sending side, and
// reads until the engine's side is closed.
void FrontEnd(int fd, std::string_view input) {
  std::size_t sent = 0, received = 0;
  bool open = true;
  if (input.empty()) ::shutdown(fd, SHUT_WR);
  while (open) {
    pollfd p{fd, static_cast<short>(POLLIN | (sent < input.size() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, -1) < 0) break;
    if ((p.revents & POLLOUT) != 0 && sent < input.size()) {
      const ssize_t r = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (r > 0) sent += static_cast<std::size_t>(r);
      if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) sent = input.size();
      if (sent == input.size()) ::shutdown(fd, SHUT_WR);
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buf[65536];
      const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) received += static_cast<std::size_t>(r);
      if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) open = false;
    }
  }
  if (sent < input.size()) ::shutdown(fd, SHUT_WR);
  if (std::getenv("KALVO_FUZZ_VERBOSE") != nullptr)
    std::fprintf(stderr, "front end: %zu bytes sent, %zu received\n", sent, received);
}

}  // namespace

// Every input ends in a fatal stop (the front end's side closes), and a
// connected fatal stop waits a second before its records: the harness is
// linked with the engine's SLEEP_MS wrapped by this one, which only yields.
extern "C" void __wrap__ZN5kalvo8SLEEP_MSEi(int) { std::this_thread::yield(); }

extern "C" int LLVMFuzzerInitialize(int*, char***) { return kalvo::fuzz::QuietAndLimited(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kalvo;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (fuzz::NamesAPath(input)) return 0;
  fuzz::RunFolder folder;
  fuzz::WriteFile("case.map", kMap);
  fuzz::WriteFile("ladder.dta", kPage);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;

  close_all_units();
  SELECT_CASE_TOP(nullptr);
  input::reset_case_input();
  RESET_RT_STATE();
  // After the resets, which put back the default. 16 MB: the case is small,
  // and meter tables (updated every step, sent on every output step) stay
  // below some 600 000 meters, which a step handles in milliseconds.
  fuzz::LimitMemory(16);
  auto exchange = std::make_unique<ExchangeTcp>();
  exchange->AdoptSocket(fds[0]);
  exchange->Handshake(false);
  SetFrontEnd(std::move(exchange));
  CONNECTED = true;

  std::thread front_end(FrontEnd, fds[1], input);
  std::int8_t report = 0, connect = 1;
  std::string host;
  std::int32_t port = 0, id = 1;
  try {
    ENGINE_MAIN(report, connect, host, port, id);
  } catch (const FatalStop&) {
  }
  DestroyFrontEnd();  // closes the engine's end: the front end's reads end
  front_end.join();
  ::close(fds[1]);
  flush_unit(kConsoleOutputUnit);
  close_all_units();
  RESET_RT_STATE();
  input::reset_case_input();
  return 0;
}
