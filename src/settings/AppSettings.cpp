/*
 * Reads and writes the preferences in the "Settings" group of the store. Plain integers go through
 * three tables that Load and Save share, while strings, arrays and the atomic policy are handled
 * by name between them. Load passes each member's present value as the fallback, so the defaults
 * in the class hold for whatever is not stored, and it then replaces values outside their range.
 * Save does no range checks and ends by syncing the store.
 */
#include "AppSettings.h"

#include "SettingsStore.h"

namespace {

// One persisted integer: its value name and where it lives in the object.
struct IntValue {
    const char* name;
    // A pointer to member names no object, so one table serves any CAppSettings. Only plain int
    // members fit, which is why Overwrite, an atomic, is not in a table.
    int CAppSettings::*member;
    // A flag is reduced to 0 or 1 both when read and when written: a stored 5 loads as 1. Other
    // values pass unchanged, so a position of -1 survives.
    bool isFlag;
};

// A row here is enough for a value to be both loaded and saved. The names are the stored keys, so
// renaming one loses what users have saved under it.
const IntValue kLeadingInts[] = {
    {"AutoCheckUpdate", &CAppSettings::AutoCheckUpdate, true},
    {"AutoCheckUpdateDays", &CAppSettings::AutoCheckUpdateDays, false},
    {"MainWindow.Left", &CAppSettings::MainWindowLeft, false},
    {"MainWindow.Top", &CAppSettings::MainWindowTop, false},
    {"MainWindow.Width", &CAppSettings::MainWindowWidth, false},
    {"MainWindow.Height", &CAppSettings::MainWindowHeight, false},
    {"ActiveTab", &CAppSettings::ActiveTab, false},
    {"ConnectionType", &CAppSettings::ConnectionType, false},
};

const IntValue kMiddleInts[] = {
    {"Proxy.Port", &CAppSettings::ProxyPort, false},
    {"ShowStatusBar", &CAppSettings::ShowStatusBar, true},
    {"ShowDropBox", &CAppSettings::ShowDropBox, true},
    {"DropBox.Left", &CAppSettings::DropBoxLeft, false},
    {"DropBox.Top", &CAppSettings::DropBoxTop, false},
    {"AlwaysOnTopMainWindow", &CAppSettings::AlwaysOnTopMainWindow, true},
    {"AlwaysOnTopTaskDlg", &CAppSettings::AlwaysOnTopTaskDlg, true},
    {"AlwaysOnTopURLDlg", &CAppSettings::AlwaysOnTopURLDlg, true},
    {"RememberRecentURLs", &CAppSettings::RememberRecentURLs, true},
    {"RememberRecentFolders", &CAppSettings::RememberRecentFolders, true},
    {"AutoCloseOverwriteDlg", &CAppSettings::AutoCloseOverwriteDlg, true},
};

// SaveAsSingle has to be loaded before the per-list values, which fall back on it.
const IntValue kTrailingInts[] = {
    {"AutoCloseApp", &CAppSettings::AutoCloseApp, true},
    {"SameAsInput", &CAppSettings::SameAsInput, true},
    {"SaveAsSingle", &CAppSettings::SaveAsSingle, true},
    {"ShowOptionsBar", &CAppSettings::ShowOptionsBar, true},
    {"SiteUnderStartFolder", &CAppSettings::SiteUnderStartFolder, true},
};

QString Key(const char* name) {
    return QString::fromLatin1(name);
}

// The mode indexes the array unchecked and must be 0 to 2, in the order of TaskListMode: 1 gives
// "Site2PDF.SaveAsSingle".
QString SaveAsSingleKey(int mode) {
    static const char* const kModes[] = {"Page2PDF", "Site2PDF", "HTML2PDF"};
    return QString::fromLatin1(kModes[mode]) + QStringLiteral(".SaveAsSingle");
}

QString ColumnKey(int column) {
    return QStringLiteral("ColumnWidth.%1").arg(column);
}

// Taking the array by reference lets the compiler deduce its length, so a table can grow without a
// count to update.
template <size_t N> void LoadInts(QSettings& store, CAppSettings& s, const IntValue (&values)[N]) {
    for (const IntValue& v : values) {
        const int n = ReadSettingInt(store, Key(v.name), s.*v.member);
        s.*v.member = v.isFlag ? (n != 0) : n;
    }
}

template <size_t N> void SaveInts(QSettings& store, CAppSettings& s, const IntValue (&values)[N]) {
    for (const IntValue& v : values)
        store.setValue(Key(v.name), v.isFlag ? int(s.*v.member != 0) : s.*v.member);
}

} // namespace

// The value comes from a build macro. The extern declaration in the header gives this constant
// external linkage, which a namespace-level const would otherwise lack.
const int kAutoCheckUpdateDefault = CORVALA_UPDATE_CHECK_DEFAULT;

// Built on the first call, with defaults only; stored values arrive when Load is called.
CAppSettings& AppSettings() {
    static CAppSettings settings;
    return settings;
}

