#pragma once
// Run configuration given by the launcher and the front end: connection, output type and paths.

#include <cstdint>
#include <optional>
#include <string>

namespace kalvo {

// Launch options of a front-end-driven engine ("-v5" command line and the
// response files it names). A text option not given is empty (no value); a
// later occurrence of an option replaces an earlier one.
struct LaunchOptions {
  std::optional<std::string> busLibrary;     // "-vexlan": message-bus plug-in path
  std::optional<std::string> recordLibrary;  // "-outwriter": record-file plug-in path
  std::optional<std::string> outputPath;     // "-out": kept, nothing reads it
  std::int32_t outputType = 0;               // "-outtype": 0 "legacy" text files, 1 "bin" curve file
  std::optional<std::string> host;           // "-host": front-end host ("localhost" when none)
  std::optional<std::string> locale;         // "-locale": locale name
  std::int32_t port = -1;                    // "-port": front-end port, -1 when none
  std::int32_t id = 1;                       // "-id": instance id
  bool standalone = false;                   // "-standalone": no front end
  bool useBus = false;                       // "-vexlan" given: try the message bus
  std::int32_t configDepth = 0;              // response files being read
  std::int32_t configReads = 0;              // response files read in all
};
inline LaunchOptions gLaunchOptions;

// Output type of the run: 0 text output files, 1 output-curve file. Set from
// the command line's "-outtype" (SETOUTTYPE); read by the time-step loop and
// the output writers.
inline std::int32_t OUTTYPE = 0;

// What the launcher hands to the engine main program.
inline std::string gProgramName;      // program path, for status lines and error prints
inline std::int8_t gStatusReport = 0;  // report flag ("-v5" launch)
inline std::int8_t gConnect = 0;       // the engine runs connected to a front end
inline std::string gHostName;          // front-end host, at most 127 characters
inline std::int32_t gFrontEndPort = 0;
inline std::int32_t gInstanceId = 0;
inline bool gStandAlone = false;       // "-startup:alone" given

}  // namespace kalvo
