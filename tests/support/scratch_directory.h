// A directory of a test's own under the system's temporary directory, made
// the current directory while the test runs, so that the files a test writes
// and the door reads stay apart from other tests' and are gone afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace harrow::testing {

class ScratchDirectory {
 public:
  // Makes a fresh directory whose name starts with prefix and moves into it;
  // a directory that cannot be made fails the test.
  void Enter(const std::string& prefix) {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
    std::filesystem::current_path(path_);
  }

  // Moves back to where the test started and removes the directory with all
  // it holds.
  void Leave() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace harrow::testing
