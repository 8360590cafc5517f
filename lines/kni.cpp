// Line ends shared with another engine process: the names sent to the front
// end, the hosts and ports it answers, the connection of the ends on the
// first run, the start-up handshake ('G' matrix block, 'J' timing check) and
// the exchange of every step ('H' client voltages, 'I' server currents).
//
// The connection phase gives up after the connection time-out. The later
// waits have no limit unless "-knitimeout" was given: the other process may
// be held by its front end for any time. A link that closes, a message that
// cannot be read and an expired limit end the run with a message naming the
// line end; a wait never spins or hangs on a dead link.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/line_links.hpp"
#include "host/link.hpp"
#include "host/link_error.hpp"
#include "include/kvostor.hpp"
#include "include/nd.hpp"
#include "include/orvenv3.hpp"
#include "include/s0.hpp"
#include "include/s1.hpp"
#include "include/s2.hpp"
#include "lines/kni.hpp"
#include "lines/line_files.hpp"
#include "run/console.hpp"
#include "run/fatal_stop.hpp"
#include "run/messages.hpp"
#include "run/runloop_calls.hpp"
#include "storage/matrices.hpp"

namespace kalvo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int32_t kCodeG = 71;
constexpr std::int32_t kCodeH = 72;
constexpr std::int32_t kCodeI = 73;
constexpr std::int32_t kCodeJ = 74;

// The link of an end as the first run set it up (later runs keep it,
// whatever ports they are given).
struct EndSetting {
  std::int32_t port = 0;
  std::int32_t id = 0;       // link kind
  std::int32_t peer_id = 0;  // the other process's client id
};
std::vector<EndSetting> g_server_settings;
std::vector<EndSetting> g_client_settings;
bool g_connected = false;
// Line-table rows whose end has dropped received control signals in this
// run (said once).
std::vector<bool> g_signals_dropped;

std::int32_t rows() {
  return static_cast<std::int32_t>(std::min<std::int64_t>(ND(nd::TLINES_TOTAL), LINETAB.extent(1)));
}

std::string line_name(std::int32_t row) { return std::string(LINENAME(row).trimmed()); }

[[noreturn]] void stop(const char* routine, const std::string& text) {
  POSTMSG(0, 0, 2, 1, text);
  ABORTRUN(routine, 0);
}

// A fatal message of a first line and the lines that follow it.
[[noreturn]] void stop_lines(const char* routine, const std::string& first, const std::vector<std::string>& rest) {
  POSTMSG(0, 0, 2, 2, first);
  for (std::size_t k = 0; k < rest.size(); ++k) POSTMSG(0, 0, 2, k + 1 < rest.size() ? 0 : -1, rest[k]);
  ABORTRUN(routine, 0);
}

[[noreturn]] void stop2(const char* routine, const std::string& first, const std::string& second) {
  stop_lines(routine, first, {second});
}

std::string end_label(bool server, std::int32_t row) {
  std::string s = server ? "KNI server end of line " : "KNI client end of line ";
  s += line_name(row);
  return s;
}

// A port from the front end or the console: 1 to 65535.
bool valid_port(std::int32_t port) { return port >= 1 && port <= 65535; }

// Row of the k-th end of one type, in line-table order (0: none).
std::int32_t row_of(std::int32_t type, std::int32_t k) {
  std::int32_t seen = 0;
  for (std::int32_t j = 1; j <= rows(); ++j)
    if (LINETAB(j, 4) == type && ++seen == k) return j;
  return 0;
}

std::string seconds_text(std::chrono::milliseconds t) { return std::to_string(t.count() / 1000) + " s"; }

// The end of the waits after the connection phase: none without a limit.
Clock::time_point wait_deadline() {
  const std::optional<std::chrono::milliseconds> limit = LineWaitTimeout();
  return limit ? Clock::now() + *limit : Clock::time_point::max();
}

