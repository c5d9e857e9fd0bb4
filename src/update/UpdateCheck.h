#pragma once

#include "util/LockedValue.h"

#include <QString>

#include <atomic>
#include <cstdint>

// Whether the maker has published a newer version: the update file, its format and the
// version comparison. Nothing here shows a window; the dialogs are the desktop's.

// Where the update file is fetched from: CORVALA_UPDATE_URL when it is set, else the
// maker's update server.
QString UpdateFileUrl();
// The page that offers the newest version for download.
QString DownloadPageUrl();
// The update file is fetched over HTTPS (its certificate verified); plain HTTP only from
// this machine itself (127.0.0.0/8, ::1, localhost), which tests use.
bool IsAcceptedUpdateUrl(const QString& url);

// Compares two versions as three numbers (blanks removed; a missing part is 0, "x" is -1,
// a fourth part and later ones are ignored): negative, 0 or positive as a is older, the
// same or newer than b.
int CompareVersions(const QString& a, const QString& b);

// Whether an automatic check is due, with times in seconds since 1970 (UTC): interval 0
// always; 1 unless both fall on the same local calendar day; 2 or more once that many whole
// days have passed; a negative interval never.
bool IsUpdateCheckDue(int64_t now, int64_t last, int intervalDays);

// "LastUpdateCheck" of the settings: the time of the last check in seconds since 1970.
int64_t ReadLastUpdateCheck();
void WriteLastUpdateCheck(int64_t when);

// The beginning of a check: an automatic check that is not due gives 1 and changes nothing;
// otherwise the time of this check is stored (before anything is fetched, so a failing
// automatic check is not repeated before its interval) and the result is 0.
int BeginUpdateCheck(int intervalDays, bool automatic, int64_t now);

constexpr int kUpdateInstalledNewer = 1;
constexpr int kUpdateSameVersion = 2;
constexpr int kUpdateNewerPublished = 3;

// One check: what it asks, what the update file said, how it ended.
class CUpdateCheck {
public:
    CUpdateCheck(const QString& url, const QString& installedVersion, int autoCheck,
                 bool automatic);

    // Fetches and reads the update file, then compares the versions; sets Outcome, or
    // Error -1 when the file could not be had or read (also when cancelled).
    void Run();
    // Reads the update file's text into the published fields; 0, or -1 when it is not a
    // well-formed update file.
    int ReadUpdateFile(const QString& text);

    QString Url;
    QString ProductElement = QStringLiteral("Application");
    QString InstalledVersion;
    QString PublishedVersion;
    QString DownloadUrl;
    QString Description; // its "\n" pairs already line breaks
    int Level = 0;
    int AutoCheck = 1; // the "AutoCheckUpdate" setting, as the dialogs leave it
    bool Automatic = false;
    std::atomic<int> Cancel{0}; // 2 once the user cancelled
    std::atomic<int> Outcome{0};
    std::atomic<int> Error{0};
    CLockedValue<QString> ErrorText; // why, when Error is -1 and that is known
};

// The update file is a few hundred bytes: an answer longer than this is not one.
constexpr int64_t kMaxUpdateFileBytes = 1 << 20;
