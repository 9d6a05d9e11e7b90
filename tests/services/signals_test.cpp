#include "services/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace harrow {
namespace {

bool Readable(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  return poll(&watched, 1, 0) == 1;
}

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    ResetSignalFlags();
  }
  void TearDown() override { ResetSignalFlags(); }
};

TEST_F(SignalsTest, HangupAndTerminateSetTheirFlagsAndWakeTheDescriptor) {
  ASSERT_FALSE(Readable(SignalDescriptor()));
  raise(SIGHUP);
  EXPECT_TRUE(HangupReceived());
  EXPECT_FALSE(TerminateReceived());
  EXPECT_TRUE(Readable(SignalDescriptor()));

  raise(SIGTERM);
  EXPECT_TRUE(TerminateReceived());

  for (int outsideEnd : {SIGINT, SIGQUIT}) {
    ResetSignalFlags();
    raise(outsideEnd);
    EXPECT_TRUE(TerminateReceived()) << outsideEnd;
    EXPECT_FALSE(HangupReceived()) << outsideEnd;
  }

  ResetSignalFlags();
  EXPECT_FALSE(HangupReceived());
  EXPECT_FALSE(TerminateReceived());
  EXPECT_FALSE(Readable(SignalDescriptor()));
}

// Without SA_RESTART a blocking wait returns on a hang-up instead of
// carrying on as if nothing happened.
TEST_F(SignalsTest, EndRequestsInterruptBlockingCalls) {
  for (int signalNumber : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    struct sigaction action {};
    sigaction(signalNumber, nullptr, &action);
    EXPECT_EQ(action.sa_flags & SA_RESTART, 0) << signalNumber;
  }
}

TEST_F(SignalsTest, WritingToAVanishedPeerFailsInsteadOfKilling) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  errno = 0;
  EXPECT_EQ(write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(ends[1]);
}

int restoreWitness = -1;
void WitnessRestore() {
  const char mark = 'R';
  [[maybe_unused]] ssize_t written = write(restoreWitness, &mark, 1);
}

TEST_F(SignalsTest, FatalSignalRunsTheRestoresAndStillEndsBySignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ends[0]);
    restoreWitness = ends[1];
    AddEmergencyRestore(WitnessRestore);
    AddEmergencyRestore(WitnessRestore);  // the same routine is kept once
    raise(SIGSEGV);
    _exit(0);
  }
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  char marks[4];
  EXPECT_EQ(read(ends[0], marks, sizeof marks), 1);
  close(ends[0]);
}

}  // namespace
}  // namespace harrow
