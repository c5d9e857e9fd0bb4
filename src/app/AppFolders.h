#pragma once

#include <QString>

#include "util/Product.h"

// The application folder: the "AppFolder" value of the application's settings when set,
// else the folder of the running executable.
QString GetAppFolder();
// The per-user data folder ($XDG_DATA_HOME/Tarnwell/Corvala), created on every call;
// the application folder when the user's data folder cannot be had.
QString GetAppDataFolder();
// The per-user cache folder ($XDG_CACHE_HOME/Tarnwell/Corvala, ~/.cache/...): what can be
// made again (Chromium's profile and cache), created on every call; the data folder when
// there is none.
QString GetAppCacheFolder();
// The application folder's "Components" sub-folder.
QString GetComponentsFolder();
