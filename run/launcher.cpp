// Program entry and the two launches.
#include "run/launcher.hpp"

#include <csignal>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <strings.h>
#include <vector>

#include "base/fatal.hpp"
#include "base/units.hpp"
#include "host/curve_file.hpp"
#include "include/orvenv3.hpp"
#include "run/engine_main.hpp"
#include "run/options.hpp"

namespace kalvo {

namespace {

constexpr std::size_t kHostNameRoom = 127;  // characters of gHostName

EngineEntry gEngineEntry = nullptr;

bool SameWord(const char* text, const char* word) { return strcasecmp(text, word) == 0; }

enum class EngineEnd { Normal, Fatal };

// Calls the engine main program; the fatal jump point. A FatalStop (or any
// other escaping error, which is reported and taken as a fatal stop) ends
// the engine with its status.
EngineEnd CallEngine(std::int8_t& report, std::int8_t& connect, std::string& host,
                     std::int32_t& port, std::int32_t& id, int& status) {
  try {
    if (gEngineEntry != nullptr) {
      gEngineEntry(report, connect, host, port, id);
    } else {
      ENGINE_MAIN(report, connect, host, port, id);
    }
    return EngineEnd::Normal;
  } catch (const FatalStop& stop) {
    status = stop.status();
    // A front end that went away before the first run ends the program as
    // one that cannot be reached: status 1, and no fatal stop.
    if ((connect & 1) != 0 && status == kFrontEndLostStatus) return EngineEnd::Fatal;
    // The fatal-stop service ends an unconnected run by itself, without a
    // status line.
    gQuietStop = status == 0 || (connect == 0 && status == 2000);
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: internal error: %s\n", gProgramName.c_str(), error.what());
    status = 2000;
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: internal error\n", gProgramName.c_str());
    status = 2000;
  }
  gFatalStopped = true;
  return EngineEnd::Fatal;
}

int ExitCode(int status) {
  if (gFatalStopped || gWriteFailed) return 2;
  return status == 0 ? 0 : 1;
}

}  // namespace

void SetEngineEntry(EngineEntry entry) { gEngineEntry = entry; }

void ResetLauncherState() {
  gLaunchOptions = LaunchOptions{};
  OUTTYPE = 0;
  gProgramName.clear();
  gStatusReport = 0;
  gConnect = 0;
  gHostName.clear();
  gFrontEndPort = 0;
  gInstanceId = 0;
  gStandAlone = false;
  gFatalStopped = false;
  gQuietStop = false;
  gWriteFailed = false;
  std::setlocale(LC_ALL, "C");
}

void FlushAndCloseAll() {
  std::vector<IoFailure> failed;
  const bool written = close_all_units(failed);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  if (written) return;
  // A file still open at the end lost data: the run's results are not
  // complete, whatever else the run reported.
  gWriteFailed = true;
  for (const IoFailure& f : failed) ReportLostFile(f.file, io_failure_text(f));
  if (failed.empty()) ReportLostFile("", io_failure_text());
}

namespace {

// A line on the error stream, after what the console has printed so far;
// the run's results are not complete, whatever else it reported.
void TellWriteFailure(const std::string& line) {
  gWriteFailed = true;
  std::fflush(stdout);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

void ReportLostFile(std::string_view file, std::string_view reason) {
  std::string line = file.empty() ? "KALVO: Error while writing an output file ("
                                  : "KALVO: Error while writing file: " + std::string(file) + " (";
  line.append(reason);
  line.append(")\n");
  TellWriteFailure(line);
}

void CloseOutputFileOfRun() {
  std::string path;
  const CurveFileEnd end = CloseOutputFile(path);
  switch (end.state) {
    case CurveFileEnd::State::Written: break;
    case CurveFileEnd::State::NotWritten: {
      // With the system's reason, in the words of a text output file's.
      std::string reason = "the output-curve file could not be written completely";
      if (end.error != 0) reason += ": " + io_failure_text(IoFailure{path, end.error});
      ReportLostFile(path, reason);
      break;
    }
    case CurveFileEnd::State::FolderNotFlushed:
      TellWriteFailure("KALVO: Error while flushing the folder of file: " + path + " (" +
                       io_failure_text(IoFailure{path, end.error}) +
                       "): the output-curve file is whole and keeps its name, but its entry in the folder "
                       "may not be on the disk yet\n");
      break;
  }
}

int LaunchV5() {
  LaunchOptions& options = gLaunchOptions;
  SetLocale(options.locale ? *options.locale : std::string("english-us"));

  gConnect = ConnectionWanted(options) ? 1 : 0;
  gFrontEndPort = options.port;
  gInstanceId = options.id;
  gHostName = options.host ? *options.host : std::string("localhost");
  if (gHostName.size() > kHostNameRoom) gHostName.resize(kHostNameRoom);
  gStatusReport = 1;

  int status = 0;
  try {
    CreateMessageTable();
    if (!ConnectFrontEnd()) {
      status = 1;
    } else {
      gFrontEndPort = options.port;
      gInstanceId = options.id;
      if (CallEngine(gStatusReport, gConnect, gHostName, gFrontEndPort, gInstanceId, status) ==
          EngineEnd::Normal) {
        status = 0;
      }
    }
    // The run's files are complete before the front end hears of the end.
    FlushAndCloseAll();
    // The exchange never changes the status: after a normal run the front
    // end has had the end of every run, so one that goes away instead of
    // answering leaves status 0; after a fatal stop the fatal status stands.
    ShutdownFrontEnd();
  } catch (const FatalStop& stop) {
    // A fatal stop outside the engine (message table, link set-up).
    status = stop.status();
    gFatalStopped = true;
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: internal error: %s\n", gProgramName.c_str(), error.what());
    status = 2000;
    gFatalStopped = true;
  }
  ReleaseFrontEnd();
  FlushAndCloseAll();
  return status;
}

int LaunchAlone(int, char**) {
  std::int8_t report = 0;
  std::int8_t connect = 0;
  std::string host;
  std::int32_t port = 0;
  int status = 0;
  if (CallEngine(report, connect, host, port, gInstanceId, status) == EngineEnd::Normal) {
    status = 0;
  }
  gQuietStop = true;  // this launch prints no status line
  return status;
}

int LauncherMain(int argc, char** argv) {
  gProgramName = argc > 0 && argv[0] ? argv[0] : "";
  // A write past a file size limit (a full quota, "ulimit -f") fails with an
  // error that the writers report, naming the file, instead of ending the
  // process by a signal that leaves half-written files behind.
  std::signal(SIGXFSZ, SIG_IGN);

  if (argc >= 2 && SameWord(argv[1], "-v5")) {
    ParseOptions(gLaunchOptions, argc, argv);
    const int status = LaunchV5();
    if (!gQuietStop) {
      std::printf("%s exiting.  Status code = %d\n", gProgramName.c_str(), status);
    }
    FlushAndCloseAll();
    return ExitCode(status);
  }

  // Legacy words, in this order, each at most once.
  int p = 1;
  if (p < argc && SameWord(argv[p], "-v4")) ++p;
  if (p < argc && SameWord(argv[p], "-v3")) ++p;
  if (p < argc && SameWord(argv[p], "-v2")) ++p;
  if (p < argc && SameWord(argv[p], "-startup:alone")) {
    ++p;
    gStandAlone = true;
  }
  // A host and port pair after them belongs to an older front end.
  bool pair = false;
  if (p + 1 < argc) {
    const std::int32_t port = ArgumentInteger(argv[p + 1]);
    if (port != 0) {
      gHostName = argv[p];
      if (gHostName.size() > kHostNameRoom) gHostName.resize(kHostNameRoom);
      gFrontEndPort = static_cast<std::uint16_t>(port);
      gConnect = 1;
      pair = true;
    }
  }
  // "/ID" anywhere; the last one wins; without a value it is ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (SameWord(argv[i], "/ID")) {
      gInstanceId = static_cast<std::uint16_t>(ArgumentInteger(argv[i + 1]));
      ++i;
    }
  }

  int status = 0;
  if (pair) {
    std::printf("%s exiting. Incompatible KALVO library. ", gProgramName.c_str());
  } else if (gStandAlone) {
    status = LaunchAlone(argc, argv);
  }
  CloseOutputFileOfRun();
  FlushAndCloseAll();
  return ExitCode(status);
}

}  // namespace kalvo