int CAppSettings::Load() {
    const auto store = OpenSettingsStore();
    store->beginGroup(QStringLiteral("Settings"));
    LoadInts(*store, *this, kLeadingInts);
    ProxyServer = ReadSettingString(*store, QStringLiteral("Proxy.Server"), ProxyServer);
    LoadInts(*store, *this, kMiddleInts);
    // A stored answer meant for one page (1, 2 or 3) becomes Ask, like any unknown number.
    Overwrite = ExistingFilePolicyOf(
        ReadSettingInt(*store, QStringLiteral("Overwrite"), static_cast<int>(Overwrite.load())));
    MaxSimultaneousTasks =
        ReadSettingInt(*store, QStringLiteral("MaxSimultaneousTasks"), MaxSimultaneousTasks);
    DefaultOutputFolder =
        ReadSettingString(*store, QStringLiteral("DefaultOutputFolder"), DefaultOutputFolder);
    LoadInts(*store, *this, kTrailingInts);
    // A file with only SaveAsSingle = 1 turns all three lists on; a list's own key, where present,
    // wins.
    for (int mode = 0; mode < 3; ++mode)
        SaveAsSingleOf[mode] = ReadSettingInt(*store, SaveAsSingleKey(mode), SaveAsSingle) != 0;
    // The last column (5) stretches: a width stored for it is its stretched size, never the
    // user's, and is not read.
    for (int column = 2; column <= 4; ++column)
        ColumnWidth[column] = ReadSettingInt(*store, ColumnKey(column), ColumnWidth[column]);
    LastInputFolder = ReadSettingString(*store, QStringLiteral("LastInputFolder"), LastInputFolder);
    PageLoadTimeout = ReadSettingInt(*store, QStringLiteral("PageLoadTimeout"), PageLoadTimeout);
    SiteMaxPages = ReadSettingInt(*store, QStringLiteral("SiteMaxPages"), SiteMaxPages);
    MaxPageMemory = ReadSettingInt(*store, QStringLiteral("MaxPageMemory"), MaxPageMemory);
    // Anything but 1 is taken as inches.
    PdfUnits = ReadSettingInt(*store, QStringLiteral("PdfUnits"), PdfUnits) == 1 ? 1 : 0;
    store->endGroup();

    // The cast turns a negative number into a very large one, so a single comparison rejects both
    // -1 and 3.
    if (static_cast<unsigned>(ConnectionType) > 2)
        ConnectionType = 0;
    // A value out of range goes back to the default rather than to the nearest limit: 32 stays, 33
    // becomes 5.
    if (MaxSimultaneousTasks <= 0 || MaxSimultaneousTasks > 32)
        MaxSimultaneousTasks = 5;
    // The upper limit is one day in seconds. Zero is no "no limit" here, unlike in the two checks
    // below; it becomes 60.
    if (PageLoadTimeout <= 0 || PageLoadTimeout > 86400)
        PageLoadTimeout = 60;
    // Zero is kept because it means no limit; only a negative number is replaced.
    if (SiteMaxPages < 0)
        SiteMaxPages = kDefaultSiteMaxPages;
    if (MaxPageMemory < 0)
        MaxPageMemory = kDefaultMaxPageMemoryMiB;
    return 0;
}

void CAppSettings::Save() {
    const auto store = OpenSettingsStore();
    store->beginGroup(QStringLiteral("Settings"));
    SaveInts(*store, *this, kLeadingInts);
    store->setValue(QStringLiteral("Proxy.Server"), ProxyServer);
    SaveInts(*store, *this, kMiddleInts);
    store->setValue(QStringLiteral("Overwrite"), static_cast<int>(Overwrite.load()));
    store->setValue(QStringLiteral("MaxSimultaneousTasks"), MaxSimultaneousTasks);
    store->setValue(QStringLiteral("DefaultOutputFolder"), DefaultOutputFolder);
    SaveInts(*store, *this, kTrailingInts);
    // The lists' own values are written beside the common SaveAsSingle, which the trailing table
    // has already stored.
    for (int mode = 0; mode < 3; ++mode)
        store->setValue(SaveAsSingleKey(mode), SaveAsSingleOf[mode] != 0 ? 1 : 0);
    // Only the widths the user set: a default one stays a default when the defaults change.
    const CAppSettings defaults;
    // Columns 0 and 1 are neither stored nor read, so they start at their defaults.
    for (int column = 2; column <= 5; ++column) {
        // Removing the key matters when a width returns to its default: column 2 set to 300 stores
        // 300, and set back to 320 it must not leave the 300 behind.
        if (ColumnWidth[column] != defaults.ColumnWidth[column])
            store->setValue(ColumnKey(column), ColumnWidth[column]);
        else
            store->remove(ColumnKey(column));
    }
    store->setValue(QStringLiteral("LastInputFolder"), LastInputFolder);
    store->setValue(QStringLiteral("PageLoadTimeout"), PageLoadTimeout);
    store->setValue(QStringLiteral("SiteMaxPages"), SiteMaxPages);
    store->setValue(QStringLiteral("MaxPageMemory"), MaxPageMemory);
    store->setValue(QStringLiteral("PdfUnits"), PdfUnits);
    store->endGroup();
    // Writes pending changes to permanent storage now instead of leaving them to a later moment.
    store->sync();
}
