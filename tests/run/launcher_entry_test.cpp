// The program entry and the launches, in process, with a recording engine in
// place of the engine main program: which launch a command line takes, what
// the engine is handed, what is printed and the exit codes. Launches that
// connect to a front end are tested end to end in tests/tools.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "base/fatal.hpp"
#include "base/units.hpp"
#include "host/curve_file.hpp"
#include "include/rtconfig.hpp"
#include "run/launcher.hpp"

namespace kalvo {
namespace {

// What the recording engine saw and what it does.
struct EngineCall {
  int calls = 0;
  std::int8_t report = -1;
  std::int8_t connect = -1;
  std::string host;
  std::int32_t port = -12345;
  std::int32_t id = -12345;
};
EngineCall gCall;
enum class Behaviour { Return, FatalService, FatalMessage, Throw, StopZero, LoseFile, CurveFile };
// The file that Behaviour::LoseFile leaves open after writing to it: a
// link to a full device, which takes nothing.
constexpr const char* kLostFile = "launch_lost.out";
Behaviour gBehaviour = Behaviour::Return;
// The status with which the record-file library of Behaviour::CurveFile
// closes the output-curve file that the run leaves open.
std::int32_t gCloseFileStatus = 0;
constexpr const char* kCurveFile = "launch_curves.ovout";

std::int32_t CloseFileWithStatus(void**) { return gCloseFileStatus; }

void RecordingEngine(std::int8_t& REPORT, std::int8_t& CONNECT, std::string& HOST,
                     std::int32_t& PORT, std::int32_t& ID) {
  ++gCall.calls;
  gCall.report = REPORT;
  gCall.connect = CONNECT;
  gCall.host = HOST;
  gCall.port = PORT;
  gCall.id = ID;
  switch (gBehaviour) {
    case Behaviour::Return: return;
    case Behaviour::FatalService: throw FatalStop(2000);
    case Behaviour::FatalMessage: throw FatalStop(2035);
    case Behaviour::Throw: throw std::runtime_error("boom");
    case Behaviour::StopZero: throw FatalStop(0);
    case Behaviour::LoseFile:
      open_unit(70, kLostFile, OpenMode::Replace);
      write_line(70, "a record that never reaches the disk");
      return;
    case Behaviour::CurveFile: {
      static int library_handle = 0;
      RecordFileApi api;
      api.w[0] = &library_handle;
      api.w[KALVO_REC_API_CLOSE_FILE] = reinterpret_cast<void*>(&CloseFileWithStatus);
      gOutputFile = std::make_unique<OutputFile>(api, kCurveFile);
      return;
    }
  }
}

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLauncherState();
    gCall = EngineCall{};
    gBehaviour = Behaviour::Return;
    SetEngineEntry(&RecordingEngine);
  }
  void TearDown() override {
    SetEngineEntry(nullptr);
    ResetLauncherState();
  }

  static Outcome Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.exitCode = LauncherMain(static_cast<int>(args.size()), argv.data());
    std::fflush(nullptr);
    outcome.err = testing::internal::GetCapturedStderr();
    outcome.out = testing::internal::GetCapturedStdout();
    return outcome;
  }
};

TEST_F(Launch, LegacyCommandLines) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool engineRuns;
    std::int32_t id;
    bool refused;  // the refusal line is printed
  };
  const Row rows[] = {
      {"Nothing", {"prog"}, false, 0, false},
      {"ConsoleLaunch", {"prog", "-startup:alone"}, true, 0, false},
      {"WordsIgnoringCase", {"prog", "-V4", "-v3", "-V2", "-STARTUP:ALONE"}, true, 0, false},
      {"V4OnlyAsSecondArgument", {"prog", "-v3", "-v4", "-startup:alone"}, false, 0, false},
      {"V5NotSecond", {"prog", "-x", "-v5", "-startup:alone"}, false, 0, false},
      {"HostAndPort", {"prog", "host", "4000"}, false, 0, true},
      {"PortBeforeV5", {"prog", "-port", "4000", "-v5"}, false, 0, true},
      {"IdAfterConsoleWordIsAPair", {"prog", "-startup:alone", "/ID", "7"}, false, 7, true},
      {"IdAfterAnotherWord", {"prog", "-startup:alone", "x", "/ID", "7"}, true, 7, false},
      {"IdLowSixteenBits", {"prog", "-startup:alone", "x", "/id", "70000"}, true, 4464, false},
      {"LastIdWins", {"prog", "-startup:alone", "x", "/ID", "3", "/ID", "0"}, true, 0, false},
      {"IdWithoutValue", {"prog", "-startup:alone", "/ID"}, true, 0, false},
      {"ZeroPortIsNoPair", {"prog", "-startup:alone", "host", "0"}, true, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetLauncherState();
    gCall = EngineCall{};
    const Outcome o = Run(row.args);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(gCall.calls, row.engineRuns ? 1 : 0);
    EXPECT_EQ(o.out, row.refused ? "prog exiting. Incompatible KALVO library. " : "");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(gInstanceId, row.id);
    if (row.engineRuns) {
      EXPECT_EQ(gCall.report, 0);
      EXPECT_EQ(gCall.connect, 0);
      EXPECT_EQ(gCall.host, "");
      EXPECT_EQ(gCall.port, 0);
      EXPECT_EQ(gCall.id, row.id);
    }
  }
}