// Waits for the next message of one end; stops the run on a closed link or
// at the deadline.
void wait_message(const char* routine, bool server, std::int32_t port, std::int32_t kind,
                  std::int32_t row, Clock::time_point until, const char* what) {
  const LineWait w = LineEndWait(server, port, kind, until);
  if (w == LineWait::kMessage) return;
  if (w == LineWait::kClosed)
    stop2(routine, "The link of the " + end_label(server, row) + " closed",
          std::string("while waiting for its ") + what + " message.");
  const std::optional<std::chrono::milliseconds> limit = LineWaitTimeout();
  stop2(routine, "No " + std::string(what) + " message reached the " + end_label(server, row),
        limit ? "within " + seconds_text(*limit) + "." : std::string("in its wait."));
}

// The bus RECV_ALL routines; a bus that closes or an expired limit stops the
// run, naming the first end whose message is missing.
void receive_all(const char* routine, bool server, Clock::time_point until) {
  try {
    if (server) {
      SV_RECV_ALL_UNTIL(until);
    } else {
      CL_RECV_ALL_UNTIL(until);
    }
  } catch (const LinkError& e) {
    const std::int32_t count = server ? NKNI_SRV : NKNI_CLI;
    for (std::int32_t k = 1; k <= count; ++k) {
      const std::int32_t port = server ? KNISPORT(k) : KNICPORT(k);
      const std::int32_t kind = server ? KNISID(k) : KNICID(k);
      if (LineEndOnBus(server, kind) && !LineEndReceived(server, port, kind))
        stop2(routine, e.what(), "The " + end_label(server, row_of(server ? 1 : 2, k)) + " has no message.");
    }
    stop(routine, e.what());
  }
}

void send_all(bool server) {
  if (server) {
    SV_SEND_ALL();
  } else {
    CL_SEND_ALL();
  }
}

// Values of a received message, read through the end's link routine.
struct Reader {
  bool server;
  std::int32_t port;
  std::int32_t kind;
  std::int32_t get_int() {
    std::int32_t v = 0;
    if (server) {
      SV_GET_INT(0, v, port, kind);
    } else {
      CL_GET_INT(0, v, port, kind);
    }
    return v;
  }
  double get_real() {
    double v = 0.0;
    if (server) {
      SV_GET_REAL(0, v, port, kind);
    } else {
      CL_GET_REAL(0, v, port, kind);
    }
    return v;
  }
  std::int32_t remaining() const { return LineEndRemaining(server, port, kind); }
};

struct Writer {
  bool server;
  std::int32_t port;
  std::int32_t kind;
  void put_int(std::int32_t v) {
    if (server) {
      SV_PUT_INT(0, v, port, kind);
    } else {
      CL_PUT_INT(0, v, port, kind);
    }
  }
  void put_real(double v) {
    if (server) {
      SV_PUT_REAL(0, v, port, kind);
    } else {
      CL_PUT_REAL(0, v, port, kind);
    }
  }
  void send() {
    if (server) {
      SV_SEND(0, port, kind);
    } else {
      CL_SEND(0, port, kind);
    }
  }
};

// A message of another kind is dropped and the end waits on; over the bus,
// where each wait takes one message per end, none can follow it.
void unexpected(const char* routine, bool server, const Reader& r, std::int32_t row) {
  if (LineEndOnBus(server, r.kind))
    stop2(routine, "The " + end_label(server, row) + " received a message",
          "of another kind than expected.");
}

Writer server_writer(std::int32_t s) { return Writer{true, KNISPORT(s), KNISID(s)}; }
Writer client_writer(std::int32_t c) { return Writer{false, KNICPORT(c), KNICID(c)}; }
Reader server_reader(std::int32_t s) { return Reader{true, KNISPORT(s), KNISID(s)}; }
Reader client_reader(std::int32_t c) { return Reader{false, KNICPORT(c), KNICID(c)}; }

// Conductor count of a line-table row, checked against the tables.
std::int32_t conductors(std::int32_t row) {
  const std::int32_t n = LINETAB(row, 5);
  if (n < 0 || n > LINEMAT.extent(1)) return 0;
  return n;
}

