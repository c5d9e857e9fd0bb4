#pragma once

#include <QObject>

#include <functional>

// Calls `onSignal` on the thread of `context` (through its event loop) whenever the process
// gets SIGINT, SIGTERM or SIGHUP (a closed terminal, a dropped ssh session), so that the
// program can end in order instead of being killed. SIGINT or SIGHUP that the process was
// started with ignored (nohup) stays ignored. From then on a write to a pipe whose
// reader is gone (standard error through a `tee` that was ended with the terminal) fails
// with EPIPE instead of ending the program.
void WatchStopSignals(QObject* context, std::function<void()> onSignal);

// Whether one of those signals has come since WatchStopSignals.
bool StopSignalReceived();
// A descriptor that is readable once one has come (-1 before WatchStopSignals), for a wait
// that blocks the event loop (reading standard input to its end) to poll beside its own.
int StopSignalDescriptor();