TEST_F(Launch, V5WithoutFrontEnd) {
  const Outcome o = Run({"prog", "-V5", "-port", "4000", "-id", "9", "-locale", "C",
                         "-standalone"});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.out,
            "Requested locale = C\nCurrent locale = C\nprog exiting.  Status code = 0\n");
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(gCall.calls, 1);
  EXPECT_EQ(gCall.report, 1);
  EXPECT_EQ(gCall.connect, 0);
  EXPECT_EQ(gCall.host, "localhost");
  EXPECT_EQ(gCall.port, 4000);
  EXPECT_EQ(gCall.id, 9);
}

TEST_F(Launch, V5NoPortMeansNoConnection) {
  const Outcome o = Run({"prog", "-v5", "-locale", "C", "-host", std::string(200, 'h')});
  EXPECT_EQ(o.exitCode, 0);
  ASSERT_EQ(gCall.calls, 1);
  EXPECT_EQ(gCall.connect, 0);
  EXPECT_EQ(gCall.port, -1);
  EXPECT_EQ(gCall.id, 1);
  EXPECT_EQ(gCall.host, std::string(127, 'h'));  // the host text's room
}

TEST_F(Launch, V5EmptyLocaleSetsNothing) {
  const Outcome o = Run({"prog", "-v5", "-locale", "", "-port", "1", "-standalone"});
  EXPECT_EQ(o.out, "prog exiting.  Status code = 0\n");
  EXPECT_EQ(gCall.calls, 1);
}

TEST_F(Launch, V5DefaultLocale) {
  const bool installed = std::setlocale(LC_ALL, "en_US.UTF-8") != nullptr;
  std::setlocale(LC_ALL, "C");
  const Outcome o = Run({"prog", "-v5"});
  EXPECT_EQ(o.exitCode, 0);
  if (installed) {
    EXPECT_EQ(o.out, "Requested locale = english-us\nCurrent locale = en_US.UTF-8\n"
                     "prog exiting.  Status code = 0\n");
    EXPECT_EQ(o.err, "");
  } else {
    EXPECT_EQ(o.out, "Requested locale = english-us\nprog exiting.  Status code = 0\n");
    EXPECT_EQ(o.err, "Warning: Unable to change the locale.\n");
  }
}

TEST_F(Launch, V5PortOutOfRangeIsUnreachable) {
  const Outcome o = Run({"prog", "-v5", "-port", "70000", "-locale", "C"});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(gCall.calls, 0);
  EXPECT_EQ(o.out, "Requested locale = C\nCurrent locale = C\nprog exiting.  Status code = 1\n");
  EXPECT_EQ(o.err, "prog: front-end port 70000 is outside 0 to 65535\n"
                   "Failed to connect to localhost:4464\n");
}

// A file left open by a normal run whose data cannot all be written when
// the launcher closes it (here a full disk): the launcher names it, and the
// exit code is 2, not that of a run whose results are complete.
TEST_F(Launch, FileThatLostDataAtTheEndGivesExitCode2) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::filesystem::remove(kLostFile);
  ASSERT_EQ(::symlink("/dev/full", kLostFile), 0);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* out;
  };
  const Row rows[] = {
      {"ConsoleLaunch", {"prog", "-startup:alone"}, ""},
      {"V5WithoutFrontEnd", {"prog", "-v5", "-locale", ""}, "prog exiting.  Status code = 0\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetLauncherState();
    gCall = EngineCall{};
    gBehaviour = Behaviour::LoseFile;
    const Outcome o = Run(row.args);
    EXPECT_EQ(gCall.calls, 1);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.out, row.out);
    EXPECT_EQ(o.err, std::string("KALVO: Error while writing file: ") + kLostFile + " (no space left on the disk)\n");
  }
  std::filesystem::remove(kLostFile);
}

