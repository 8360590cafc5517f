// Multiple-run files that meet a disk fault, with the study case program run
// as a user runs it: its component file past a file size limit, and the
// merge of a parallel study whose process file of rank 1 is missing, cut in
// half or cannot be read, or whose merged file cannot be flushed to the disk.
// The engine names the file, ends with exit code 2, and leaves no file that
// looks complete when it is not: the component file keeps its whole run
// records without a summary, an earlier merged file stays as it was, byte
// for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/case_run.hpp"
#include "tests/common/console_capture.hpp"
#include "tests/common/strace_run.hpp"
#include "tests/tools/process_util.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const fs::path kStudy = fs::path(KALVO_BUILD_DIR) / "tests" / "cases" / "study";
const std::string kProgram = (kStudy / "kalvo_case_study").string();
// A start from the case files, no snapshot, the map, one run (the component
// asks for four), no output file, no plot, no substitutions.
const std::string kAnswers = "0\n0\nstudy.map\n1\n0\n0\n0\n";

void CopyStudy(const fs::path& to) {
  for (const char* f : {"study.map", "Study.dta"}) fs::copy_file(kStudy / f, to / f);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The study run in `dir` under a file size limit of `limit` bytes: it stops
// with exit code 2, not by a signal, naming study.out and the reason.
void StopsOnTheComponentFile(const fs::path& dir, rlim_t limit) {
  const test::LimitedRun run = test::RunWithFileLimit(kProgram, {"-startup:alone"}, dir, kAnswers, limit);
  EXPECT_FALSE(run.term_signal) << "ended by signal " << run.term_signal.value_or(0) << "\n" << run.out;
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_TRUE(Has(run.out, " ***ERROR** Unable to write multiple run output file: study.out\n"
                           " ***ERROR** file size limit exceeded\n"))
      << run.out;
  EXPECT_TRUE(Has(run.out, "ERROR: Abnormal termination of KALVO by MRUNO")) << run.out;
}

// A merged file of an earlier study, which a merge that fails must leave as
// it was.
const std::string kEarlierMerge = " Multiple Run Output File\nRank#  an earlier merged study\n";

// The study's files in `dir`, beside the merged file of an earlier study.
void StudyWithAnEarlierMerge(const fs::path& dir) {
  CopyStudy(dir);
  testing_util::WriteFile(dir / "study.out", kEarlierMerge);
}

// The component file of the study run alone, without a limit: its
// header, title, run records and summary as they are when nothing fails.
void CompleteStudyFile(std::string& complete) {
  test::ScratchFolder dir;
  CopyStudy(dir.path());
  const test::ConsoleRun run = test::RunInConsole(kProgram, dir.path(), kAnswers);
  ASSERT_EQ(run.exit_code, 0) << run.out;
  complete = test::ReadText(dir.path() / "study.out");
}

// The four run records of x = y = 1, 2, 3, 4 take 246 bytes with the header
// and title lines; the summary after them does not fit in 400 bytes.
TEST(MultirunDisk, ComponentFilePastAFileSizeLimit) {
  test::ScratchFolder dir;
  CopyStudy(dir.path());
  StopsOnTheComponentFile(dir.path(), 400);
  // The summary that did not fit is taken out again: the header, the title
  // and the four run records are left.
  const std::string file = test::ReadText(dir.path() / "study.out");
  const Lines f = test::SplitLines(file);
  ASSERT_EQ(f.size(), 6u) << file;
  EXPECT_EQ(f[0], " Multiple Run Output File");
  for (int r = 1; r <= 4; ++r) {
    const std::string v = std::to_string(r) + ".000000000";
    EXPECT_EQ(f[static_cast<std::size_t>(1 + r)],
              "    " + std::to_string(r) + std::string(10, ' ') + v + std::string(6, ' ') + v);
  }
  // The summary ends with the seed: a file without it is not complete.
  EXPECT_FALSE(Has(file, "Initial Seed")) << file;
}

// The study case under file size limits of 100 to 600 bytes, every 50: the
// run stops with exit code 2 naming study.out, and the only file it leaves
// holds the header, the title and the run records that fit whole under the
// limit, as the same study run without a limit wrote them (no file when not
// even the first record fits): a record or a summary cut off by the limit is
// taken out again.
TEST(MultirunDisk, ComponentFileUnderFileSizeLimitsEndsWithAWholeRecord) {
  std::string complete;
  ASSERT_NO_FATAL_FAILURE(CompleteStudyFile(complete));
  // The file after the header, the title and k run records, k = 0 to 4.
  std::vector<std::string> upto{""};
  {
    const Lines lines = test::SplitLines(complete);
    ASSERT_GE(lines.size(), 6u) << complete;
    std::string text = lines[0] + "\n" + lines[1] + "\n";
    for (std::size_t k = 2; k < 6; ++k) {
      text += lines[k] + "\n";
      upto.push_back(text);
    }
    ASSERT_GT(complete.size(), 600u) << "the whole file must outgrow every limit";
  }
  for (rlim_t limit = 100; limit <= 600; limit += 50) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    test::ScratchFolder dir;
    CopyStudy(dir.path());
    StopsOnTheComponentFile(dir.path(), limit);
    std::size_t fit = 0;
    while (fit + 1 < upto.size() && upto[fit + 1].size() <= limit) ++fit;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name != "study.map" && name != "Study.dta" && name != "console.in") left.push_back(name);
    }
    if (fit == 0) {
      EXPECT_EQ(left, Lines{});
    } else {
      EXPECT_EQ(left, Lines{"study.out"});
      const std::string file = test::ReadText(dir.path() / "study.out");
      EXPECT_EQ(file, upto[fit]) << "expected the header, the title and " << fit << " run records";
    }
  }
}

