#pragma once

#include <QString>

#include "util/Product.h"

// The application folder: the "AppFolder" value of the application's settings when set,
// else the folder of the running executable.
QString GetAppFolder();
// The per-user data folder ($XDG_DATA_HOME/Tarnwell/Corvala), created on every call;
// the application folder when the user's data folder cannot be had.
QString GetAppDataFolder();
// The application folder's "Components" sub-folder.
QString GetComponentsFolder();
