#pragma once
// The launcher: program entry, the front-end-driven launch ("-v5"), the
// console launch ("-startup:alone"), the locale, the connection to the front
// end and the shutdown exchange.
//
// Statuses and exit codes. The "-v5" launch prints
// "<program> exiting.  Status code = <status>" with status 0 after a normal
// run, 1 when the front end cannot be reached (or goes away during the
// start-up commands: a FatalStop of status 1 while connected, which is no
// fatal stop) and the status carried by the FatalStop after a fatal stop
// (2000 + message number). The process exit
// code is 0, 1, or 2 after any fatal stop (and after a run whose files could
// not all be written completely). A FatalStop of status 0, or of
// status 2000 while no front end is connected (the fatal-stop service ends an
// unconnected run by itself, without a status line), ends the process with
// exit code 2 and no status line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "include/rtconfig.hpp"

namespace kalvo {

// The program entry of every case executable (run/main.cpp calls it).
// Returns the process exit code.
int LauncherMain(int argc, char** argv);

// Front-end-driven launch: locale, message table, connection, the engine,
// shutdown exchange. Returns the status (0, 1 or 2000 + n).
int LaunchV5();
// Console launch: calls the engine unconnected. Returns 0, or the status of a
// fatal stop.
int LaunchAlone(int count, char** texts);

// The connection test: no "-standalone", a port given and a "-locale" value
// given (the empty one included). A missing host means "localhost".
bool ConnectionWanted(const LaunchOptions& options);
// Builds the message table of the front-end link.
void CreateMessageTable();
// Connects to the front end when the test asks for it: over the message bus
// when "-vexlan" names a plug-in that loads, otherwise over TCP. True when
// connected or when nothing is to be connected.
bool ConnectFrontEnd();
// The -999 exchange with the front end, then the bus finalisation. Always
// true: a front end that closes the link instead of answering ends the
// exchange (reported by the link), and the run's status stands.
bool ShutdownFrontEnd();
// Releases the link objects (output-curve writer, connection, message
// table) in that order.
void ReleaseFrontEnd();

// Sets the process locale for all categories, except that numbers stay in
// the "C" locale. Prints the requested and the resulting locale, or warns.
void SetLocale(std::string_view name);
// The installed-locale names tried for a name that the system does not know
// (Windows names such as "english-us" or "German_Germany.1252").
std::vector<std::string> LocaleCandidates(std::string_view name);

// The engine main program that the launches call: ENGINE_MAIN unless a test
// case has put its own in its place (null restores ENGINE_MAIN).
using EngineEntry = void (*)(std::int8_t& REPORT, std::int8_t& CONNECT, std::string& HOST,
                             std::int32_t& PORT, std::int32_t& ID);
void SetEngineEntry(EngineEntry entry);

// Flushes every output stream and flushes and closes every open unit. A file
// that could not be written completely is reported by name and makes the
// exit code 2.
void FlushAndCloseAll();
// Reports a file whose data did not all reach it ("KALVO: Error while
// writing file: NAME (reason)") and sets gWriteFailed.
void ReportLostFile(std::string_view file, std::string_view reason);
// Closes the output-curve file; a file not written completely is reported
// (with the system's reason when the library tells one), and so is one
// whose folder could not be flushed after it took its name (it is whole
// under its name, its entry in the folder maybe not yet on the disk).
// Either makes the exit code 2.
void CloseOutputFileOfRun();

// Restores the launcher's process-wide values (options, values handed to
// the engine, the flags below) and the "C" locale, so that tests can launch
// several times in one process.
void ResetLauncherState();

// Set when a fatal stop ended the engine; gQuietStop when its status line is
// not printed; gWriteFailed when an output file found still open at the end
// (or the output-curve file) could not be written completely, which makes
// the exit code 2 as after a fatal stop.
inline bool gFatalStopped = false;
inline bool gQuietStop = false;
inline bool gWriteFailed = false;

}  // namespace kalvo