// The control signals of one message into CSCR from the end's first slot.
// The sender's count is taken as received: fewer signals than the end has
// slots for update fewer of them; values beyond its slots are read and
// dropped (the next slots are another line's), said once per line end and
// run.
void read_signals(const char* routine, Reader& r, bool server, std::int32_t row) {
  const std::int32_t m = r.get_int();
  const std::int32_t first = LINETAB(row, 8);
  const std::int64_t own = std::max(0, LINETAB(row, 9));
  const std::int64_t fits = first < 1 ? 0 : std::max<std::int64_t>(0, CSCR.extent(1) - first + 1);
  const std::int64_t room = std::min(own, fits);
  if (m < 0)
    stop2(routine, "The " + end_label(server, row) + " received a message",
          "with a negative control-signal count (" + std::to_string(m) + ").");
  if (r.remaining() != 8 * static_cast<std::int64_t>(m))
    stop2(routine, "The " + end_label(server, row) + " received a message",
          "of the wrong length.");
  const std::int32_t kept = static_cast<std::int32_t>(std::min<std::int64_t>(m, room));
  for (std::int32_t t = 0; t < kept; ++t) CSCR(first + t) = r.get_real();
  for (std::int32_t t = kept; t < m; ++t) r.get_real();
  if (m > kept && row <= static_cast<std::int32_t>(g_signals_dropped.size()) &&
      !g_signals_dropped[static_cast<std::size_t>(row - 1)]) {
    g_signals_dropped[static_cast<std::size_t>(row - 1)] = true;
    POSTWARN(0, 0, 1, "The " + end_label(server, row) + " received " + std::to_string(m) +
                          " control signals but has slots for " + std::to_string(room) +
                          ": the others are dropped.");
  }
}

void write_signals(Writer& w, std::int32_t row) {
  const std::int32_t m = std::max(0, LINETAB(row, 7));
  w.put_int(m);
  for (std::int32_t t = 0; t < m; ++t) w.put_real(CSCS(LINETAB(row, 6) + t));
}

// ---- connection phase ----

// A server end whose port another socket holds (another program, a pair
// left running, two ends given one port).
std::string port_taken(std::int32_t s, int error) {
  return "The " + end_label(true, row_of(1, s)) + " could not bind its port " + std::to_string(KNISPORT(s)) +
         ": " + std::strerror(error) + ".";
}

// The reason why server end s has no port to listen on (0: it has one). Of
// several ends given one port, the last speaks for the port.
int port_error(std::int32_t s) {
  for (std::int32_t k = s + 1; k <= NKNI_SRV; ++k)
    if (KNISPORT(k) == KNISPORT(s)) return 0;
  return LineEndBindError(KNISPORT(s), KNISID(s));
}

// The connection phase has run out of time: the ends not connected, and
// the ports that could not be bound.
[[noreturn]] void connections_failed() {
  std::int32_t first_row = 0;
  bool first_server = true;
  std::int32_t missing = 0;
  for (const bool server : {true, false}) {
    const std::int32_t count = server ? NKNI_SRV : NKNI_CLI;
    for (std::int32_t k = 1; k <= count; ++k) {
      if ((server ? KNISCHAN(k) : KNICCHAN(k)) != 0) continue;
      if (missing++ == 0) {
        first_row = row_of(server ? 1 : 2, k);
        first_server = server;
      }
    }
  }
  std::string which = "The " + end_label(first_server, first_row);
  if (missing > 1)
    which += " and " + std::to_string(missing - 1) + " more line end" + (missing > 2 ? "s" : "");
  which += std::string(missing > 1 ? " were" : " was") + " not connected within " +
           seconds_text(LineConnectTimeout()) + ".";
  std::vector<std::string> lines{which};
  for (std::int32_t s = 1; s <= NKNI_SRV; ++s)
    if (KNISCHAN(s) == 0)
      if (const int error = port_error(s); error != 0) lines.push_back(port_taken(s, error));
  stop_lines("KNI_CLIENT", "KNI Connections cannot be established.", lines);
}

