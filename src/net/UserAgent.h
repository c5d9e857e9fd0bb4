#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// A desktop browser's User-Agent, varied from request to request: the Windows version is
// picked by the low two bits of one reading of a millisecond clock, the Chrome version by
// the next reading modulo the table's size.
QString MakeBrowserUserAgent();
// The same for two given clock readings.
QString MakeBrowserUserAgent(uint64_t firstTick, uint64_t secondTick);

// What a transfer without any User-Agent sends.
extern const char kFixedUserAgent[];

// The tables the browser-like text is made from, in order.
QStringList WindowsVersions();
QStringList ChromeVersions();
