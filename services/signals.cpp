#include "services/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace harrow {

namespace {

constexpr int kMaxRestores = 8;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

volatile sig_atomic_t hangupFlag = 0;
volatile sig_atomic_t terminateFlag = 0;

// The self-pipe: a handler writes one byte so that a poll() in the wait loop
// wakes even when the signal arrived just before it blocked. A handler may
// write at any moment until the process ends, so the pipe is never closed
// and its ends stay plain ints that a handler may use.
int pipeRead = -1;
int pipeWrite = -1;
std::once_flag pipeOnce;

// Lock-free so that the fatal-signal handler can read them safely.
std::atomic<void (*)()> restores[kMaxRestores];
std::atomic<int> restoreCount{0};
std::atomic<bool> restoresRun{false};
std::mutex addMutex;

void CreatePipe() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    pipeRead = fds[0];
    pipeWrite = fds[1];
  }
}

void WakePipe() {
  if (pipeWrite < 0) return;
  const char byte = 1;
  // A full pipe already wakes the reader; the result does not matter.
  [[maybe_unused]] ssize_t written = write(pipeWrite, &byte, 1);
}

void OnEndRequest(int signalNumber) {
  const int savedErrno = errno;
  if (signalNumber == SIGHUP) hangupFlag = 1;
  if (signalNumber != SIGHUP) terminateFlag = 1;
  WakePipe();
  errno = savedErrno;
}

void RunRestoresOnce() {
  if (restoresRun.exchange(true)) return;
  const int count = restoreCount.load();
  for (int i = 0; i < count && i < kMaxRestores; ++i) {
    void (*restore)() = restores[i].load();
    if (restore != nullptr) restore();
  }
}

// SA_RESETHAND has already put the default action back, and SA_NODEFER lets
// the re-raised signal end the program at once with its usual status.
void OnFatal(int signalNumber) {
  RunRestoresOnce();
  raise(signalNumber);
}

void Install(int signalNumber, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  std::call_once(pipeOnce, CreatePipe);
  // No SA_RESTART: a hang-up must interrupt a blocking call so the door sees it.
  Install(SIGHUP, OnEndRequest, 0);
  Install(SIGTERM, OnEndRequest, 0);
  // An interrupt or quit sent from outside ends the call like a termination
  // request, so the drop file is written back and the terminal restored.
  Install(SIGINT, OnEndRequest, 0);
  Install(SIGQUIT, OnEndRequest, 0);
  Install(SIGPIPE, SIG_IGN, 0);
  // A file-size limit set by the board or a shell answers a write with an
  // error, as a full disk does, instead of killing the door mid-call.
  Install(SIGXFSZ, SIG_IGN, 0);
  for (int signalNumber : kFatalSignals) Install(signalNumber, OnFatal, SA_RESETHAND | SA_NODEFER);
}

void BlockSignalsButFaults() {
  sigset_t blocked;
  sigfillset(&blocked);
  for (int signalNumber : kFatalSignals) sigdelset(&blocked, signalNumber);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

bool HangupReceived() { return hangupFlag != 0; }

bool TerminateReceived() { return terminateFlag != 0; }

bool EndRequested() { return HangupReceived() || TerminateReceived(); }

int SignalDescriptor() {
  std::call_once(pipeOnce, CreatePipe);
  return pipeRead;
}

void AddEmergencyRestore(void (*restore)()) {
  std::lock_guard<std::mutex> lock(addMutex);
  const int count = restoreCount.load();
  for (int i = 0; i < count; ++i) {
    if (restores[i].load() == restore) return;
  }
  if (count >= kMaxRestores) return;
  restores[count].store(restore);
  restoreCount.store(count + 1);
}

void ClearSignalWake() {
  if (pipeRead < 0) return;
  char buffer[64];
  while (read(pipeRead, buffer, sizeof buffer) > 0) {
  }
}

void ResetSignalFlags() {
  hangupFlag = 0;
  terminateFlag = 0;
  ClearSignalWake();
}

}  // namespace harrow