void connect_ends() {
  const std::int32_t servers = NKNI_SRV;
  const std::int32_t clients = NKNI_CLI;
  for (std::int32_t s = 1; s <= servers; ++s) {
    const std::int32_t row = row_of(1, s);
    if (!valid_port(KNISPORT(s)))
      stop("KNI_CLIENT", "Invalid port " + std::to_string(KNISPORT(s)) + " for the " + end_label(true, row));
    std::int32_t port = KNISPORT(s);
    // A server end listens on every local IPv4 address, so that a client
    // end on this machine or another reaches it; the host the front end
    // named for it is not used.
    SV_BIND(port, KNISFRN(s), KNISID(s), {});
    SV_LISTEN(1, port, 0, KNISID(s));
    // A port that is taken is said once; the accept attempts below bind it
    // again, so the end listens as soon as it comes free.
    if (const int error = LineEndBindError(port, KNISID(s)); error != 0) {
      POSTMSG(0, 0, 1, 2, port_taken(s, error));
      POSTMSG(0, 0, 1, -1, "It tries the port again until it is free, for at most " +
                               seconds_text(LineConnectTimeout()) + ".");
      flush_unit(CONSOLEUNIT);  // seen while the end waits
    }
  }
  for (std::int32_t c = 1; c <= clients; ++c) {
    if (!valid_port(KNICPORT(c)))
      stop("KNI_CLIENT", "Invalid port " + std::to_string(KNICPORT(c)) + " for the " + end_label(false, row_of(2, c)));
  }
  // Server ends are accepted and client ends connected in turns, so that
  // two processes holding ends of each other's lines both get through. The
  // limit counts from the moment the server ends listen.
  const Clock::time_point until = Clock::now() + LineConnectTimeout();
  for (;;) {
    bool all = true;
    for (std::int32_t s = 1; s <= servers; ++s) {
      if (KNISCHAN(s) != 0) continue;
      if (LineEndAccept(KNISPORT(s), KNISID(s), until)) {
        KNISCHAN(s) = -1;
      } else {
        all = false;
      }
    }
    for (std::int32_t c = 1; c <= clients; ++c) {
      if (KNICCHAN(c) != 0) continue;
      const std::string host(KNIHOST(NKNI_SRV + c).trimmed());
      if (LineEndConnect(host.c_str(), KNICPORT(c), KNICFRN(c), KNICID(c), until)) {
        KNICCHAN(c) = -1;
      } else {
        all = false;
      }
    }
    if (all) break;
    const Clock::time_point now = Clock::now();
    if (now >= until) connections_failed();
    bool accepting = false;
    for (std::int32_t s = 1; s <= servers; ++s) accepting = accepting || KNISCHAN(s) == 0;
    // Client connects are retried every 100 ms (the accept waits do that
    // while a server end is still waiting), the last wait cut to the limit.
    if (!accepting)
      std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(100), until - now));
  }
  g_connected = true;
}

// ---- handshake ----

void send_matrices() {
  for (std::int32_t s = 1; s <= NKNI_SRV; ++s) {
    const std::int32_t row = row_of(1, s);
    const std::int32_t n = conductors(row);
    Writer w = server_writer(s);
    w.put_int(kCodeG);
    w.put_int(n);
    for (std::int32_t a = 1; a <= n; ++a)
      for (std::int32_t b = a; b <= n; ++b) w.put_real(LINEMAT(a, b, row));
    w.send();
  }
  send_all(true);
}

