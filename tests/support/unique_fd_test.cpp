/*
 * Checks the owner of a file descriptor: it closes what it holds when it goes, passes it on when
 * moved or released, and reports a failed close.
 */
#include "support/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace harrow {
namespace {

// F_GETFD changes nothing and fails on a number that is not open.
bool IsOpenDescriptor(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

int OpenNull() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhenItsOwnerGoesAndOnlyOnce) {
  int descriptor = -1;
  {
    const UniqueFd file(OpenNull());
    // The bare number is kept to ask about it after its owner has gone.
    descriptor = file.Get();
    ASSERT_TRUE(IsOpenDescriptor(descriptor));
  }
  EXPECT_FALSE(IsOpenDescriptor(descriptor));

  UniqueFd first(OpenNull());
  descriptor = first.Get();
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(second.Get(), descriptor);
  UniqueFd third;
  third = std::move(second);
  EXPECT_EQ(third.Get(), descriptor);
  EXPECT_TRUE(IsOpenDescriptor(descriptor));
  EXPECT_EQ(third.Close(), 0);
  EXPECT_FALSE(IsOpenDescriptor(descriptor));
  EXPECT_EQ(third.Close(), 0) << "nothing held is nothing to close";
}

TEST(UniqueFd, ReleaseHandsOverAndCloseReportsAFailure) {
  UniqueFd file(OpenNull());
  const int descriptor = file.Release();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(IsOpenDescriptor(descriptor));

  // Closing the number behind the owner's back makes its own Close fail. It returns the errno
  // value and still lets go of the descriptor.
  ASSERT_EQ(close(descriptor), 0);
  UniqueFd stale(descriptor);
  EXPECT_EQ(stale.Close(), EBADF);
  EXPECT_FALSE(stale.IsOpen());
}

}  // namespace
}  // namespace harrow
