// A file written aside taking its target's place: the target holds the new
// file afterwards and the temporary name is gone; a step that fails leaves
// the temporary file removed and tells the step and the system's reason.
// (The flushes themselves, and a folder that cannot be flushed, are seen
// under strace in the tests of the three writers that use it.)
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/durable_file.hpp"

namespace kalvo {
namespace {

namespace fs = std::filesystem;

class DurableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(::testing::TempDir()) / "kalvo_durable_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const fs::path& p, const std::string& text) const { std::ofstream(p, std::ios::binary) << text; }
  static std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(DurableFileTest, TakesTheTargetsPlace) {
  struct Case {
    const char* what;
    const char* target;  // in the scratch folder
    bool earlier;        // a file of the target's name exists
  };
  const Case cases[] = {
      {"new name", "a.out", false},
      {"over an earlier file", "a.out", true},
      {"in a folder of the target's own", "sub/b.snp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir_ / c.target;
    fs::create_directories(target.parent_path());
    const fs::path part = target.string() + ".part";
    if (c.earlier) put(target, "earlier\n");
    put(part, "complete\n");
    const ReplaceResult r = replace_file(part.string(), target.string());
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(get(target), "complete\n");
    EXPECT_FALSE(fs::exists(part));
  }
  // A name without a folder lies in the working folder.
  const fs::path back = fs::current_path();
  fs::current_path(dir_);
  put(dir_ / "c.ovout.part", "here\n");
  const ReplaceResult r = replace_file("c.ovout.part", "c.ovout");
  fs::current_path(back);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(get(dir_ / "c.ovout"), "here\n");
}

TEST_F(DurableFileTest, FailedStepIsToldAndLeavesNoTemporaryFile) {
  // No temporary file: nothing to flush, the target stays.
  put(dir_ / "kept.out", "earlier\n");
  ReplaceResult r = replace_file((dir_ / "kept.out.part").string(), (dir_ / "kept.out").string());
  EXPECT_EQ(r.step, ReplaceStep::Flush);
  EXPECT_EQ(r.error, ENOENT);
  EXPECT_EQ(get(dir_ / "kept.out"), "earlier\n");

  // A target that is a folder holding a file cannot be replaced: the
  // temporary file is removed, the folder stays.
  fs::create_directories(dir_ / "busy.out");
  put(dir_ / "busy.out" / "inside", "x");
  put(dir_ / "busy.out.part", "complete\n");
  r = replace_file((dir_ / "busy.out.part").string(), (dir_ / "busy.out").string());
  EXPECT_EQ(r.step, ReplaceStep::Rename);
  EXPECT_TRUE(r.error == EISDIR || r.error == ENOTEMPTY || r.error == EEXIST) << r.error;
  EXPECT_FALSE(fs::exists(dir_ / "busy.out.part"));
  EXPECT_TRUE(fs::is_directory(dir_ / "busy.out"));
  EXPECT_TRUE(fs::exists(dir_ / "busy.out" / "inside"));
}

}  // namespace
}  // namespace kalvo