void receive_matrices() {
  if (NKNI_CLI <= 0) return;
  const Clock::time_point until = wait_deadline();
  receive_all("KNI_CLIENT", false, until);
  for (std::int32_t c = 1; c <= NKNI_CLI; ++c) KNICCHAN(c) = 0;
  for (std::int32_t c = 1; c <= NKNI_CLI; ++c) {
    const std::int32_t row = row_of(2, c);
    Reader r = client_reader(c);
    while (KNICCHAN(c) == 0) {
      wait_message("KNI_CLIENT", false, r.port, r.kind, row, until, "matrix");
      if (r.get_int() != kCodeG) {  // another message: dropped
        unexpected("KNI_CLIENT", false, r, row);
        continue;
      }
      const std::int32_t n = r.get_int();
      const std::int32_t own = conductors(row);
      if (n != own || n > LINEMAT.extent(1))
        stop2("KNI_CLIENT", "The " + end_label(false, row) + " received a matrix of " + std::to_string(n),
              "conductors for a line of " + std::to_string(own) + ".");
      if (r.remaining() != 8 * (n * (n + 1) / 2))
        stop2("KNI_CLIENT", "The " + end_label(false, row) + " received a message", "of the wrong length.");
      for (std::int32_t a = 1; a <= n; ++a) {
        LINEMAT(a, a, row) = r.get_real();
        for (std::int32_t b = a + 1; b <= n; ++b) {
          const double v = r.get_real();
          LINEMAT(a, b, row) = v;
          LINEMAT(b, a, row) = v;
        }
      }
      KNICCHAN(c) = -1;
    }
  }
  // The received blocks into the client ends' subsystems, in the assembly
  // form of the network matrix.
  for (std::int32_t c = 1; c <= NKNI_CLI; ++c) {
    const std::int32_t row = row_of(2, c);
    const std::int32_t n = conductors(row);
    const std::int32_t ss = KNICLINE(c);
    const GmView gm = GETGM(ss);
    const MapView map = GETGMMAP(ss);
    for (std::int32_t a = 1; a <= n; ++a) {
      const std::int32_t na = KNICNODE(a, c);
      double sum = 0.0;
      for (std::int32_t b = 1; b <= n; ++b) {
        const std::int32_t nb = KNICNODE(b, c);
        sum += LINEMAT(a, b, row);
        if (nb != na) {
          gm(nb, na) = gm(nb, na) - LINEMAT(b, a, row);
          map(nb, na) = 255;
          map(na, nb) = 255;
        }
      }
      gm(na, na) = gm(na, na) + sum;
    }
  }
}

void send_timing() {
  for (std::int32_t c = 1; c <= NKNI_CLI; ++c) {
    Writer w = client_writer(c);
    w.put_int(kCodeJ);
    w.put_int(1);
    w.put_int(CURSTEP);
    w.put_real(DELT);
    w.put_real(FINTIM);
    w.send();
  }
  send_all(false);
}

void check_timing() {
  if (NKNI_SRV <= 0) return;
  const Clock::time_point until = wait_deadline();
  receive_all("KNI_INIT", true, until);
  for (std::int32_t s = 1; s <= NKNI_SRV; ++s) KNISCHAN(s) = 0;
  for (std::int32_t s = 1; s <= NKNI_SRV; ++s) {
    const std::int32_t row = row_of(1, s);
    Reader r = server_reader(s);
    while (KNISCHAN(s) == 0) {
      wait_message("KNI_INIT", true, r.port, r.kind, row, until, "timing");
      if (r.get_int() != kCodeJ) {
        unexpected("KNI_INIT", true, r, row);
        continue;
      }
      // A timing message of another form marks the end without a check.
      if (r.get_int() != 1) {
        KNISCHAN(s) = -1;
        continue;
      }
      if (r.remaining() != 4 + 8 + 8)
        stop2("KNI_INIT", "The " + end_label(true, row) + " received a message", "of the wrong length.");
      const std::int32_t step = r.get_int();
      const double delt = r.get_real();
      const double fintim = r.get_real();
      if (step != CURSTEP || !(std::fabs(delt - DELT) <= 1e-20 * DELT) ||
          !(std::fabs(fintim - FINTIM) <= 1e-20 * DELT))
        stop2("KNI_INIT", "Projects linked with KNI lines have different",
              " startup times, time steps or finish times.");
      KNISCHAN(s) = -1;
    }
  }
}

}  // namespace

void SND_KNI_NAME() {
  FE_PUT_INT(0, 19);
  FE_PUT_INT(0, NKNI_SRV);
  FE_PUT_INT(0, NKNI_CLI);
  for (const std::int32_t type : {1, 2}) {
    for (std::int32_t j = 1; j <= rows(); ++j) {
      if (LINETAB(j, 4) != type) continue;
      std::string name = line_name(j);
      if (name.size() > 199) name.resize(199);  // room for the terminator
      FE_PUT_STR(0, name);
    }
  }
  FE_SEND(0);
}

