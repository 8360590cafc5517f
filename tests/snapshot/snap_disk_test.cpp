// Snapshots that meet a file size limit (a full quota, "ulimit -f"): the
// counter case run as a user runs it, with the limit set in its process. The
// engine is not ended by the signal of the limit: it stops with a message
// naming the snapshot file and exit code 2, leaves no "<name>.part" behind,
// and an earlier snapshot of the same name stays as it was, byte for byte.
// A snapshot is flushed to the disk before it takes its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/case_run.hpp"
#include "tests/common/strace_run.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

const fs::path kCounter = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "counter";

// The counter case's files, its time step and output interval made 10 ms
// so that a snapshot plan of 0.1 s steps meets several steps.
void CopyCounter(const fs::path& to) {
  fs::copy_file(kCounter / "Counter.dta", to / "Counter.dta");
  std::string map = test::ReadText(kCounter / "counter.map");
  for (auto [from, by] : {std::pair<std::string, std::string>{"TIME_STEP = 0.1", "TIME_STEP = 0.01"},
                          {"PRINT_STEP = 0.1", "PRINT_STEP = 0.01"}}) {
    const std::size_t at = map.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    map.replace(at, from.size(), by);
  }
  std::ofstream(to / "counter.map", std::ios::binary) << map;
}

// The dialogue: a start from the case files, the snapshot plan (kind, time
// or interval, name), the map, one run, no output file, no plot, no
// substitutions.
std::string Answers(int kind, const std::string& when) {
  return "0\n" + std::to_string(kind) + "\n" + when + "\nsnap\ncounter.map\n1\n0\n0\n0\n";
}

std::vector<std::string> PartFiles(const fs::path& dir) {
  std::vector<std::string> parts;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".part") parts.push_back(e.path().filename().string());
  return parts;
}

TEST(SnapDisk, SnapshotPastAFileSizeLimit) {
  struct Case {
    const char* what;
    int kind;                 // the dialogue's snapshot kind: 1 one, -2 numbered
    const char* earlier_at;   // snapshot time of an earlier run, none when null
    const char* file;         // the snapshot the limited run writes first
  };
  const Case cases[] = {
      {"one snapshot, none before", 1, nullptr, "snap.snp"},
      {"one snapshot over an earlier one", 1, "0.1", "snap.snp"},
      {"numbered snapshots over earlier ones", -2, "0.1", "snap_01.snp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder dir;
    CopyCounter(dir.path());
    const std::string program = (kCounter / "kalvo_case_counter").string();
    std::vector<std::pair<fs::path, std::string>> earlier;
    if (c.earlier_at != nullptr) {
      const test::ConsoleRun first = test::RunInConsole(program, dir.path(), Answers(c.kind, c.earlier_at));
      ASSERT_EQ(first.exit_code, 0) << first.out;
      for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().extension() == ".snp") earlier.emplace_back(e.path(), test::ReadText(e.path()));
      ASSERT_FALSE(earlier.empty());
    }
    // The snapshot of the limited run, at 0.2 s, is larger than the limit.
    const test::LimitedRun run =
        test::RunWithFileLimit(program, {"-startup:alone"}, dir.path(), Answers(c.kind, "0.2"), 2048);
    EXPECT_FALSE(run.term_signal) << "ended by signal " << run.term_signal.value_or(0) << "\n" << run.out;
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find(" ***ERROR** Error occurred while writing snap file\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string(" ***ERROR** File: ") + c.file + " (file size limit exceeded)\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ERROR: Abnormal termination of KALVO by WRITESNP"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Snapshot: Time:"), std::string::npos) << run.out;
    EXPECT_EQ(PartFiles(dir.path()), std::vector<std::string>{});
    if (earlier.empty()) {
      EXPECT_FALSE(fs::exists(dir.path() / c.file));
    }
    for (const auto& [path, text] : earlier) {
      ASSERT_TRUE(fs::exists(path)) << path;
      EXPECT_TRUE(test::ReadText(path) == text) << path << " changed";
    }
  }
}

// A snapshot reaches the disk before it takes its name: under strace the
// rename of snap.snp.part follows an fsync of it made after its last write,
// and an fsync of the folder follows the rename. A flush that fails (made to
// fail by strace) is a write failure like a full disk: the message names
// the snapshot with the reason, exit code 2, no "<name>.part" is left, and
// no snapshot that looks complete and is not: the earlier one stays when the
// new file could not be flushed; when only the folder could not, the new
// snapshot (whole, its data on the disk) keeps its name, and the message
// says so.
TEST(SnapDisk, SnapshotIsFlushedToTheDiskAroundItsRename) {
  const test::StraceCheck strace = test::CheckStrace();
  if (strace.state == test::StraceState::Refused) GTEST_SKIP() << strace.detail;
  ASSERT_EQ(strace.state, test::StraceState::Ready) << strace.detail;
  using Fault = test::FlushFault;
  struct Case {
    const char* what;
    Fault fault;
  };
  const Case cases[] = {
      {"flushed and renamed", Fault::None},
      {"snapshot not flushed", Fault::File},
      {"folder not flushed", Fault::Folder},
  };
  const std::string program = (kCounter / "kalvo_case_counter").string();
  const std::string earlier = "an earlier snapshot\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchFolder dir;
    CopyCounter(dir.path());
    dir.Write("snap.snp", earlier);
    const std::vector<std::string> options = test::FlushFaultOptions(c.fault, dir.path(), "snap.snp.part");
    const std::string log = (dir.path() / "strace.log").string();
    std::vector<std::string> args = test::StraceArgs(log, options);
    args.push_back(program);
    args.push_back("-startup:alone");
    const test::ConsoleRun run = test::RunWithArguments(strace.path, args, dir.path(), Answers(1, "0.2"));
    EXPECT_EQ(PartFiles(dir.path()), std::vector<std::string>{});
    if (c.fault == Fault::None) {
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_TRUE(test::FlushedAroundRename(test::ReadTrace(log), dir.path(), "snap.snp.part", "snap.snp"));
      const std::string snap = test::ReadText(dir.path() / "snap.snp");
      EXPECT_NE(snap.find("! End of Snap-shot"), std::string::npos) << snap;
      continue;
    }
    EXPECT_EQ(run.exit_code, 2) << run.out;
    const std::string file_line =
        c.fault == Fault::File
            ? " ***ERROR** File: snap.snp (Input/output error)\n"
            : " ***ERROR** File: snap.snp is whole and keeps its name, but the folder holding it was not flushed to "
              "the disk (Input/output error)\n";
    EXPECT_NE(run.out.find(" ***ERROR** Error occurred while writing snap file\n" + file_line), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ERROR: Abnormal termination of KALVO by WRITESNP"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Snapshot: Time:"), std::string::npos) << run.out;
    if (c.fault == Fault::File) {
      EXPECT_EQ(test::ReadText(dir.path() / "snap.snp"), earlier);
    } else {
      const std::string snap = test::ReadText(dir.path() / "snap.snp");
      EXPECT_NE(snap.find("! End of Snap-shot"), std::string::npos) << snap;
    }
  }
}

}  // namespace
}  // namespace kalvo