// The last process (rank 2 of 2) of a parallel study of the study case: four
// runs, each granted and answered by the test front end, then the wait for
// the other process and the merge of study_0001.out and study_0002.out into
// study.out. A merge that fails sends its message (record 14, all lines in
// one record) before the fatal stop: `told` holds the first lines of that
// message of `lines` lines.
std::string ParallelScript(const Lines& told, std::size_t lines) {
  std::string s =
      "listen 0\n"
      "accept\n"
      "send int 10 str study.map\n"
      "send int 12\n"
      "send int 26 int 1 int 2 int 2\n"
      "send int 19\n";
  for (int r = 1; r <= 4; ++r) {
    s += "skip-until int 2 ...\n"
         "send int 1 int 100\n"
         "skip-until int 0 ...\n"
         "send int 22 int 0\n";
  }
  s += "skip-until int 21\n"
       "send int 32 int 1\n";
  if (!told.empty()) {
    s += "skip-until int 14 int 0 int 0 int 2 int " + std::to_string(lines);
    for (const std::string& l : told) s += " str \"" + l + "\"";
    s += " ...\n";
  }
  s += "shutdown\n";
  return s;
}

TEST(MultirunDisk, MergeOfAParallelStudyKeepsAnEarlierMergedFile) {
  // A complete process file of rank 1: the component file of the same study
  // run alone.
  std::string complete;
  ASSERT_NO_FATAL_FAILURE(CompleteStudyFile(complete));
  ASSERT_GT(complete.size(), 400u);
  // Its first half, cut inside a line.
  std::size_t half = complete.size() / 2;
  if (complete[half - 1] == '\n') ++half;
  const std::string cut = complete.substr(0, half);

  struct Case {
    const char* what;
    const std::string* rank1;  // null: no file of rank 1
    std::string failure;       // the first line of the merge's message, empty when it merges
  };
  const Case cases[] = {
      {"process file missing", nullptr, "Unable to open multiple run file to merge: study_0001.out"},
      {"process file cut in half", &cut, "Multiple run file to merge is damaged: study_0001.out"},
      {"complete process files", &complete, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_util::TempDir dir;
    StudyWithAnEarlierMerge(dir.path());
    if (c.rank1 != nullptr) testing_util::WriteFile(dir / "study_0001.out", *c.rank1);
    const testing_util::Session s =
        testing_util::RunSession(KALVO_FAKEFE, dir, ParallelScript(c.failure.empty() ? Lines{} : Lines{c.failure}, 3),
                                 kProgram, "1", {}, true);
    EXPECT_EQ(s.frontEndExit, 0) << testing_util::Describe(s);
    EXPECT_FALSE(fs::exists(dir / "study.out.part"));
    const std::string merged = testing_util::ReadFile(dir / "study.out");
    if (!c.failure.empty()) {
      EXPECT_EQ(s.engineExit, 2) << testing_util::Describe(s);
      EXPECT_TRUE(Has(s.out, "ERROR: Abnormal termination of KALVO by MRUNOMRG")) << testing_util::Describe(s);
      EXPECT_TRUE(merged == kEarlierMerge) << merged;
    } else {
      EXPECT_EQ(s.engineExit, 0) << testing_util::Describe(s);
      // Four records of each process behind their ranks, then the summary
      // of all eight runs.
      const Lines f = test::SplitLines(merged);
      ASSERT_GE(f.size(), 11u) << merged;
      EXPECT_EQ(f[1].substr(0, 12), "Rank#  Run #");
      for (int k = 0; k < 8; ++k)
        EXPECT_EQ(f[static_cast<std::size_t>(2 + k)].substr(0, 12),
                  (k < 4 ? "0001       " : "0002       ") + std::to_string(k % 4 + 1))
            << merged;
      EXPECT_EQ(f[11], "Statistical Summary Based on      8 Runs:");
    }
  }
}

// The merged file of a parallel study reaches the disk before it takes its
// name: under strace its rename follows an fsync of study.out.part made
// after its last write, and an fsync of the folder follows the rename. A
// flush that fails (made to fail by strace) is a write failure: the message
// names study.out with the reason, exit code 2, and no merged file that
// looks complete and is not is left: an earlier one stays when the
// temporary file could not be flushed; when only the folder could not, the
// new merged file (whole, its data on the disk) keeps its name, and the
// message says so. A process file whose read fails is named with the
// read's own reason.
TEST(MultirunDisk, MergedFileIsFlushedToTheDiskAroundItsRename) {
  const test::StraceCheck strace = test::CheckStrace();
  if (strace.state == test::StraceState::Refused) GTEST_SKIP() << strace.detail;
  ASSERT_EQ(strace.state, test::StraceState::Ready) << strace.detail;
  std::string complete;
  ASSERT_NO_FATAL_FAILURE(CompleteStudyFile(complete));
  // The flushes of the merged file, or a read of the process file, made to
  // fail.
  enum class Fault { None, FlushFile, FlushFolder, ReadProcessFile };
  enum class Left { Merged, Earlier };
  struct Case {
    const char* what;
    Fault fault;
    Lines message;         // the merge's message, empty when it merges
    const char* routine;   // the routine named by the fatal stop
    Left left;             // what study.out holds afterwards
  };
  const std::string not_written =
      "Merged multiple run file study.out not written; an earlier file of that name is left as it was";
  const Case cases[] = {
      {"flushed and renamed", Fault::None, {}, "", Left::Merged},
      {"temporary file not flushed", Fault::FlushFile,
       {"Unable to write merged multiple run file: study.out", "Input/output error"}, "MRUNSTAT", Left::Earlier},
      {"folder not flushed", Fault::FlushFolder,
       {"Unable to flush the folder of merged multiple run file: study.out", "Input/output error",
        "Merged multiple run file study.out is whole and keeps its name, but the folder holding it was not flushed to "
        "the disk"},
       "MRUNSTAT", Left::Merged},
      {"process file not read", Fault::ReadProcessFile,
       {"Unable to read multiple run file to merge: study_0001.out", "Input/output error", not_written}, "MRUNOMRG",
       Left::Earlier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_util::TempDir dir;
    StudyWithAnEarlierMerge(dir.path());
    testing_util::WriteFile(dir / "study_0001.out", complete);
    const std::string folder = fs::canonical(dir.path()).string();
    std::vector<std::string> options;
    switch (c.fault) {
      case Fault::None: options = test::FlushFaultOptions(test::FlushFault::None, dir.path(), "study.out.part"); break;
      case Fault::FlushFile:
        options = test::FlushFaultOptions(test::FlushFault::File, dir.path(), "study.out.part");
        break;
      case Fault::FlushFolder:
        options = test::FlushFaultOptions(test::FlushFault::Folder, dir.path(), "study.out.part");
        break;
      case Fault::ReadProcessFile:
        options = {"-e", "trace=pread64", "-e", "inject=pread64:error=EIO", "-P", folder + "/study_0001.out"};
        break;
    }
    const fs::path log = dir / "strace.log";
    const testing_util::Session s = testing_util::RunFrontEndAndEngine(
        KALVO_FAKEFE, dir, ParallelScript(c.message, c.message.size()),
        [&](int port) {
          std::vector<std::string> args{strace.path};
          for (const std::string& a : test::StraceArgs(log.string(), options)) args.push_back(a);
          for (const std::string& a : {kProgram, std::string("-v5"), std::string("-port"), std::to_string(port),
                                       std::string("-locale"), std::string("C"), std::string("-id"), std::string("1")})
            args.push_back(a);
          return args;
        },
        true);
    EXPECT_EQ(s.frontEndExit, 0) << testing_util::Describe(s);
    EXPECT_FALSE(fs::exists(dir / "study.out.part"));
    if (c.message.empty()) {
      EXPECT_EQ(s.engineExit, 0) << testing_util::Describe(s);
      EXPECT_TRUE(test::FlushedAroundRename(test::ReadTrace(log), dir.path(), "study.out.part", "study.out"));
      const std::string merged = testing_util::ReadFile(dir / "study.out");
      EXPECT_TRUE(Has(merged, "Statistical Summary Based on      8 Runs:")) << merged;
    } else {
      EXPECT_EQ(s.engineExit, 2) << testing_util::Describe(s);
      EXPECT_TRUE(Has(s.out, std::string("ERROR: Abnormal termination of KALVO by ") + c.routine))
          << testing_util::Describe(s);
      if (c.left == Left::Earlier) {
        EXPECT_TRUE(fs::exists(dir / "study.out") && testing_util::ReadFile(dir / "study.out") == kEarlierMerge);
      } else {
        const std::string merged = testing_util::ReadFile(dir / "study.out");
        EXPECT_TRUE(Has(merged, "Statistical Summary Based on      8 Runs:")) << merged;
      }
    }
  }
}

}  // namespace
}  // namespace kalvo