void REC_KNI_PORT() {
  for (std::int32_t k = 1; k <= KNIHOST.extent(1); ++k) KNIHOST(k) = "";
  std::int32_t total = 0;
  FE_GET_INT(0, total);
  if (total != NKNI_SRV + NKNI_CLI)
    stop("REC_KNI_PORT", "Total number received does not match the total number of KNI lines");
  const bool first = ISFIRSTRUN;
  if (first) {
    g_server_settings.assign(static_cast<std::size_t>(std::max(0, NKNI_SRV)), EndSetting{});
    g_client_settings.assign(static_cast<std::size_t>(std::max(0, NKNI_CLI)), EndSetting{});
  }
  char host_name[256] = {};
  gethostname(host_name, sizeof host_name - 1);
  for (const bool server : {true, false}) {
    const std::int32_t count = server ? NKNI_SRV : NKNI_CLI;
    for (std::int32_t k = 1; k <= count; ++k) {
      std::int32_t id = 0, port = 0, peer = 0;
      FixedText<72> host;
      FE_GET_INT(0, id);
      FE_GET_STR(0, host);
      FE_GET_INT(0, port);
      FE_GET_INT(0, peer);
      // Later runs keep the links and tables of the first run: their values
      // are read and dropped.
      if (!first) continue;
      const std::int32_t row = row_of(server ? 1 : 2, k);
      if (!valid_port(port))
        stop("REC_KNI_PORT", "Invalid port " + std::to_string(port) + " for the " + end_label(server, row));
      auto& settings = server ? g_server_settings : g_client_settings;
      settings[static_cast<std::size_t>(k - 1)] = EndSetting{port, id, peer};
      if (server) {
        KNIHOST(k) = "localhost";
        KNISID(k) = id;
        KNISPORT(k) = port;
        KNISFRN(k) = peer;
      } else {
        KNIHOST(NKNI_SRV + k) = host;
        KNICID(k) = id;
        KNICPORT(k) = port;
        KNICFRN(k) = peer;
      }
      console_free(server ? "server lines: Clientid, name, port, host,frn clientid "
                          : "client lines: Clientid, name, port, host, frn clientid ",
                   INSTANCE_ID, line_name(row), port, std::string(host.trimmed()), peer);
    }
  }
}

void KNI_CLIENT() {
  if (NKNI_SRV <= 0 && NKNI_CLI <= 0) return;
  g_signals_dropped.assign(static_cast<std::size_t>(std::max(0, rows())), false);
  for (std::int32_t s = 1; s <= NKNI_SRV; ++s) KNISCHAN(s) = 0;
  for (std::int32_t c = 1; c <= NKNI_CLI; ++c) KNICCHAN(c) = 0;
  if (ISFIRSTRUN && !g_connected) {
    if (g_server_settings.empty() && g_client_settings.empty()) {
      // Ports from the console (no front end): remembered for later runs.
      for (std::int32_t s = 1; s <= NKNI_SRV; ++s)
        g_server_settings.push_back({KNISPORT(s), KNISID(s), KNISFRN(s)});
      for (std::int32_t c = 1; c <= NKNI_CLI; ++c)
        g_client_settings.push_back({KNICPORT(c), KNICID(c), KNICFRN(c)});
    }
    connect_ends();
  } else if (g_connected) {
    // A later run goes on over the links of the first: the ports asked at
    // the console again, or read from the data again, are not used.
    const auto keep = [](const std::vector<EndSetting>& settings, std::int32_t k, std::int32_t& port,
                         std::int32_t& id, std::int32_t& peer) {
      if (k > static_cast<std::int32_t>(settings.size())) return;
      const EndSetting& e = settings[static_cast<std::size_t>(k - 1)];
      port = e.port;
      id = e.id;
      peer = e.peer_id;
    };
    for (std::int32_t s = 1; s <= NKNI_SRV; ++s) keep(g_server_settings, s, KNISPORT(s), KNISID(s), KNISFRN(s));
    for (std::int32_t c = 1; c <= NKNI_CLI; ++c) keep(g_client_settings, c, KNICPORT(c), KNICID(c), KNICFRN(c));
  }
  if (ISINITSTEP) {
    send_matrices();
    receive_matrices();
  }
  send_timing();
  check_timing();
}

