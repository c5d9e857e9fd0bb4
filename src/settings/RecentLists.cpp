/*
 * Keeps five lists of recent entries, newest first, and stores each in its own section. The adding
 * methods of CUserData pass text on if the matching "Remember" setting is on; the list then drops
 * an equal entry, puts the new one in front and cuts the oldest beyond MaxEntries. Load() and
 * Save() consult the same settings, so these must be loaded first. Changes stay in memory until
 * Save(), except that the two clearing methods save at once.
 */
#include "RecentLists.h"

#include "AppSettings.h"
#include "SettingsStore.h"
#include "util/PathUtil.h"

#include <QDir>

namespace {
constexpr int kRecentMax = 20;
const QString kFormat = QStringLiteral("%02d");
} // namespace

CRecentStringList::CRecentStringList(const QString& section, const QString& format)
    : Section(section), ValueFormat(format) {}

// The format goes to a printf-style call as it is, so it must hold exactly one int conversion:
// "%02d" makes 3 into "03".
QString CRecentStringList::ValueName(int position) const {
    return QString::asprintf(ValueFormat.toLatin1().constData(), position);
}

void CRecentStringList::DropExtra() {
    while (Entries.size() > MaxEntries)
        Entries.removeLast();
}

// Adding B to A, B, C gives B, A, C. The new spelling replaces the old one, which matters where
// IsSame() is looser than equality.
void CRecentStringList::Add(const QString& text) {
    const QString entry = text.trimmed();
    if (entry.isEmpty())
        return;
    for (qsizetype i = 0; i < Entries.size(); ++i) {
        if (IsSame(Entries[i], entry)) {
            Entries.removeAt(i);
            break;
        }
    }
    Entries.prepend(entry);
    DropExtra();
}

void CRecentStringList::RemoveAt(int index) {
    if (index >= 0 && index < Entries.size())
        Entries.removeAt(index);
}

void CRecentStringList::Load() {
    if (Section.isEmpty() || ValueFormat.isEmpty())
        return;
    const auto store = OpenSettingsStore();
    store->beginGroup(Section);
    // A gap is skipped and does not end the reading: "01" and "03" give two entries, which the
    // next Save() numbers 01 and 02. What is read goes behind entries already in the list.
    for (int i = 1; i <= MaxEntries; ++i) {
        const QString value = ReadSettingString(*store, ValueName(i), QString()).trimmed();
        if (!value.isEmpty())
            Entries.append(value);
    }
    store->endGroup();
    DropExtra();
}

void CRecentStringList::Save() const {
    // This check also protects other sections: QSettings::remove() with an empty key would delete
    // everything in the store.
    if (Section.isEmpty() || ValueFormat.isEmpty())
        return;
    const auto store = OpenSettingsStore();
    // Comes before beginGroup(), as keys are relative to the open group. Without it, a list that
    // shrank from 5 entries to 3 would leave "04" and "05" behind.
    store->remove(Section);
    store->beginGroup(Section);
    for (int i = 0; i < Entries.size(); ++i)
        store->setValue(ValueName(i + 1), Entries[i]);
    store->endGroup();
    store->sync();
}

bool CRecentPathList::IsSame(const QString& a, const QString& b) const {
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

CUserData::CUserData()
    : RecentPageURLs(QStringLiteral("Data/Recent Page URLs"), kFormat),
      RecentSiteURLs(QStringLiteral("Data/Recent Site URLs"), kFormat),
      RecentFilePaths(QStringLiteral("Data/Recent File Paths"), kFormat),
      RecentOutputFolders(QStringLiteral("Data/Recent Output Folders"), kFormat),
      RecentFileNames(QStringLiteral("Data/Recent File Names"), kFormat) {}

int CUserData::Load() {
    const CAppSettings& settings = AppSettings();
    for (CRecentStringList* list : {&RecentPageURLs, &RecentSiteURLs, &RecentFilePaths}) {
        list->MaxEntries = kRecentMax;
        if (settings.RememberRecentURLs)
            list->Load();
    }
    RecentOutputFolders.MaxEntries = kRecentMax;
    if (settings.RememberRecentFolders) {
        RecentOutputFolders.Load();
        if (RecentOutputFolders.Entries.isEmpty())
            RecentOutputFolders.Add(GetMyDocumentsFolder());
    }
    RecentFileNames.MaxEntries = kRecentMax;
    RecentFileNames.Load();
    return 0;
}

void CUserData::Save() {
    const CAppSettings& settings = AppSettings();
    // With remembering off, the stored sections stay as they were; they are not emptied.
    if (settings.RememberRecentURLs) {
        RecentPageURLs.Save();
        RecentSiteURLs.Save();
        RecentFilePaths.Save();
    }
    if (settings.RememberRecentFolders)
        RecentOutputFolders.Save();
    RecentFileNames.Save();
}

void CUserData::AddPageURL(const QString& url) {
    if (AppSettings().RememberRecentURLs)
        RecentPageURLs.Add(url);
}

void CUserData::AddSiteURL(const QString& url) {
    if (AppSettings().RememberRecentURLs)
        RecentSiteURLs.Add(url);
}

void CUserData::AddFilePath(const QString& path) {
    if (AppSettings().RememberRecentURLs)
        RecentFilePaths.Add(path);
}

void CUserData::AddOutputFolder(const QString& folder) {
    if (AppSettings().RememberRecentFolders)
        RecentOutputFolders.Add(folder);
}

// Saving the empty lists removes their sections, whatever the settings say. RecentFilePaths keeps
// its entries.
void CUserData::ClearRecentURLs() {
    RecentPageURLs.Clear();
    RecentSiteURLs.Clear();
    RecentPageURLs.Save();
    RecentSiteURLs.Save();
}

void CUserData::ClearRecentFolders() {
    RecentOutputFolders.Clear();
    RecentOutputFolders.Save();
}

CUserData& UserData() {
    static CUserData data;
    return data;
}
