// fakefe: a scriptable test front end for the KALVO engine.
//
// Usage: fakefe [--log FILE] [--port-file FILE] [--timeout SECONDS] SCRIPT
//
// It plays the front end's side of the engine's link: listens on a loopback
// TCP port, accepts the engine's connection, sends the 12-byte byte-order
// handshake and then exchanges messages (a length word and typed values),
// or serves the front end's side of the message bus (see "bus" below). Every
// wait has a time limit, so a script never hangs.
//
// Script: one command per line. Blank lines and everything from a "#" that
// starts a word are skipped. Words are separated by blanks; a word in double
// quotes may hold blanks; \" \\ \n \t \r \0 are escapes inside and outside
// quotes.
//
//   timeout SECONDS     time limit of every later wait (default 10; also
//                       --timeout)
//   log FILE            log every message received (and sent) to FILE, one
//                       line each (also --log)
//   order little|big    byte order of the handshake and of every value from
//                       the next accept on (default: little)
//   listen PORT [FILE]  bind to PORT on the loopback address (0: a free port
//                       chosen by the system) and listen; prints
//                       "fakefe: listening on port N" and writes N and a line
//                       end to FILE (or to the --port-file), the file
//                       appearing whole once the port is open
//   accept              wait for the engine's connection, then send the
//                       handshake in the chosen byte order
//   bus PORT [FILE]     the message bus instead of TCP: listen on PORT (0: a
//                       free port) for the connection of the engine's bus
//                       plug-in (libkalvo_msgbus.so, given to the engine with
//                       "-vexlan" and this port with "-port"), print and
//                       write the port as listen does, then wait for the
//                       plug-in like accept; messages then travel whole,
//                       without handshake or length word, in this machine's
//                       byte order
//   cosim-echo ID       over the bus: from now on answer every co-simulation
//                       frame the engine sends to peer ID (big-endian channel
//                       id, time, values) with a frame of the same channel
//                       and time whose values are each one higher
//   cosim-frame ID CHANNEL TIME [VALUES...]
//                       over the bus: send the engine one co-simulation
//                       frame as if from the simulator of bus id ID: the
//                       channel id, then the time and the values as
//                       big-endian reals ("nan" and "inf" are taken too)
//   send VALUES...      send one message holding the values
//   expect VALUES...    take the next message and check its values in order
//   recv                take the next message without checking it
//   skip-until VALUES...
//                       take messages until one whose first values match
//                       VALUES (that one is taken too)
//   shutdown            the shutdown exchange: take messages until one whose
//                       first integer is -999, then send the message [-999]
//   close               close the connection now
//   expect-close        wait until the engine closes the connection; a
//                       message arriving first is a failure
//   sleep MS            pause MS milliseconds
//   print WORDS...      write the words on standard output (marks for tests)
//
// VALUES: "int N" (decimal, or 0x hexadecimal), "real X", "str TEXT" (at most
// 511 characters, sent with its NUL). In expect and skip-until also
// "int *", "real *" and "str *" (any value), "real X~T" (|value - X| <= T;
// without ~ a real matches when equal within 1e-12 relative) and a last
// "..." (the rest of the message is not looked at; without it the message
// must hold nothing after the values).
//
// Log lines: "recv N bytes=B first=I | hex bytes" for the N-th message
// received (B bytes of values, after the length word over TCP, I its first integer in
// the link's byte order, "-" when shorter than 4 bytes; at most 64 bytes
// shown), "send bytes=B first=I" for messages sent, "closed" when the
// engine closed the connection.
//
// Exit status: 0 when every command succeeded; 1 when a check failed, a
// wait timed out or the connection closed too early ("fakefe: line N: ..."
// on the error stream); 2 for a bad command line or script.

#include <poll.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "host/exchange.hpp"
#include "tools/fakefe/script.hpp"
#include "tools/msgbus/bus_peer.hpp"

