// The launcher's side of the front-end link: message table, connection over
// the message bus or TCP, the shutdown exchange and the release of the link
// objects.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/curve_file.hpp"
#include "host/exchange.hpp"
#include "host/link_state.hpp"
#include "host/message_table.hpp"
#include "host/msgbus.hpp"
#include "include/orvenv3.hpp"
#include "run/launcher.hpp"

namespace kalvo {

namespace {

std::string FrontEndHost(const LaunchOptions& options) {
  return options.host ? *options.host : std::string("localhost");
}

void ReportConnectFailure(const std::string& host, std::int32_t port, int error) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", gProgramName.c_str(),
               error != 0 ? std::strerror(error) : "Unknown error");
  std::fprintf(stderr, "Failed to connect to %s:%hu\n", host.c_str(),
               static_cast<unsigned short>(port));
}

}  // namespace

bool ConnectionWanted(const LaunchOptions& options) {
  return !options.standalone && options.port != -1 && options.locale.has_value();
}

void CreateMessageTable() { SetMessageTable(std::make_unique<MessageTable>(KalvoMessageCatalogue())); }

bool ConnectFrontEnd() {
  const LaunchOptions& options = gLaunchOptions;
  if (!ConnectionWanted(options)) return true;
  const std::string host = FrontEndHost(options);

  if (options.useBus && options.busLibrary) {
    const std::string& plugin = *options.busLibrary;
    std::string reason;
    if (LoadBusLibrary(plugin, &reason)) {
      const int result =
          BusInitialize(BusInitArguments(gProgramName, host, options.port, options.id));
      if (BusInitFailed(result)) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: message bus '%s' did not start: %s (Communication_Initialize gave %d)\n",
                     gProgramName.c_str(), plugin.c_str(), BusInitFailureText(result), result);
        std::fprintf(stderr, "Failed to connect to %s:%hu over the message bus\n", host.c_str(),
                     static_cast<unsigned short>(options.port));
        return false;
      }
      SetFrontEnd(std::make_unique<ExchangeVexlanServer>(0));
      gBusActive = true;
      gBusChannels = true;
      return true;
    }
    // Without a usable bus the front end is reached over TCP; the user is
    // told, since a front end waiting on the bus would see nothing.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: message bus '%s' not used: %s; connecting over TCP\n",
                 gProgramName.c_str(), plugin.c_str(), reason.c_str());
  }

  if (options.port < 0 || options.port > 65535) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: front-end port %d is outside 0 to 65535\n", gProgramName.c_str(),
                 options.port);
    std::fprintf(stderr, "Failed to connect to %s:%hu\n", host.c_str(),
                 static_cast<unsigned short>(options.port));
    return false;
  }
  auto exchange = std::make_unique<ExchangeTcp>();
  errno = 0;
  if (!exchange->Connect(host, options.port)) {
    const int error = errno;
    exchange.reset();
    ReportConnectFailure(host, options.port, error);
    return false;
  }
  SetFrontEnd(std::move(exchange));
  return true;
}

bool ShutdownFrontEnd() {
  Exchange* frontEnd = GetFrontEnd();
  if (frontEnd == nullptr) return true;
  frontEnd->PutInt(kShutdownRecord);
  frontEnd->Send();
  // Every message up to the front end's -999 is discarded. A link that
  // closed or failed (reported by the exchange) cannot answer any more: the
  // wait ends there, and the run's outcome stands.
  for (;;) {
    if (!frontEnd->Receive(true)) break;
    if (frontEnd->Remaining() >= 4) {
      std::int32_t record = 0;
      frontEnd->GetInt(record);
      if (record == kShutdownRecord) break;
    }
  }
  if (gBusActive) {
    BusFinalize();
    gBusActive = false;
  }
  return true;
}

void ReleaseFrontEnd() {
  std::fflush(nullptr);
  ReleaseLinkState();
  gBusChannels = false;
  // The output-curve file is complete once its writer is gone.
  CloseOutputFileOfRun();
}

}  // namespace kalvo