// The output-curve file, closed by the launcher at the end of a normal run,
// as its record-file library's close tells it ended: the line naming a file
// that could not be written completely gives the system's reason in the
// words of a text output file's, when the library tells one (a negated
// error number); a library that tells none (-1) gives the line without a
// reason. The status line is the run's own; the exit code is 2.
TEST_F(Launch, CurveFileThatCouldNotBeWrittenGivesItsReason) {
  const std::string lost = std::string("KALVO: Error while writing file: ") + kCurveFile +
                           " (the output-curve file could not be written completely";
  struct Row {
    const char* name;
    std::int32_t status;
    int exitCode;
    std::string err;
  };
  const Row rows[] = {
      {"Written", 0, 0, ""},
      {"NoReason", -1, 2, lost + ")\n"},
      {"FileSizeLimit", -EFBIG, 2, lost + ": file size limit exceeded)\n"},
      {"FullDisk", -ENOSPC, 2, lost + ": no space left on the disk)\n"},
      {"DiskFault", -EIO, 2, lost + ": Input/output error)\n"},
      {"HighestErrorNumber", -4095, 2, lost + ": Unknown error 4095)\n"},
      {"BelowTheErrorNumbers", -4096, 2, lost + ")\n"},
      {"LowestStatus", INT32_MIN, 2, lost + ")\n"},
      {"FolderNotFlushed", EIO, 2,
       std::string("KALVO: Error while flushing the folder of file: ") + kCurveFile +
           " (Input/output error): the output-curve file is whole and keeps its name, but its entry in the "
           "folder may not be on the disk yet\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetLauncherState();
    gCall = EngineCall{};
    gBehaviour = Behaviour::CurveFile;
    gCloseFileStatus = row.status;
    const Outcome o = Run({"prog", "-v5", "-locale", ""});
    EXPECT_EQ(gCall.calls, 1);
    EXPECT_EQ(o.exitCode, row.exitCode);
    EXPECT_EQ(o.out, "prog exiting.  Status code = 0\n");
    EXPECT_EQ(o.err, row.err);
    EXPECT_EQ(gOutputFile, nullptr);
  }
}

TEST_F(Launch, FatalStops) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Behaviour behaviour;
    const char* out;
    const char* err;
  };
  const Row rows[] = {
      // The fatal-stop service ends an unconnected run without a status line.
      {"ServiceUnconnected", {"prog", "-v5", "-locale", ""}, Behaviour::FatalService, "", ""},
      {"StopZero", {"prog", "-v5", "-locale", ""}, Behaviour::StopZero, "", ""},
      {"FatalMessageUnconnected",
       {"prog", "-v5", "-locale", ""},
       Behaviour::FatalMessage,
       "prog exiting.  Status code = 2035\n",
       ""},
      {"EscapingError",
       {"prog", "-v5", "-locale", ""},
       Behaviour::Throw,
       "prog exiting.  Status code = 2000\n",
       "prog: internal error: boom\n"},
      {"ConsoleLaunch", {"prog", "-startup:alone"}, Behaviour::FatalService, "", ""},
      {"ConsoleLaunchMessage", {"prog", "-startup:alone"}, Behaviour::FatalMessage, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetLauncherState();
    gCall = EngineCall{};
    gBehaviour = row.behaviour;
    const Outcome o = Run(row.args);
    EXPECT_EQ(gCall.calls, 1);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.out, row.out);
    EXPECT_EQ(o.err, row.err);
  }
}

TEST(Locale, WindowsNamesAndTheirCandidates) {
  struct Row {
    const char* name;
    const char* base;  // empty: no candidates
  };
  const Row rows[] = {
      {"english-us", "en_US"},
      {"English", "en_US"},
      {"ENGLISH-UK", "en_GB"},
      {"English_United Kingdom.1252", "en_GB"},
      {"English_United States.1252", "en_US"},
      {"german", "de_DE"},
      {"German_Germany.1252", "de_DE"},
      {"German_Austria", "de_AT"},
      {"french", "fr_FR"},
      {"French_Luxembourg.1252", "fr_FR"},  // language known, country not
      {"en-GB", "en_GB"},
      {"de-ch", "de_CH"},
      {"klingon", ""},
      {"de_DE", ""},
      {"", ""},
      {"english-us.utf8-x-y", "en_US"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string base = row.base;
    const std::vector<std::string> expected =
        base.empty() ? std::vector<std::string>{}
                     : std::vector<std::string>{base + ".UTF-8", base + ".utf8", base};
    EXPECT_EQ(LocaleCandidates(row.name), expected);
  }
}

TEST(Locale, NumbersStayInTheCLocale) {
  testing::internal::CaptureStdout();
  SetLocale("C.UTF-8");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Requested locale = C.UTF-8\nCurrent locale = C.UTF-8\n");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C.UTF-8");
  std::setlocale(LC_ALL, "C");
}

TEST(Locale, UnknownNameKeepsTheLocale) {
  std::setlocale(LC_ALL, "C");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  SetLocale("klingon");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Requested locale = klingon\n");
  EXPECT_EQ(err, "Warning: Unable to change the locale.\n");
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

}  // namespace
}  // namespace kalvo