namespace kalvo::fakefe {

namespace {

using Clock = std::chrono::steady_clock;

// Read access to the bytes of the received message, for the log.
class RawAccess {
 public:
  virtual ~RawAccess() = default;
  virtual const char* ReceivedBytes() const = 0;
  virtual void SetReadPosition(std::int32_t position) = 0;
};

template <class Base>
class Logged : public Base, public RawAccess {
 public:
  using Base::Base;
  const char* ReceivedBytes() const override { return this->recv_.data(); }
  void SetReadPosition(std::int32_t position) override { this->recv_.set_position(position); }
};

using FrontEndTcp = Logged<ExchangeTcp>;
using FrontEndBus = Logged<msgbus::ExchangeBusPeer>;

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Wait { Message, Closed, Timeout };

class Runner {
 public:
  Runner(double timeout, const std::string& logPath, std::string portFile)
      : timeout_(timeout), portFile_(std::move(portFile)) {
    if (!logPath.empty()) OpenLog(logPath);
  }
  ~Runner() {
    Disconnect();
    if (log_ != nullptr && log_ != stdout) std::fclose(log_);
  }

  int Run(const std::vector<Command>& commands) {
    for (const Command& command : commands) {
      line_ = command.line;
      try {
        Execute(command);
      } catch (const Failure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "fakefe: line %d: %s\n", line_, failure.what());
        Log("failed at line " + std::to_string(line_) + ": " + failure.what());
        Disconnect();
        return 1;
      }
    }
    Disconnect();
    return 0;
  }

 private:
  void OpenLog(const std::string& path) {
    if (log_ != nullptr && log_ != stdout) std::fclose(log_);
    log_ = path == "-" ? stdout : std::fopen(path.c_str(), "a");
    if (log_ == nullptr) {
      throw Failure("cannot open the log file '" + path + "': " + std::strerror(errno));
    }
  }

  void Log(const std::string& text) {
    if (log_ == nullptr) return;
    std::fprintf(log_, "%s\n", text.c_str());
    std::fflush(log_);
  }

  int TimeoutMs() const { return static_cast<int>(timeout_ * 1000.0 + 0.5); }

  Exchange& Link() {
    if (link_ == nullptr) throw Failure("no connection (accept or bus first)");
    return *link_;
  }

  void Disconnect() {
    link_ = nullptr;
    raw_ = nullptr;
    tcp_.reset();
    busLink_.reset();
    bus_.reset();
  }

