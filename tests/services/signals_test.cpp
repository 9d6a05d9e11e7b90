#include "services/signals.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "services/serial/pty_helpers.h"
#include "services/serial/serial_driver.h"

namespace harrow {
namespace {

bool Readable(int descriptor) {
  pollfd watched{descriptor, POLLIN, 0};
  return poll(&watched, 1, 0) == 1;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A signal mask field ("SigPnd", "ShdPnd", "SigBlk") of a /proc status file.
uint64_t MaskField(const std::string& status, const std::string& field) {
  const size_t at = status.find(field + ":");
  if (at == std::string::npos) return 0;
  return std::stoull(status.substr(at + field.size() + 1), nullptr, 16);
}

uint64_t Bit(int signalNumber) { return uint64_t{1} << (signalNumber - 1); }

std::vector<std::string> Threads(pid_t process) {
  std::vector<std::string> threads;
  const std::string folder = "/proc/" + std::to_string(process) + "/task";
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return threads;
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] != '.') threads.push_back(folder + "/" + entry->d_name);
  }
  closedir(directory);
  return threads;
}

// True while the process or thread (a /proc folder) sleeps in a blocking
// call. Its state is read from stat, which needs no tracing rights.
bool Sleeping(const std::string& folder) {
  const std::string stat = ReadWhole(folder + "/stat");
  const size_t nameEnd = stat.rfind(')');
  return nameEnd != std::string::npos && stat.compare(nameEnd, 4, ") S ") == 0;
}

// The children here have one blocking call each, so sleeping is being in it.
bool BlockedInRead(pid_t process) { return Sleeping("/proc/" + std::to_string(process)); }

bool SignalPending(pid_t process, int signalNumber) {
  const std::string status = ReadWhole("/proc/" + std::to_string(process) + "/status");
  return ((MaskField(status, "SigPnd") | MaskField(status, "ShdPnd")) & Bit(signalNumber)) != 0;
}

// True when some thread of the process holds the signal blocked and pending:
// it will never be acted on.
bool SignalHeldBlocked(pid_t process, int signalNumber) {
  for (const std::string& thread : Threads(process)) {
    const std::string status = ReadWhole(thread + "/status");
    if ((MaskField(status, "SigPnd") & MaskField(status, "SigBlk") & Bit(signalNumber)) != 0)
      return true;
  }
  return false;
}

// Waits for a child without sleeping; a child that can never end by itself
// (judged by stuck) is released by release, or killed when that is null.
int WaitForChild(pid_t child, const std::function<bool()>& stuck,
                 const std::function<void()>& release) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (stuck()) {
      if (release) {
        release();
      } else {
        kill(child, SIGKILL);
      }
      waitpid(child, &status, 0);
      break;
    }
    sched_yield();
  }
  return status;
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

// A blocking read returns at each end request instead of being restarted
// after the handler, so that a wait notices the request. The child blocks in
// a read of an empty pipe; a read that was restarted blocks again, and the
// parent then lets it go with a byte.
TEST_F(SignalsTest, EndRequestsInterruptBlockingCalls) {
  constexpr int kInterrupted = 0;
  constexpr int kNotInterrupted = 1;
  for (int signalNumber : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ends[1]);
      InstallSignalHandlers();
      char byte = 0;
      const ssize_t got = read(ends[0], &byte, 1);
      _exit(got < 0 && errno == EINTR ? kInterrupted : kNotInterrupted);
    }
    close(ends[0]);
    while (!BlockedInRead(child)) sched_yield();
    kill(child, signalNumber);
    const int status = WaitForChild(
        child, [&] { return !SignalPending(child, signalNumber) && BlockedInRead(child); },
        [&] { ASSERT_EQ(write(ends[1], "x", 1), 1); });
    close(ends[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kInterrupted);
  }
}

// A fault on the caller's line's service thread still puts the line back as
// it was found before the program ends by the fault.
TEST_F(SignalsTest, AFaultOnTheLinesServiceThreadPutsTheLineBack) {
  constexpr int kPort = 1;
  testing::PtyPair line;
  termios found{};
  ASSERT_EQ(tcgetattr(line.slave, &found), 0);
  ASSERT_NE(found.c_lflag & ICANON, 0u);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallSignalHandlers();
    SerialDriver driver;
    driver.SetLine(kPort, LineSetting::Device(line.path));
    int16_t result = 0;
    driver.ComOpen(kPort, 2400, 0, 1, 8, result);
    if (result != 0) _exit(1);
    for (const std::string& thread : Threads(getpid())) {
      const auto tid = static_cast<pid_t>(std::stol(thread.substr(thread.rfind('/') + 1)));
      if (tid == gettid()) continue;
      // Once the thread waits for the line, its own signal mask is set.
      while (!Sleeping(thread)) sched_yield();
      syscall(SYS_tgkill, getpid(), tid, SIGSEGV);
    }
    for (;;) pause();
  }
  const int status = WaitForChild(child, [&] { return SignalHeldBlocked(child, SIGSEGV); }, {});
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  termios after{};
  ASSERT_EQ(tcgetattr(line.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  EXPECT_EQ(after.c_oflag, found.c_oflag);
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
