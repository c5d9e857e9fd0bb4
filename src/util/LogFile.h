#pragma once

#include <QString>

// The program's own log: every message of its logging categories goes, one line each with
// the time, the program and its process id, to $XDG_STATE_HOME/Tarnwell/Corvala/corvala.log
// (~/.local/state/... without that variable), which both programs share. Past 1 MiB the
// file becomes corvala.log.1 (replacing the one before) and a new one is begun. With
// `alsoStandardError` every message still reaches standard error too.
void InstallLogFile(const QString& program, bool alsoStandardError);
QString LogFilePath();
// The size at which the log is begun anew.
constexpr qint64 kMaxLogBytes = 1 << 20;
