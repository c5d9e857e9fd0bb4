/*
 * Opens the settings store and reads single values from it, giving the caller's default for one
 * that is missing or malformed.
 */
#include "SettingsStore.h"

#include "util/Product.h"

#include <cstdint>

std::unique_ptr<QSettings> OpenSettingsStore() {
    return std::make_unique<QSettings>(QString::fromLatin1(kMakerName),
                                       QString::fromLatin1(kProductName));
}

int ReadSettingInt(QSettings& store, const QString& key, int defaultValue) {
    const QVariant value = store.value(key);
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    // Read in 64 bits so that signed and unsigned 32-bit numbers both fit: 4294967295 comes out as
    // -1, while "2.5" gives the default.
    const qlonglong n = value.toString().trimmed().toLongLong(&ok);
    // A DWORD is 32 bits: values beyond its range do not read as the type.
    if (!ok || n < INT32_MIN || n > UINT32_MAX)
        return defaultValue;
    return static_cast<int>(static_cast<uint32_t>(n));
}

QString ReadSettingString(QSettings& store, const QString& key, const QString& defaultValue) {
    const QVariant value = store.value(key);
    // An INI value with an unquoted comma reads as a string list, so it gives the default.
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return defaultValue;
    return value.toString();
}
