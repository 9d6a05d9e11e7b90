// Signals as the door sees them: a hang-up from the caller's line is a lost
// carrier, a termination request ends the call through the normal close,
// writing to a vanished peer never kills the door, and a fatal signal still
// puts the terminal and the caller's line back as they were found.
#pragma once

namespace harrow {

// SIGHUP sets the hang-up flag, SIGTERM, SIGINT and SIGQUIT the termination
// flag, and each wakes SignalDescriptor; SIGPIPE is ignored; SIGSEGV,
// SIGBUS, SIGFPE, SIGILL and SIGABRT run the registered restore routines
// (async-signal-safe ones only) and then end the program.
void InstallSignalHandlers();
bool HangupReceived();
bool TerminateReceived();
// Either of the two: the call is to end.
bool EndRequested();
// Readable after a hang-up or termination signal, for poll().
int SignalDescriptor();
// Empties SignalDescriptor; the flags keep what came. For a wait that goes
// on after a signal it has acted on.
void ClearSignalWake();
// For a helper thread: blocks every signal but the faults, so that end
// requests reach the door's own thread, a SIGPIPE from a write there only
// gives EPIPE, and a fault on the helper still runs the restore routines.
void BlockSignalsButFaults();
// At most a few routines; each must be async-signal-safe.
void AddEmergencyRestore(void (*restore)());
// For tests: forget received signals.
void ResetSignalFlags();

}  // namespace harrow