  void Execute(const Command& command) {
    switch (command.verb) {
      case Command::Verb::Timeout: timeout_ = command.number; break;
      case Command::Verb::Log: OpenLog(command.words[0]); break;
      case Command::Verb::Order: bigEndian_ = command.bigEndian; break;
      case Command::Verb::Listen:
        DoListen(static_cast<std::int32_t>(command.number), PortFile(command));
        break;
      case Command::Verb::Accept: DoAccept(); break;
      case Command::Verb::Bus: DoBus(static_cast<std::int32_t>(command.number), PortFile(command)); break;
      case Command::Verb::CosimEcho: DoCosimEcho(static_cast<std::int32_t>(command.number)); break;
      case Command::Verb::CosimFrame: DoCosimFrame(command); break;
      case Command::Verb::Send: {
        Exchange& link = Link();
        PutItems(link, command.items);
        SendMessage(link);
        break;
      }
      case Command::Verb::Expect: {
        Exchange& link = Link();
        NeedMessage("expect");
        const std::string mismatch = CheckItems(link, command.items, false);
        if (!mismatch.empty()) throw Failure("expect: " + mismatch);
        break;
      }
      case Command::Verb::Recv:
        Link();
        NeedMessage("recv");
        break;
      case Command::Verb::SkipUntil: {
        Exchange& link = Link();
        for (;;) {
          NeedMessage("skip-until");
          if (CheckItems(link, command.items, true).empty()) break;
        }
        break;
      }
      case Command::Verb::Shutdown: DoShutdown(); break;
      case Command::Verb::Close:
        Disconnect();
        Log("close");
        break;
      case Command::Verb::ExpectClose: {
        Link();
        const Wait wait = WaitMessage();
        if (wait == Wait::Message) throw Failure("expect-close: a message arrived");
        if (wait == Wait::Timeout) throw Failure("expect-close: the connection stayed open");
        Disconnect();
        break;
      }
      case Command::Verb::Sleep:
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<long long>(command.number * 1000.0)));
        break;
      case Command::Verb::Print: {
        std::string text;
        for (const std::string& word : command.words) text += (text.empty() ? "" : " ") + word;
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        break;
      }
    }
  }

  const std::string& PortFile(const Command& command) const {
    return command.words.size() > 1 ? command.words[1] : portFile_;
  }

  void Announce(std::int32_t port, const std::string& portFile) {
    std::printf("fakefe: listening on port %d\n", port);
    std::fflush(stdout);
    if (!portFile.empty()) WritePortFile(portFile, port);
  }

  static void WritePortFile(const std::string& path, std::int32_t port) {
    const std::string temporary = path + ".tmp";
    {
      std::ofstream out(temporary, std::ios::trunc);
      out << port << '\n';
      if (!out) throw Failure("cannot write the port file '" + temporary + "'");
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
      throw Failure("cannot write the port file '" + path + "': " + std::strerror(errno));
    }
  }

  void DoListen(std::int32_t port, const std::string& portFile) {
    Disconnect();
    tcp_ = std::make_unique<FrontEndTcp>();
    const std::int32_t bound = ExchangeBind(*tcp_, port, "localhost");
    if (bound < 0) throw Failure("cannot bind port " + std::to_string(port));
    if (tcp_->Listen(1) != 0) throw Failure("cannot listen: " + std::string(std::strerror(errno)));
    Log("listen " + std::to_string(bound));
    Announce(bound, portFile);
  }

  void DoAccept() {
    if (!tcp_ || link_ != nullptr) throw Failure("accept: listen first");
    const bool nativeBig = std::endian::native == std::endian::big;
    tcp_->SetPeerOrderReversed(bigEndian_ != nativeBig);
    const auto deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs());
    while (!tcp_->Accept()) {
      if (Clock::now() >= deadline) throw Failure("accept: no connection within the time limit");
    }
    link_ = tcp_.get();
    raw_ = tcp_.get();
    Log(std::string("accept, handshake ") + (bigEndian_ ? "big" : "little") + "-endian");
  }

  void DoBus(std::int32_t port, const std::string& portFile) {
    Disconnect();
    bus_ = std::make_unique<msgbus::BusPeer>();
    const int bound = bus_->Listen(port);
    if (bound < 0) throw Failure("bus: cannot listen on port " + std::to_string(port));
    Log("bus listen " + std::to_string(bound));
    Announce(bound, portFile);
    if (!bus_->Accept(TimeoutMs())) throw Failure("bus: the plug-in did not connect within the time limit");
    busLink_ = std::make_unique<FrontEndBus>(*bus_);
    link_ = busLink_.get();
    raw_ = busLink_.get();
    Log("bus accept, instance " + std::to_string(bus_->instance_id()));
  }

  // Co-simulation frames carry their reals big-endian.
  static double GetBigReal(const unsigned char* p) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | p[i];
    double value = 0.0;
    std::memcpy(&value, &bits, 8);
    return value;
  }
  static void PutBigReal(unsigned char* p, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  }

  void DoCosimEcho(std::int32_t peer) {
    if (!busLink_) throw Failure("cosim-echo: no message bus (bus first)");
    msgbus::BusPeer* bus = bus_.get();
    busLink_->SetOtherHandler([this, bus, peer](const msgbus::Frame& f) {
      if (f.channel != msgbus::Channel::kClient || f.id != peer || f.data.size() < 12) return;
      std::vector<unsigned char> answer = f.data;
      for (std::size_t at = 12; at + 8 <= answer.size(); at += 8)
        PutBigReal(answer.data() + at, GetBigReal(answer.data() + at) + 1.0);
      bus->Send(msgbus::Channel::kClient, peer, answer.data(), answer.size());
      Log("cosim-echo " + std::to_string(answer.size()) + " bytes");
    });
  }

  void DoCosimFrame(const Command& command) {
    if (!busLink_) throw Failure("cosim-frame: no message bus (bus first)");
    const auto peer = static_cast<std::int32_t>(command.number);
    const auto channel = static_cast<std::uint32_t>(command.items[0].integer);
    std::vector<unsigned char> frame(4 + 8 * (command.items.size() - 1));
    for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<unsigned char>(channel >> (24 - 8 * i));
    for (std::size_t k = 1; k < command.items.size(); ++k)
      PutBigReal(frame.data() + 4 + 8 * (k - 1), command.items[k].real);
    if (!bus_->Send(msgbus::Channel::kClient, peer, frame.data(), frame.size()))
      throw Failure("cosim-frame: the bus connection is closed");
    Log("cosim-frame " + std::to_string(frame.size()) + " bytes");
  }

  void SendMessage(Exchange& link) {
    // Over TCP the send position counts the 4 bytes of the length word.
    const std::int32_t header = tcp_ && link_ == tcp_.get() ? 4 : 0;
    const std::int32_t bytes = link.send_position() - header;
    std::string first = "-";
    if (bytes >= 4) {
      std::uint32_t u = 0;
      std::memcpy(&u, link.send_data() + header, 4);
      if (link.swap()) u = (u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24);
      first = std::to_string(static_cast<std::int32_t>(u));
    }
    link.Send();
    Log("send bytes=" + std::to_string(bytes) + " first=" + first);
    if (link.IsClosed()) {
      std::fputc('\n', stderr);  // ends the exchange's own report line
      throw Failure("send: the connection is closed");
    }
  }

  Wait WaitMessage() {
    Exchange& link = Link();
    link.SetReceiveTimeout(std::max(1, TimeoutMs()));
    if (link.Receive(true)) {
      LogMessage(link);
      return Wait::Message;
    }
    if (link.IsClosed()) {
      std::fputc('\n', stderr);  // ends the exchange's own report line
      Log("closed");
      return Wait::Closed;
    }
    return Wait::Timeout;
  }

  void NeedMessage(const char* what) {
    const Wait wait = WaitMessage();
    if (wait == Wait::Closed) throw Failure(std::string(what) + ": the engine closed the connection");
    if (wait == Wait::Timeout) throw Failure(std::string(what) + ": no message within the time limit");
  }

  void LogMessage(Exchange& link) {
    ++received_;
    const std::int32_t start = link.read_position();
    const std::int32_t bytes = link.Remaining();
    std::string first = "-";
    if (bytes >= 4) {
      std::int32_t value = 0;
      link.GetInt(value);
      raw_->SetReadPosition(start);
      first = std::to_string(value);
    }
    std::ostringstream line;
    line << "recv " << received_ << " bytes=" << bytes << " first=" << first << " |";
    const char* data = raw_->ReceivedBytes() + start;
    char hex[4];
    for (std::int32_t i = 0; i < bytes && i < 64; ++i) {
      std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(data[i]));
      line << hex;
    }
    if (bytes > 64) line << " ...";
    Log(line.str());
  }

  void DoShutdown() {
    Exchange& link = Link();
    for (;;) {
      NeedMessage("shutdown");
      if (link.Remaining() >= 4) {
        std::int32_t first = 0;
        link.GetInt(first);
        if (first == -999) break;
      }
    }
    link.PutInt(-999);
    SendMessage(link);
  }

  double timeout_;
  std::string portFile_;
  std::FILE* log_ = nullptr;
  bool bigEndian_ = false;
  int line_ = 0;
  long received_ = 0;
  std::unique_ptr<FrontEndTcp> tcp_;          // listening, then connected
  std::unique_ptr<msgbus::BusPeer> bus_;
  std::unique_ptr<FrontEndBus> busLink_;
  Exchange* link_ = nullptr;                  // the connection in use
  RawAccess* raw_ = nullptr;
};

