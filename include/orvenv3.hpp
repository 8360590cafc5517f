#pragma once
// Front-end record codes and the link state the engine keeps about its front end.

#include <array>
#include <cstdint>

namespace kalvo {

// Start-up commands: the records the front end sends before the first run,
// one per message, ended by kEndSetup (read by STARTUP_CMDS).
namespace setup_command {
inline constexpr std::int32_t kDsxValues = 9;
inline constexpr std::int32_t kDataStart = 10;
inline constexpr std::int32_t kSnapStart = 11;
inline constexpr std::int32_t kNoOutputFile = 12;
inline constexpr std::int32_t kOutputName = 13;
inline constexpr std::int32_t kNoSnapshot = 14;
inline constexpr std::int32_t kSnapshotPlan = 15;
inline constexpr std::int32_t kMultipleRun = 16;
inline constexpr std::int32_t kMeterSizes = 17;
inline constexpr std::int32_t kVoltMeterTable = 18;
inline constexpr std::int32_t kEndSetup = 19;
inline constexpr std::int32_t kPowerMeterTable = 20;
inline constexpr std::int32_t kRunRole = 24;
inline constexpr std::int32_t kRankInfo = 26;
inline constexpr std::int32_t kLineFiles = 27;
inline constexpr std::int32_t kGlobalValues = 30;
// Numbers outside kFirst .. kLast are dropped unread.
inline constexpr std::int32_t kFirst = 9;
inline constexpr std::int32_t kLast = 30;
}  // namespace setup_command

// Records the front end sends during a run (the record number is the first
// integer of its message).
namespace run_command {
inline constexpr std::int32_t kStop = 0;
inline constexpr std::int32_t kStep = 1;
inline constexpr std::int32_t kWatch = 2;
inline constexpr std::int32_t kUnwatch = 3;
inline constexpr std::int32_t kSetVar = 4;
inline constexpr std::int32_t kPlotStep = 5;
inline constexpr std::int32_t kRead = 6;
inline constexpr std::int32_t kSetButton = 7;
inline constexpr std::int32_t kMeters = 8;
inline constexpr std::int32_t kSnapshot = 15;
inline constexpr std::int32_t kTxArray = 21;
inline constexpr std::int32_t kEndRunReply = 22;
inline constexpr std::int32_t kLastRun = 23;
inline constexpr std::int32_t kLinePorts = 25;
inline constexpr std::int32_t kPause = 28;
inline constexpr std::int32_t kEndRun = 29;
inline constexpr std::int32_t kForceOutput = 31;
inline constexpr std::int32_t kRanksReady = 32;
}  // namespace run_command

// Records the engine sends.
namespace engine_report {
inline constexpr std::int32_t kEndOfRun = 0;
inline constexpr std::int32_t kWatchValues = 1;
inline constexpr std::int32_t kRunStart = 2;
inline constexpr std::int32_t kProgress = 3;
inline constexpr std::int32_t kStepTime = 4;
inline constexpr std::int32_t kCatalogueMessage = 5;
inline constexpr std::int32_t kReadReply = 6;
inline constexpr std::int32_t kWatchAdded = 7;
inline constexpr std::int32_t kWatchRemoved = 8;
inline constexpr std::int32_t kVarSet = 9;
inline constexpr std::int32_t kAborted = 10;
inline constexpr std::int32_t kRealParam = 11;
inline constexpr std::int32_t kIntParam = 12;
inline constexpr std::int32_t kTextParam = 13;
inline constexpr std::int32_t kMessageLines = 14;
inline constexpr std::int32_t kVoltMeters = 15;
inline constexpr std::int32_t kPowerMeters = 16;
inline constexpr std::int32_t kSnapshotTime = 17;
inline constexpr std::int32_t kReaderNotice = 18;
inline constexpr std::int32_t kLineNames = 19;
inline constexpr std::int32_t kPlotStep = 20;
inline constexpr std::int32_t kRunsDone = 21;
}  // namespace engine_report

// Typed-address kinds (bits 24-30 of a watch or read address).
namespace address_kind {
inline constexpr std::int32_t kTime = 0;
inline constexpr std::int32_t kStol = 1;
inline constexpr std::int32_t kStoi = 2;
inline constexpr std::int32_t kStof = 3;
inline constexpr std::int32_t kStoc = 4;
inline constexpr std::int32_t kStof2 = 5;  // the same values as kStof
inline constexpr std::int32_t kOgb = 6;
inline constexpr std::int32_t kVar = 7;
inline constexpr std::int32_t kCon = 8;
inline constexpr std::int32_t kNodeVoltage = 9;
inline constexpr std::int32_t kBranchCurrent = 10;
inline constexpr std::int32_t kBranchCurrentNeg = 11;
}  // namespace address_kind

// ---- run-time command state (the dispatcher and its senders) ------------
// Watch list: WATCH_COUNT addresses in WATCHLIST(1..WATCH_COUNT), in the
// order they were added (duplicates allowed).
inline constexpr std::int32_t MAXWATCH = 65536;
inline std::int32_t WATCH_COUNT = 0;
inline std::array<std::int32_t, MAXWATCH + 1> WATCHLIST{};  // entry k at [k]
// Push-button presses of the current step: CX index and the value CX held
// just before the press, entries 1..PRESS_COUNT (PRESS_COUNT in s0.hpp).
inline constexpr std::int32_t MAXPRESS = 100;
inline std::array<std::int32_t, MAXPRESS + 1> PRESS_INDEX{};
inline std::array<double, MAXPRESS + 1> PRESS_VALUE{};
// Step at which the next progress record is due.
inline std::int32_t PROGRESS_NEXT = 0;
// Meter rows of the start-up commands: voltage-meter rows received so far,
// number of the next current or power meter row.
inline std::int32_t NVMROW = 0;
inline std::int32_t NPMROW = 1;

// Status of a front end that went away before the first run (the start-up
// commands could not be completed): the launcher ends with it as it does
// when the front end cannot be reached.
inline constexpr int kFrontEndLostStatus = 1;

// The shutdown exchange: sent by the launcher after the last run, answered by
// the front end with the same number.
inline constexpr std::int32_t kShutdownRecord = -999;

// The message-bus library was initialised (finalised at shutdown).
inline bool gBusActive = false;
// Links to other engine processes also go over the message bus.
inline bool gBusChannels = false;

}  // namespace kalvo
