#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// The application's settings store: QSettings("Tarnwell", "Corvala"), an INI file under
// the user's config folder, written to a temporary file and renamed over the old one.
std::unique_ptr<QSettings> OpenSettingsStore();

// A value that is missing or does not read as its type gives the default.
int ReadSettingInt(QSettings& store, const QString& key, int defaultValue);
QString ReadSettingString(QSettings& store, const QString& key, const QString& defaultValue);
