#pragma once

#include <QString>

// What a failed write or file operation's errno means to the user: the disk's own troubles
// (full, over quota, read-only) in plain words, anything else as the system words it.
QString DiskErrorText(int error);
