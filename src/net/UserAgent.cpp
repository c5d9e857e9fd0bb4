/*
 * Makes a browser-like User-Agent from two version tables and two clock readings. The overload
 * without arguments only takes the readings; the other does the choosing, so equal readings always
 * give equal text.
 */
#include "UserAgent.h"

#include <chrono>
#include <iterator>

namespace {

// Has to keep exactly four entries, because the index is firstTick & 3: a fifth would never be
// picked, and with fewer the index could run past the end.
const char* const kWindowsVersions[] = {"6.1", "6.2", "6.3", "10.0"};

// May be of any length except zero, as the index is taken modulo its size.
const char* const kChromeVersions[] = {
#include "ChromeVersions.inc"
};

uint64_t Ticks() {
    // Milliseconds of a clock that never goes back, as the system's tick count.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace

const char kFixedUserAgent[] =
    "Mozilla/5.0 (Windows NT 10; Win64; x64; rv:92.0) Gecko/20100101 Firefox/92.0";

// A firstTick of 7 gives 7 & 3 = 3, hence "10.0".
QString MakeBrowserUserAgent(uint64_t firstTick, uint64_t secondTick) {
    return QStringLiteral("Mozilla/5.0 (Windows NT %1; Win64; x64) AppleWebKit/537.36 (KHTML, "
                          "like Gecko) Chrome/%2 Safari/537.36")
        .arg(QLatin1String(kWindowsVersions[firstTick & 3]),
             QLatin1String(kChromeVersions[secondTick % std::size(kChromeVersions)]));
}

QString MakeBrowserUserAgent() {
    const uint64_t first = Ticks();
    const uint64_t second = Ticks();
    return MakeBrowserUserAgent(first, second);
}

QStringList WindowsVersions() {
    QStringList list;
    for (const char* version : kWindowsVersions)
        list << QLatin1String(version);
    return list;
}

QStringList ChromeVersions() {
    QStringList list;
    for (const char* version : kChromeVersions)
        list << QLatin1String(version);
    return list;
}
