/*
 * Finds out whether a newer version is published and limits how often that is asked automatically.
 * BeginUpdateCheck weighs the interval against the time kept in the settings and stores the time
 * of the new check; CUpdateCheck::Run then fetches the XML, has ReadUpdateFile fill the published
 * fields and turns the result of CompareVersions into Outcome. Run does not look at the interval
 * itself, so for an automatic check BeginUpdateCheck has to come first and give 0.
 */
#include "UpdateCheck.h"

#include "net/SimpleHttpClient.h"
#include "settings/SettingsStore.h"

#include <QDateTime>
#include <QHostAddress>
#include <QUrl>

#include <pugixml.hpp>

namespace {

const char* const kDefaultUpdateUrl = "https://update.tarnwell.com/corvala/update.xml";
const char* const kDownloadPage = "https://www.tarnwell.com/corvala/download.html";

// One part of a version: "x" is -1, otherwise its leading digits (none: 0).
int VersionPart(const QString& part) {
    // Lower case only. The -1 sorts below 0, so 3.x (3, -1, 0) is older than 3.0.
    if (part == QStringLiteral("x"))
        return -1;
    int value = 0;
    for (const QChar c : part) {
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give a
        // wrong value. "12b3" stops at the b and gives 12.
        if (!c.isDigit() || c.unicode() > 127)
            break;
        // Tested before the multiplication: the largest value let through becomes at most
        // 1000000009, which still fits an int.
        if (value > 100000000)
            break; // more digits than any version has: keep what fits
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

void SplitVersion(const QString& version, int parts[3]) {
    QString text = version.trimmed();
    text.remove(u' ');
    text.remove(u'\t');
    const QStringList pieces = text.split(u'.');
    for (int i = 0; i < 3; ++i)
        parts[i] = i < pieces.size() ? VersionPart(pieces[i]) : 0;
}

// A missing element reads as an empty string, just like an empty one; where presence matters, test
// the child itself.
QString ElementText(const pugi::xml_node& parent, const char* name) {
    return QString::fromUtf8(parent.child(name).text().get());
}

} // namespace

QString UpdateFileUrl() {
    const QString configured = qEnvironmentVariable("CORVALA_UPDATE_URL").trimmed();
    return configured.isEmpty() ? QString::fromLatin1(kDefaultUpdateUrl) : configured;
}

QString DownloadPageUrl() {
    return QString::fromLatin1(kDownloadPage);
}

bool IsAcceptedUpdateUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return true;
    if (scheme != QStringLiteral("http"))
        return false;
    const QString host = parsed.host().toLower();
    if (host == QStringLiteral("localhost"))
        return true;
    // Parses literal addresses only and looks no name up, so over HTTP a name other than localhost
    // is refused even if it resolves to this machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

int CompareVersions(const QString& a, const QString& b) {
    int left[3];
    int right[3];
    SplitVersion(a, left);
    SplitVersion(b, right);
    // The first differing part decides, as a number: 2.10.0 is newer than 2.9.5.
    for (int i = 0; i < 3; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

bool IsUpdateCheckDue(int64_t now, int64_t last, int intervalDays) {
    if (intervalDays < 0)
        return false;
    if (intervalDays == 0)
        return true;
    // Calendar days, not 24 hours: a check at 23:50 makes the next one due at 00:10.
    if (intervalDays == 1)
        return QDateTime::fromSecsSinceEpoch(now).date() !=
               QDateTime::fromSecsSinceEpoch(last).date();
    // The division drops a begun day: with interval 7, 604799 seconds give 6 and the check is not
    // due yet.
    return (now - last) / 86400 >= intervalDays;
}

int64_t ReadLastUpdateCheck() {
    const auto store = OpenSettingsStore();
    // A 32-bit count, as it has always been stored: an unsigned reading keeps it past 2038.
    return static_cast<uint32_t>(
        ReadSettingInt(*store, QStringLiteral("Settings/LastUpdateCheck"), 0));
}

void WriteLastUpdateCheck(int64_t when) {
    const auto store = OpenSettingsStore();
    store->setValue(QStringLiteral("Settings/LastUpdateCheck"),
                    static_cast<int>(static_cast<uint32_t>(when)));
    store->sync();
}

int BeginUpdateCheck(int intervalDays, bool automatic, int64_t now) {
    // A check the user asks for skips the test but still stores its time, which puts off the next
    // automatic one.
    if (automatic && !IsUpdateCheckDue(now, ReadLastUpdateCheck(), intervalDays))
        return 1;
    WriteLastUpdateCheck(now);
    return 0;
}

CUpdateCheck::CUpdateCheck(const QString& url, const QString& installedVersion, int autoCheck,
                           bool automatic)
    : Url(url), InstalledVersion(installedVersion), AutoCheck(autoCheck), Automatic(automatic) {}

// The fields count only after a result of 0: a file without a download address, for example, fails
// with PublishedVersion and Level already set.
int CUpdateCheck::ReadUpdateFile(const QString& text) {
    PublishedVersion.clear();
    DownloadUrl.clear();
    Description.clear();
    Level = 0;
    const QByteArray bytes = text.toUtf8();
    pugi::xml_document document;
    if (!document.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                              pugi::parse_default, pugi::encoding_utf8))
        return -1;
    const pugi::xml_node product =
        document.child("Updates").child(ProductElement.toUtf8().constData());
    if (!product)
        return -1;
    PublishedVersion = ElementText(product, "Version");
    if (PublishedVersion.isEmpty())
        return -1;
    Level = product.child("Level").text().as_int(0);
    // DownloadURL wins whenever the element exists, even empty; URL is only the fallback. One of
    // the two must be present.
    DownloadUrl = product.child("DownloadURL") ? ElementText(product, "DownloadURL")
                                               : ElementText(product, "URL");
    if (!product.child("DownloadURL") && !product.child("URL"))
        return -1;
    Description = ElementText(product, "Description");
    Description.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return 0;
}

void CUpdateCheck::Run() {
    Outcome = 0;
    Error = 0;
    ErrorText.Set(QString());
    if (!IsAcceptedUpdateUrl(Url)) {
        Error = -1;
        return;
    }
    // The client gets the address of Cancel, not its value, so a store from another thread during
    // the transfer is visible to it.
    CSimpleHttpClient_curl client(nullptr, &Cancel);
    client.NoCache = 1;
    // The update file is a few hundred bytes: an answer far larger is not one.
    client.MaxBodyBytes = kMaxUpdateFileBytes;
    QString text;
    if (client.GetTextAnsi(Url, text) != 0) {
        Error = -1;
        ErrorText.Set(client.ErrorText);
        return;
    }
    if (ReadUpdateFile(text) != 0) {
        Error = -1;
        ErrorText.Set(QStringLiteral("the answer is not an update file"));
        return;
    }
    // Outcome is stored last, so once it is not 0 the published fields are complete. Published 4.2
    // against installed 4.1.9 gives kUpdateNewerPublished.
    const int order = CompareVersions(PublishedVersion, InstalledVersion);
    Outcome = order > 0    ? kUpdateNewerPublished
              : order == 0 ? kUpdateSameVersion
                           : kUpdateInstalledNewer;
}
