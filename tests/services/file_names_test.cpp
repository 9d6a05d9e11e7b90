#include "services/file_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace harrow {
namespace {

// A scratch directory tree; the tests run with it as the working directory
// because the program resolves relative names against its own.
class FileNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::path(testing::TempDir()) / ("file_names_" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "Lists" / "Sub");
    Touch("Harrow.DAT");
    Touch("Lists/Sub/bbslist.txt");
    Touch("Twin.txt");
    Touch("TWIN.TXT");
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(root_);
  }
  void Touch(const std::string& name) { std::ofstream(root_ / name).put('x'); }

  std::filesystem::path root_;
  std::filesystem::path saved_;
};

TEST_F(FileNamesTest, ResolvesEachComponentIgnoringCase) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"HARROW.DAT", "Harrow.DAT"},
      {"harrow.dat", "Harrow.DAT"},
      {"Harrow.DAT", "Harrow.DAT"},
      {"LISTS\\SUB\\BBSLIST.TXT", "Lists/Sub/bbslist.txt"},
      {"lists/sub/NEW.TXT", "Lists/Sub/NEW.TXT"},    // a new file keeps its name as written
      {"MISSING\\SUB\\X.TXT", "MISSING/SUB/X.TXT"},  // below a missing directory, all as written
      {"./lists/../HARROW.DAT", "./Lists/../Harrow.DAT"},
      {"Twin.txt", "Twin.txt"},             // an exact match wins
      {"twin.TXT", "TWIN.TXT"},             // else the first in byte order
      {"C:\\HARROW.DAT", "C:/HARROW.DAT"},  // a drive prefix is kept as written
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolvePath(c.name), c.expected) << c.name;
}

TEST_F(FileNamesTest, ResolvesAbsolutePaths) {
  std::string upper = root_.string() + "/LISTS/SUB/BBSLIST.TXT";
  EXPECT_EQ(ResolvePath(upper), root_.string() + "/Lists/Sub/bbslist.txt");
}

}  // namespace
}  // namespace harrow
