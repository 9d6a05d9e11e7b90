// fork, exec and terminal process-group handling for the exit to a shell.
#include "services/shell_runner.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "services/signals.h"
#include "support/unique_fd.h"

namespace harrow {

namespace {

constexpr const char* kFallbackShell = "/bin/sh";
constexpr int kExecFailedStatus = 127;
constexpr unsigned kFirstInheritedDescriptor = 3;
// How often a wait looks at the shell where the system cannot tell it.
constexpr int kSliceMilliseconds = 100;
// The longest single sleep of a wait for the shell where it can: the shell's
// end, a signal and the door's news wake it before.
constexpr int kLongestShellSleepMilliseconds = 1000;

// Keeps SIGINT and SIGQUIT away from the door while the shell runs.
class IgnoredInterrupts {
 public:
  IgnoredInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedInterrupt_);
    sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~IgnoredInterrupts() {
    sigaction(SIGINT, &savedInterrupt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  IgnoredInterrupts(const IgnoredInterrupts&) = delete;
  IgnoredInterrupts& operator=(const IgnoredInterrupts&) = delete;

 private:
  struct sigaction savedInterrupt_ {};
  struct sigaction savedQuit_ {};
};

void ResetSignal(int signalNumber) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
}

// Runs in the child between fork and exec, so only async-signal-safe calls:
// the door is multithreaded (the serial service threads). An exec failure is
// reported through the close-on-exec pipe; a successful exec closes it.
[[noreturn]] void ExecShell(const char* path, int reportDescriptor) {
  ResetSignal(SIGINT);
  ResetSignal(SIGQUIT);
  ResetSignal(SIGPIPE);  // the door ignores it; a shell's pipelines need it
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  close_range(kFirstInheritedDescriptor, ~0U, CLOSE_RANGE_CLOEXEC);
  char* const arguments[] = {const_cast<char*>(path), nullptr};
  execv(path, arguments);
  const int error = errno;
  [[maybe_unused]] ssize_t written = write(reportDescriptor, &error, sizeof error);
  _exit(kExecFailedStatus);
}

// The exec error the child reported, or 0 when the exec went through.
int ReadExecError(int reportDescriptor) {
  int error = 0;
  ssize_t got;
  do {
    got = read(reportDescriptor, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void WaitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

bool Reaped(pid_t child) {
  int status = 0;
  return waitpid(child, &status, WNOHANG) == child;
}

// A descriptor that becomes readable when the child ends; -1 where the
// system has none, and the waits then look again every slice.
UniqueFd ExitDescriptor(pid_t child) {
  return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
}

int ShellSleepMilliseconds(const UniqueFd& exited) {
  return exited.IsOpen() ? kLongestShellSleepMilliseconds : kSliceMilliseconds;
}

// Blocks until the child may have ended, a signal came or a slice passed
// where the system cannot tell the child's end. A seen signal is emptied
// from its descriptor (the flags keep it), so the wait never spins on it.
void WaitForNews(const UniqueFd& exited) {
  pollfd watched[2];
  nfds_t count = 0;
  for (int watchedDescriptor : {exited.Get(), SignalDescriptor()}) {
    if (watchedDescriptor >= 0) watched[count++] = pollfd{watchedDescriptor, POLLIN, 0};
  }
  poll(watched, count, ShellSleepMilliseconds(exited));
  ClearSignalWake();
}

// SIGHUP to the shell and to the terminal's foreground job when that is
// not the door's own process group.
void HangUpShell(pid_t child) {
  kill(child, SIGHUP);
  const pid_t foreground = isatty(STDIN_FILENO) ? tcgetpgrp(STDIN_FILENO) : -1;
  if (foreground > 0 && foreground != getpgrp()) kill(-foreground, SIGHUP);
}

// Waits a moment for a hung-up shell; one that stays is left behind.
void LetShellGo(pid_t child, const UniqueFd& exited) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangUpGraceMilliseconds);
  while (!Reaped(child)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd watched{exited.Get(), POLLIN, 0};
    poll(&watched, exited.IsOpen() ? 1 : 0,
         static_cast<int>(std::min<int64_t>(left.count(), kSliceMilliseconds)));
  }
}

// Waits for the shell while the watch attends to the door's news.
void WaitForShell(pid_t child, const ShellWatch& watch) {
  const UniqueFd exited = ExitDescriptor(child);
  while (!Reaped(child)) {
    if (watch.shouldEnd && watch.shouldEnd()) {
      HangUpShell(child);
      LetShellGo(child, exited);
      return;
    }
    if (watch.wait) {
      watch.wait(exited.Get(), POLLIN, ShellSleepMilliseconds(exited));
    } else {
      WaitForNews(exited);
    }
  }
}

// A job-control shell moves the terminal to its own process group; take it
// back so that the door's terminal reads and writes are not stopped.
void ReclaimForeground() {
  if (!isatty(STDIN_FILENO)) return;
  const pid_t ours = getpgrp();
  if (tcgetpgrp(STDIN_FILENO) == ours) return;
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &saved);
  tcsetpgrp(STDIN_FILENO, ours);
  sigaction(SIGTTOU, &saved, nullptr);
}

}  // namespace

std::string UserShellPath() {
  const char* shell = std::getenv("SHELL");
  return (shell != nullptr && *shell != '\0') ? shell : kFallbackShell;
}

ShellRun RunUserShell(const ShellWatch& watch) {
  ShellRun run;
  run.shellPath = UserShellPath();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) < 0) {
    run.error = errno;
    return run;
  }
  const UniqueFd reportRead(ends[0]);
  UniqueFd reportWrite(ends[1]);
  IgnoredInterrupts ignored;
  const pid_t child = fork();
  if (child == 0) ExecShell(run.shellPath.c_str(), reportWrite.Get());
  const int forkError = errno;
  // Only the child writes: with this end closed the read sees the end of
  // the pipe once the exec has gone through.
  reportWrite.Close();
  if (child < 0) {
    run.error = forkError;
    return run;
  }
  run.error = ReadExecError(reportRead.Get());
  if (run.error == 0) {
    WaitForShell(child, watch);
  } else {
    WaitForChild(child);
  }
  ReclaimForeground();
  run.started = run.error == 0;
  return run;
}

}  // namespace harrow