void KNI_SEND_H() {
  if (NKNI_CLI <= 0) return;
  for (std::int32_t c = 1; c <= NKNI_CLI; ++c) {
    const std::int32_t row = row_of(2, c);
    const std::int32_t n = conductors(row);
    Writer w = client_writer(c);
    w.put_int(kCodeH);
    w.put_real(TIME);
    for (std::int32_t k = 1; k <= n; ++k) w.put_real(VNODE(KNICNODE(k, c), KNICLINE(c)));
    write_signals(w, row);
    w.send();
  }
  send_all(false);
}

void KNI_RECV_H() {
  if (NKNI_SRV <= 0) return;
  const Clock::time_point until = wait_deadline();
  receive_all("TLINE_HIST", true, until);
  for (std::int32_t s = 1; s <= NKNI_SRV; ++s) KNISCHAN(s) = 0;
  for (std::int32_t s = 1; s <= NKNI_SRV; ++s) {
    const std::int32_t row = row_of(1, s);
    const std::int32_t n = conductors(row);
    Reader r = server_reader(s);
    while (KNISCHAN(s) == 0) {
      wait_message("TLINE_HIST", true, r.port, r.kind, row, until, "voltage");
      if (r.get_int() != kCodeH) {
        unexpected("TLINE_HIST", true, r, row);
        continue;
      }
      if (r.remaining() < 8 * (n + 1) + 4)
        stop2("TLINE_HIST", "The " + end_label(true, row) + " received a message", "of the wrong length.");
      r.get_real();  // the sender's time, not compared
      for (std::int32_t k = 1; k <= n; ++k) KNISBUF(k, s) = r.get_real();
      read_signals("TLINE_HIST", r, true, row);
      KNISCHAN(s) = -1;
    }
  }
}

void KNI_SEND_I() {
  if (NKNI_SRV <= 0) return;
  for (std::int32_t s = 1; s <= NKNI_SRV; ++s) {
    const std::int32_t row = row_of(1, s);
    const std::int32_t n = conductors(row);
    Writer w = server_writer(s);
    w.put_int(kCodeI);
    w.put_real(TIME);
    for (std::int32_t k = 1; k <= n; ++k) w.put_real(LINECUR(k, 2, row));
    write_signals(w, row);
    w.send();
  }
  send_all(true);
}

void KNI_RECV_I() {
  if (NKNI_CLI <= 0) return;
  const Clock::time_point until = wait_deadline();
  receive_all("TLINE_HIST", false, until);
  for (std::int32_t c = 1; c <= NKNI_CLI; ++c) KNICCHAN(c) = 0;
  for (std::int32_t c = 1; c <= NKNI_CLI; ++c) {
    const std::int32_t row = row_of(2, c);
    const std::int32_t n = conductors(row);
    Reader r = client_reader(c);
    while (KNICCHAN(c) == 0) {
      wait_message("TLINE_HIST", false, r.port, r.kind, row, until, "current");
      if (r.get_int() != kCodeI) {
        unexpected("TLINE_HIST", false, r, row);
        continue;
      }
      if (r.remaining() < 8 * (n + 1) + 4)
        stop2("TLINE_HIST", "The " + end_label(false, row) + " received a message", "of the wrong length.");
      r.get_real();
      for (std::int32_t k = 1; k <= n; ++k) {
        const double v = r.get_real();
        CSRC(KNICNODE(k, c), KNICLINE(c)) -= v;
        // The end's current before the end-of-step product is added: minus
        // the history current, as for any other line end.
        LINECUR(k, 1, row) = v;
      }
      read_signals("TLINE_HIST", r, false, row);
      KNICCHAN(c) = -1;
    }
  }
}

void KNI_EXCH_H() {
  KNI_SEND_H();
  KNI_RECV_H();
}

void KNI_EXCH_I() {
  KNI_SEND_I();
  KNI_RECV_I();
}

void RESET_KNI_LINKS() {
  g_server_settings.clear();
  g_client_settings.clear();
  g_connected = false;
  g_signals_dropped.clear();
  ReleaseLineLinks();
}

}  // namespace kalvo
