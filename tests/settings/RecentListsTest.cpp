/*
 * Tests the lists of recent entries, first in memory and then through the settings store. Entries
 * are kept newest first and stored under numbered keys of one section, which Save rewrites as a
 * whole. CUserData bundles several such lists and lets the shared AppSettings() flags decide
 * whether they are filled and stored, so those tests set the flag they need before they call Load.
 */
#include "settings/RecentLists.h"
#include "TestSupport.h"
#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "util/PathUtil.h"

#include <gtest/gtest.h>

namespace {

// The slash makes a group within a group, so "Data" exists just as long as something is stored
// below it.
const QString kSection = QStringLiteral("Data/Recent Site URLs");

// Adding is trim, look up, move to the front. After c, b and a the list reads a, b, c; "  b  "
// matches the existing b and gives b, a, c. A blank entry is ignored.
TEST(CRecentStringList, AddMovesTrimmedEntryToTheTop) {
    CRecentStringList list;
    list.Add(QStringLiteral("c"));
    list.Add(QStringLiteral("b"));
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("  b  "));
    EXPECT_EQ(list.Entries, (QStringList{"b", "a", "c"}));
    list.Add(QStringLiteral("   "));
    EXPECT_EQ(list.Entries.size(), 3);
    list.RemoveAt(1);
    // An index past the end does nothing, so just "a" is gone afterwards.
    list.RemoveAt(7);
    EXPECT_EQ(list.Entries, (QStringList{"b", "c"}));
}

TEST(CRecentStringList, DropsTheOldestPastTheMaximum) {
    CRecentStringList list;
    list.MaxEntries = 20;
    // Adding 21 numbers to a list of 20 pushes out the oldest: "1" goes and "2" becomes the last.
    for (int i = 1; i <= 21; ++i)
        list.Add(QString::number(i));
    EXPECT_EQ(list.Entries.size(), 20);
    EXPECT_EQ(list.Entries.first(), QStringLiteral("21"));
    EXPECT_EQ(list.Entries.last(), QStringLiteral("2"));
}

TEST(CRecentStringList, CaseCountsInStringListsAndPathsCompareAsPaths) {
    CRecentStringList names;
    names.Add(QStringLiteral("Page"));
    names.Add(QStringLiteral("page"));
    EXPECT_EQ(names.Entries.size(), 2);

    // Doubled and trailing slashes do not make another folder. The entry takes the newer spelling
    // when it moves to the top, hence "/home/u//PDF" in the result.
    CRecentPathList folders;
    folders.Add(QStringLiteral("/home/u/PDF/"));
    folders.Add(QStringLiteral("/tmp"));
    folders.Add(QStringLiteral("/home/u//PDF"));
    EXPECT_EQ(folders.Entries, (QStringList{"/home/u//PDF", "/tmp"}));
    folders.Add(QStringLiteral("/home/u/pdf"));
    EXPECT_EQ(folders.Entries.size(), 3); // another folder on a case-sensitive file system
}

// Loading must not stop at the first missing number: 02 and 04 are absent, yet 03 and 05 are read.
// The blank 06 is dropped and " three " is trimmed. Saving numbers the three entries afresh, so
// the old keys 05 and 06 have to be removed as well.
TEST(CRecentStringList, GapsCloseUpOnLoadAndSave) {
    {
        auto store = OpenSettingsStore();
        store->setValue(kSection + QStringLiteral("/01"), QStringLiteral("one"));
        store->setValue(kSection + QStringLiteral("/03"), QStringLiteral(" three "));
        store->setValue(kSection + QStringLiteral("/05"), QStringLiteral("five"));
        store->setValue(kSection + QStringLiteral("/06"), QStringLiteral("   "));
    }
    CRecentStringList list(kSection, QStringLiteral("%02d"));
    list.MaxEntries = 20;
    list.Load();
    EXPECT_EQ(list.Entries, (QStringList{"one", "three", "five"}));
    list.Save();
    auto store = OpenSettingsStore();
    store->beginGroup(kSection);
    EXPECT_EQ(store->childKeys(), (QStringList{"01", "02", "03"}));
    EXPECT_EQ(store->value(QStringLiteral("02")).toString(), QStringLiteral("three"));
}

TEST(CRecentStringList, SavingAnEmptyListLeavesNoSection) {
    CRecentStringList list(kSection, QStringLiteral("%02d"));
    list.Add(QStringLiteral("x"));
    // Saved once with an entry, so that the empty save below has something to remove.
    list.Save();
    EXPECT_TRUE(OpenSettingsStore()->contains(kSection + QStringLiteral("/01")));
    list.Clear();
    list.Save();
    EXPECT_FALSE(OpenSettingsStore()->childGroups().contains(QStringLiteral("Data")));
}

TEST(CUserData, FirstStartOffersTheDocumentsFolder) {
    // Set before Load, since the flag is shared by the whole program and another test may have
    // changed it.
    AppSettings().RememberRecentFolders = 1;
    CUserData data;
    data.Load();
    EXPECT_EQ(data.RecentOutputFolders.Entries, QStringList{GetMyDocumentsFolder()});
    EXPECT_EQ(data.RecentPageURLs.MaxEntries, 20);
}

TEST(CUserData, RememberFlagsGovernAddingLoadingAndSaving) {
    {
        auto store = OpenSettingsStore();
        store->setValue(kSection + QStringLiteral("/01"), QStringLiteral("http://kept/"));
    }
    AppSettings().RememberRecentURLs = 0;
    CUserData data;
    data.Load();
    EXPECT_TRUE(data.RecentSiteURLs.Entries.isEmpty());
    data.AddSiteURL(QStringLiteral("http://new/"));
    EXPECT_TRUE(data.RecentSiteURLs.Entries.isEmpty());
    // The list is empty at this point, and saving an empty list removes its section. With the flag
    // off Save has to skip the list, or it would wipe the entry stored earlier.
    data.Save();
    EXPECT_EQ(OpenSettingsStore()->value(kSection + QStringLiteral("/01")).toString(),
              QStringLiteral("http://kept/"));

    // Clearing reaches the store at once, without a Save and even while remembering is off.
    data.ClearRecentURLs();
    EXPECT_FALSE(OpenSettingsStore()->contains(kSection + QStringLiteral("/01")));

    AppSettings().RememberRecentURLs = 1;
    data.AddPageURL(QStringLiteral(" http://a/ "));
    data.AddFilePath(QStringLiteral("/x.html"));
    data.Save();
    // A second object starts empty, so what it holds must have come from the store.
    CUserData again;
    again.Load();
    EXPECT_EQ(again.RecentPageURLs.Entries, QStringList{"http://a/"});
    EXPECT_EQ(again.RecentFilePaths.Entries, QStringList{"/x.html"});
}

} // namespace
