#pragma once
// Front-end record codes and the link state the engine keeps about its front end.

#include <cstdint>

namespace kalvo {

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

// The shutdown exchange: sent by the launcher after the last run, answered by
// the front end with the same number.
inline constexpr std::int32_t kShutdownRecord = -999;

// The message-bus library was initialised (finalised at shutdown).
inline bool gBusActive = false;
// Links to other engine processes also go over the message bus.
inline bool gBusChannels = false;

}  // namespace kalvo