int Usage() {
  std::fprintf(stderr,
               "usage: fakefe [--log FILE] [--port-file FILE] [--timeout SECONDS] SCRIPT\n");
  return 2;
}

}  // namespace

int Main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::string logPath;
  std::string portFile;
  std::string scriptPath;
  double timeout = 10.0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--log" || arg == "--port-file" || arg == "--timeout") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--log") {
        logPath = value;
      } else if (arg == "--port-file") {
        portFile = value;
      } else {
        char* end = nullptr;
        timeout = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || *end != '\0' || !(timeout > 0.0) || timeout > 3600.0) {
          std::fprintf(stderr, "fakefe: bad --timeout '%s'\n", value.c_str());
          return 2;
        }
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else if (scriptPath.empty()) {
      scriptPath = arg;
    } else {
      return Usage();
    }
  }
  if (scriptPath.empty()) return Usage();

  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "fakefe: cannot read the script '%s'\n", scriptPath.c_str());
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<Command> commands;
  try {
    commands = ParseScript(text.str());
  } catch (const ScriptError& error) {
    std::fprintf(stderr, "fakefe: %s: %s\n", scriptPath.c_str(), error.what());
    return 2;
  }
  try {
    Runner runner(timeout, logPath, portFile);
    return runner.Run(commands);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "fakefe: %s\n", failure.what());
    return 1;
  }
}

}  // namespace kalvo::fakefe

int main(int argc, char** argv) { return kalvo::fakefe::Main(argc, argv); }
