/*
 * Checks how errno values become the program's error codes, and how a path refines the code when
 * something is missing.
 */
#include "support/runtime_fault.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace harrow {
namespace {

TEST(ErrorCodeFromErrno, MapsLinuxErrorsToProgramCodes) {
  struct Case {
    int error;
    int code;
  };
  const Case cases[] = {{ENOSPC, 61}, {EDQUOT, 61},  {EROFS, 70},  {EACCES, 70}, {EPERM, 70},
                        {EAGAIN, 70}, {ENOTDIR, 76}, {ENOENT, 53}, {EIO, 57},    {ENXIO, 71},
                        {EMFILE, 67}, {EISDIR, 75},  {EINVAL, 75}};
  for (const Case& c : cases) EXPECT_EQ(ErrorCodeFromErrno(c.error), c.code) << c.error;
}

TEST(ThrowFileFault, TellsAMissingDirectoryFromAMissingFile) {
  const std::string existingDirectory = testing::TempDir();
  EXPECT_EQ(ErrorCodeForPath(ENOENT, existingDirectory + "missing.txt"), 53);
  // ENOENT alone does not say which part of the path is missing. The code is 76 when the directory
  // is absent and 53 when only the file is.
  EXPECT_EQ(ErrorCodeForPath(ENOENT, existingDirectory + "no-such-dir/list.txt"), 76);
  // A bare name has no directory part that could be missing.
  EXPECT_EQ(ErrorCodeForPath(ENOENT, "Harrow.DAT"), 53);
  try {
    ThrowFileFault(ENOENT, existingDirectory + "no-such-dir/list.txt");
    // Reached only if nothing was thrown, which would otherwise pass unnoticed.
    FAIL();
  } catch (const RuntimeFault& fault) {
    EXPECT_EQ(fault.code, 76);
    EXPECT_NE(fault.detail.find("list.txt"), std::string::npos);
  }
}

}  // namespace
}  // namespace harrow
