#pragma once

#include <QObject>

#include <functional>

// Calls `onSignal` on the thread of `context` (through its event loop) whenever the process
// gets SIGINT or SIGTERM, so that the program can end in order instead of being killed.
void WatchStopSignals(QObject* context, std::function<void()> onSignal);
