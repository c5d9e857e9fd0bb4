// The update check's dialogs against a server on 127.0.0.1, and the settings sheet
// (offscreen).
#include "NetTestServers.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "net/ConnectionTest.h"
#include "net/Proxy.h"
#include "settings/AppSettings.h"
#include "settings/RecentLists.h"
#include "settings/SettingsStore.h"
#include "ui/common/MessageBox.h"
#include "ui/controls/LinkButton.h"
#include "ui/dialogs/SettingsSheet.h"
#include "ui/dialogs/UpdateCheckDlg.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QCheckBox>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

namespace {

// Records what the program asks the desktop to open, instead of opening it.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // setUrlHandler takes the slot as a string and calls it through the meta-object system. That
    // is why Open has to be a slot of a Q_OBJECT class, and why the .moc is included at the end.
    OpenedUrls() {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "Open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "Open");
    }
    // The handlers belong to the process, not to this object. Taking them away here gives both
    // schemes back to the desktop for the tests that run after.
    ~OpenedUrls() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    QList<QUrl> Urls;

public slots:
    // Called by Qt through its name, so renaming it without changing the strings in the
    // constructor still compiles and fails only when an address is opened. Repeated addresses are
    // kept, in the order of opening.
    void Open(const QUrl& url) { Urls << url; }
};

QByteArray UpdateFile(const char* version) {
    return QByteArray("<Updates><Application><Version>") + version +
           "</Version><DownloadURL>https://x/</DownloadURL>"
           "<Description>Faster printing.\\nFewer surprises.</Description></Application>"
           "</Updates>";
}

class UpdateDialogTest : public MessageRecordingTest {
protected:
    // The base goes first so that message boxes are answered from the start. A failed assertion on
    // the server ends the set-up and gtest skips the test body. AutoCheckUpdate starts at 1, so a
    // test that finds 0 later knows a dialog cleared it.
    void SetUp() override {
        MessageRecordingTest::SetUp();
        ClearProxyEnvironment();
        ASSERT_TRUE(Server.Ok());
        AppSettings().AutoCheckUpdate = 1;
    }
    // Publishes and returns the address in one step. The same name may be used again with another
    // version: the automatic check below serves 3.0.2, 3.0.1 and then 4.0 from auto.xml.
    QString Published(const char* name, const char* version) {
        Server.Publish(QLatin1String(name), UpdateFile(version));
        return Server.Url(QStringLiteral("/files/") + QLatin1String(name));
    }
    // A member of the fixture, so each test gets a new one, and it outlives the checkers, which
    // are locals of the test bodies and may still be fetching when they go.
    NetServer Server;
};

// 3.0.10 against 3.0.2 needs a comparison by number: as plain text "3.0.10" sorts before "3.0.2",
// because '1' comes before '2', and the newer version would not be offered.
TEST_F(UpdateDialogTest, ANewerVersionIsOfferedAndItsDownloadPageOpened) {
    OpenedUrls opened;
    CUpdateChecker checker;
    // Attached before the start, since a spy counts only the signals sent after it was made.
    QSignalSpy finished(&checker, &CUpdateChecker::finished);
    // The last two arguments are the interval and whether the check is automatic. Start returns 0
    // when the check has begun, 1 when an automatic one is not due yet and 2 when one is already
    // running.
    ASSERT_EQ(checker.Start(Published("update.xml", "3.0.10"), QStringLiteral("3.0.2"), 0, false),
              0);
    ASSERT_TRUE(checker.ProgressDialog());
    EXPECT_TRUE(checker.ProgressDialog()->isVisible());
    EXPECT_EQ(checker.ProgressDialog()->MessageLine()->text(), QStringLiteral("Checking..."));
    // A second start while this one runs is ignored.
    EXPECT_EQ(checker.Start(Published("update.xml", "3.0.10"), QStringLiteral("3.0.2"), 0, false),
              2);
    // The pointer is tested before the visibility because there is no result dialog until the
    // answer has been read.
    ASSERT_TRUE(
        WaitFor([&] { return checker.ResultDialog() && checker.ResultDialog()->isVisible(); }));
    // Passes whether the progress dialog has been deleted or only hidden.
    EXPECT_FALSE(checker.ProgressDialog() && checker.ProgressDialog()->isVisible());
    CUpdateCheckMessageDlg* result = checker.ResultDialog();
    EXPECT_EQ(result->windowTitle(), QStringLiteral("Corvala"));
    EXPECT_EQ(result->VersionLink()->text(), QStringLiteral("3.0.10"));
    EXPECT_EQ(result->VersionLink()->Target(), DownloadPageUrl());
    EXPECT_EQ(result->DescriptionBox()->toPlainText(),
              QStringLiteral("Faster printing.\nFewer surprises."));
    // toPlainText() gives \n both for a new paragraph and for a soft break inside one. Two blocks
    // show that the text was really split into paragraphs.
    EXPECT_EQ(result->DescriptionBox()->document()->blockCount(), 2);
    QStringList labels;
    // The fixed texts are looked for among all the labels of the dialog, so their order and
    // nesting may change without breaking the test.
    for (const QLabel* label : result->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("A newer version of Corvala is available:")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Your version is 3.0.2.")));
    // The version's link opens the download page by itself.
    QTest::mouseClick(result->VersionLink(), Qt::LeftButton);
    // setChecked() emits toggled but not clicked, so the setting must reach 0 without a real click
    // on the box.
    result->AutoCheckBox()->setChecked(false);
    QTest::mouseClick(result->DownloadButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    // One entry comes from the click on the version's link and one from the download button. A
    // single entry would mean that one of them opened nothing.
    EXPECT_EQ(opened.Urls, QList<QUrl>({QUrl(DownloadPageUrl()), QUrl(DownloadPageUrl())}));
    EXPECT_EQ(AppSettings().AutoCheckUpdate, 0); // cleared in the result dialog
    EXPECT_FALSE(checker.IsRunning());
    EXPECT_TRUE(Messages.isEmpty());
}

// One answer of the server with the two lines the progress dialog must then show. The texts are
// compared through QLatin1String, so they have to stay within Latin-1.
struct AnswerCase {
    // Also the last part of the address under /files/, so two cases with the same name would ask
    // for the same file.
    const char* name;
    const char* contents; // nullptr: not published (404)
    const char* message;
    const char* second;
};

// Joins the server and settings of UpdateDialogTest with gtest's parameters. WithParamInterface is
// used because the fixture already descends from ::testing::Test, which TestWithParam would bring
// in a second time.
class UpdateAnswerTest : public UpdateDialogTest,
                         public ::testing::WithParamInterface<AnswerCase> {};

// Covers the outcomes that offer no new version: the progress dialog stays open, turns into a
// message and is closed by the user.
TEST_P(UpdateAnswerTest, TheProgressDialogSaysWhatCameOfIt) {
    if (GetParam().contents)
        Server.Publish(QLatin1String(GetParam().name), GetParam().contents);
    CUpdateChecker checker;
    QSignalSpy finished(&checker, &CUpdateChecker::finished);
    ASSERT_EQ(checker.Start(Server.Url(QStringLiteral("/files/") + QLatin1String(GetParam().name)),
                            QStringLiteral("3.0.2"), 0, false),
              0);
    CUpdateCheckDlg* progress = checker.ProgressDialog();
    ASSERT_TRUE(progress);
    // The same button cancels while the check runs, so its text turning to "OK" is the sign that
    // the outcome is on display. Reading the lines earlier could still find "Checking...".
    ASSERT_TRUE(WaitFor([&] { return progress->Button()->text() == QStringLiteral("OK"); }));
    EXPECT_EQ(progress->MessageLine()->text(), QLatin1String(GetParam().message));
    EXPECT_EQ(progress->SecondLine()->text(), QLatin1String(GetParam().second));
    // isHidden() is true only for a widget hidden itself, whereas !isVisible() would also pass if
    // the whole dialog were out of sight.
    EXPECT_TRUE(progress->ProgressBar()->isHidden());
    EXPECT_TRUE(progress->Button()->isDefault());
    EXPECT_TRUE(progress->isVisible()); // until the user has read it
    // Only a newer version brings up the result dialog.
    EXPECT_FALSE(checker.ResultDialog());
    progress->AutoCheckBox()->setChecked(false);
    QTest::mouseClick(progress->Button(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(AppSettings().AutoCheckUpdate, 0); // cleared in the progress dialog
}

// 2.9 is older than 3.0.2 because the first number decides, although 9 is greater than 0. Version
// 9 would be newer, but its file has no address, so it counts as a failed check just like the 404.
// The first two files use URL where UpdateFile uses DownloadURL, and both must be accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateAnswerTest,
    ::testing::Values(
        AnswerCase{"same.xml",
                   "<Updates><Application><Version>3.0.2</Version><URL>u</URL>"
                   "</Application></Updates>",
                   "You already have the newest version.", "Please check again in future."},
        AnswerCase{"older.xml",
                   "<Updates><Application><Version>2.9</Version><URL>u</URL>"
                   "</Application></Updates>",
                   "You already have the newest version.", "Please check again in future."},
        AnswerCase{"missing.xml", nullptr, "Error: failed to get update information!",
                   "Please try again later."},
        AnswerCase{"nourl.xml",
                   "<Updates><Application><Version>9</Version></Application></Updates>",
                   "Error: failed to get update information!", "Please try again later."}));

TEST_F(UpdateDialogTest, CancellingAStalledCheckClosesWithoutAMessage) {
    CUpdateChecker checker;
    QSignalSpy finished(&checker, &CUpdateChecker::finished);
    ASSERT_EQ(
        checker.Start(Server.Url(QStringLiteral("/stall")), QStringLiteral("3.0.2"), 0, false), 0);
    CUpdateCheckDlg* progress = checker.ProgressDialog();
    ASSERT_TRUE(progress);
    // The bar moves while the fetch hangs.
    const int before = progress->ProgressBar()->value();
    // Any change of the value will do, not only growth, so a bar that starts over at its lower end
    // passes too.
    ASSERT_TRUE(WaitFor([&] { return progress->ProgressBar()->value() != before; }));
    // While the fetch hangs, this button still cancels; the click must end the check without
    // waiting for the server.
    QTest::mouseClick(progress->Button(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_FALSE(checker.ResultDialog());
    // Asked of the checker anew, not through the pointer kept above, because closing may have
    // deleted that dialog.
    EXPECT_FALSE(checker.ProgressDialog() && checker.ProgressDialog()->isVisible());
    EXPECT_TRUE(Messages.isEmpty());
    // Cancelling without touching the box leaves the value from SetUp.
    EXPECT_EQ(AppSettings().AutoCheckUpdate, 1);
}

TEST_F(UpdateDialogTest, AnAutomaticCheckShowsOnlyANewerVersion) {
    CUpdateChecker checker;
    QSignalSpy finished(&checker, &CUpdateChecker::finished);
    // The same version and an older one, run one after the other on one checker, which also shows
    // that it can start again after it has ended.
    for (const char* version : {"3.0.2", "3.0.1"}) {
        ASSERT_EQ(checker.Start(Published("auto.xml", version), QStringLiteral("3.0.2"), 0, true),
                  0);
        EXPECT_FALSE(checker.ProgressDialog());
        // A silent check shows no dialog to wait for, so its end is read from IsRunning().
        ASSERT_TRUE(WaitFor([&] { return !checker.IsRunning(); }));
        EXPECT_FALSE(checker.ResultDialog());
    }
    // Just checked: with interval 1 the next automatic check waits for tomorrow.
    EXPECT_EQ(checker.Start(Published("auto.xml", "4.0"), QStringLiteral("3.0.2"), 1, true), 1);
    // Interval 0 puts no wait between checks, so the call that was just refused with interval 1
    // goes through on the same day.
    ASSERT_EQ(checker.Start(Published("auto.xml", "4.0"), QStringLiteral("3.0.2"), 0, true), 0);
    ASSERT_TRUE(WaitFor([&] { return checker.ResultDialog() != nullptr; }));
    EXPECT_EQ(checker.ResultDialog()->VersionLink()->text(), QStringLiteral("4.0"));
    checker.ResultDialog()->reject();
    // Two silent checks and the one whose dialog was rejected make three. The start refused with 1
    // sends no signal of its own.
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 3; }));
    EXPECT_EQ(AppSettings().AutoCheckUpdate, 1);
    EXPECT_TRUE(Messages.isEmpty());
}

// The box holds as soon as it is clicked: Corvala closed with the dialog still open keeps it.
TEST_F(UpdateDialogTest, TheAutoCheckBoxHoldsWhenTheProgramClosesWithTheDialogOpen) {
    // The first round clicks the box of the progress dialog during a stalled fetch, the second the
    // box of the result dialog.
    for (const bool result : {false, true}) {
        // Set again in each round: the first one leaves 0 behind, and the second would then pass
        // without its click having done anything.
        AppSettings().AutoCheckUpdate = 1;
        auto checker = std::make_unique<CUpdateChecker>();
        ASSERT_EQ(checker->Start(result ? Published("update.xml", "3.0.10")
                                        : Server.Url(QStringLiteral("/stall")),
                                 QStringLiteral("3.0.2"), 0, false),
                  0);
        QCheckBox* box = nullptr;
        // Looked up again at each poll, since the dialog may not exist at the first ones. The
        // lambda leaves the box it found in the variable outside.
        ASSERT_TRUE(WaitFor([&] {
            box = result ? (checker->ResultDialog() ? checker->ResultDialog()->AutoCheckBox()
                                                    : nullptr)
                         : (checker->ProgressDialog()
                                ? checker->ProgressDialog()->findChild<QCheckBox*>()
                                : nullptr);
            return box != nullptr;
        }));
        QTest::mouseClick(box, Qt::LeftButton);
        checker.reset(); // the program goes, the dialog with it
        EXPECT_EQ(AppSettings().AutoCheckUpdate, 0) << result;
        // Load replaces the values in memory with the stored ones, so a 0 after it proves that the
        // cleared setting survives a restart and not only the dialog.
        AppSettings().Save();
        AppSettings().Load();
        EXPECT_EQ(AppSettings().AutoCheckUpdate, 0) << result;
    }
}

TEST_F(UpdateDialogTest, GoingAwayDuringAStalledFetchCancelsIt) {
    auto checker = std::make_unique<CUpdateChecker>();
    ASSERT_EQ(
        checker->Start(Server.Url(QStringLiteral("/stall")), QStringLiteral("3.0.2"), 0, true), 0);
    // Waits until the request has reached the server, so that the checker is destroyed during a
    // fetch and not before it has begun.
    ASSERT_TRUE(WaitFor([&] { return Server.Hits(QStringLiteral("/stall")) == 1; }));
    checker.reset();  // returns once the fetch has seen the cancel
    QTest::qWait(50); // a late end of the fetch would arrive now
    EXPECT_TRUE(Messages.isEmpty());
}

// Runs one button through both modes. Without a target a click only emits clicked, and with one it
// opens the address by itself.
TEST(LinkButton, AnEmptyTargetLeavesTheClickToItsOwner) {
    OpenedUrls opened;
    CZinniaLinkButton link(QStringLiteral("Visit web site"));
    link.show();
    QSignalSpy clicked(&link, &QAbstractButton::clicked);
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(opened.Urls.isEmpty());
    link.SetTarget(QStringLiteral("https://www.example.org/corvala"));
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(opened.Urls, QList<QUrl>{QUrl(QStringLiteral("https://www.example.org/corvala"))});
    // The width is the text's advance rounded up plus 4: an advance of 93.2 gives 94 + 4 = 98.
    // Rounding down could cut a fraction of a pixel off the last letter.
    link.ShrinkToText();
    EXPECT_EQ(link.width(),
              std::ceil(QFontMetricsF(link.font()).horizontalAdvance(link.text())) + 4);
}

// ---- settings sheet ----

class SettingsSheetTest : public MessageRecordingTest {};

// Reads the store itself and not the lists in memory, so a test can tell what would be there after
// a restart. A section without keys, or one that does not exist, gives an empty list.
QStringList StoredSection(const QString& section) {
    const auto store = OpenSettingsStore();
    store->beginGroup(section);
    QStringList values;
    for (const QString& key : store->childKeys())
        values << store->value(key).toString();
    return values;
}

TEST_F(SettingsSheetTest, AnUnknownOverwriteValueShowsPromptAndIsStoredAsPrompt) {
    // 5 is none of the values the four radios store. It is written past AppSettings() and then
    // read with Load, the way an odd value would come in at a start of the program.
    OpenSettingsStore()->setValue(QStringLiteral("Settings/Overwrite"), 5);
    AppSettings().Load();
    CSettingsSheet sheet;
    sheet.show();
    EXPECT_TRUE(sheet.General()->OverwriteRadio(0)->isChecked());
    EXPECT_EQ(sheet.General()->OverwriteRadio(0)->text(), QStringLiteral("Prompt"));
    // Nothing was clicked, so this accept has to turn the unknown value into Ask by itself.
    sheet.accept();
    EXPECT_EQ(AppSettings().Overwrite.load(), EExistingFile::Ask);
    // Each radio stores its own value.
    const int values[] = {0, 11, 12, 13};
    // A new sheet in each round starts from the value the round before has stored, and a click
    // must replace it. Radio 2, for example, stores 12.
    for (int i = 0; i < 4; ++i) {
        CSettingsSheet again;
        again.show();
        again.General()->OverwriteRadio(i)->click();
        again.accept();
        EXPECT_EQ(static_cast<int>(AppSettings().Overwrite.load()), values[i]);
    }
}

TEST_F(SettingsSheetTest, RecentListsClearedByTheBoxGoOnlyOnOkAndByTheButtonsAtOnce) {
    AppSettings().RememberRecentURLs = 1;
    AppSettings().RememberRecentFolders = 1;
    UserData().AddPageURL(QStringLiteral("http://a.example/"));
    UserData().AddSiteURL(QStringLiteral("http://b.example/"));
    UserData().AddOutputFolder(QStringLiteral("/tmp/out"));
    // Puts the lists into the store, so that the checks for empty sections below have something
    // that must disappear.
    UserData().Save();
    {
        CSettingsSheet sheet;
        sheet.show();
        CSettingsPage1* page = sheet.General();
        EXPECT_TRUE(page->ClearURLsButton()->isEnabled());
        // The box starts checked. Three clicks take it off, on and off again, with its button
        // following, and it is left off so that the reject below has a pending change to drop.
        page->RememberURLsBox()->click();
        EXPECT_FALSE(page->ClearURLsButton()->isEnabled());
        page->RememberURLsBox()->click();
        EXPECT_TRUE(page->ClearURLsButton()->isEnabled());
        page->RememberURLsBox()->click();
        // The folders' button clears at once, and for good.
        page->ClearFoldersButton()->click();
        // Checked while the sheet is still open: the later reject must not bring the folders back.
        EXPECT_TRUE(StoredSection(UserData().RecentOutputFolders.Section).isEmpty());
        sheet.reject();
    }
    EXPECT_EQ(AppSettings().RememberRecentURLs, 1);
    // The one box stands for both the page and the site list, so both must still be there after
    // the reject.
    EXPECT_EQ(UserData().RecentPageURLs.Entries, QStringList{QStringLiteral("http://a.example/")});
    EXPECT_EQ(StoredSection(UserData().RecentSiteURLs.Section),
              QStringList{QStringLiteral("http://b.example/")});
    EXPECT_TRUE(UserData().RecentOutputFolders.Entries.isEmpty());
    {
        CSettingsSheet sheet;
        sheet.show();
        // A single click from the checked state. This time the sheet is accepted, so both lists
        // go, in memory and in the store.
        sheet.General()->RememberURLsBox()->click();
        sheet.accept();
    }
    EXPECT_EQ(AppSettings().RememberRecentURLs, 0);
    EXPECT_TRUE(UserData().RecentPageURLs.Entries.isEmpty());
    EXPECT_TRUE(StoredSection(UserData().RecentPageURLs.Section).isEmpty());
    EXPECT_TRUE(StoredSection(UserData().RecentSiteURLs.Section).isEmpty());
}

// Radio 1 matches the stored ConnectionType 1, and radio 2 is the manual choice that opens the
// server and port fields.
TEST_F(SettingsSheetTest, TheProxyFieldsFollowTheManualChoiceAndAnUnseenPageKeepsItsSettings) {
    AppSettings().ConnectionType = 1;
    AppSettings().ProxyServer = QStringLiteral("proxy.example");
    AppSettings().ProxyPort = 3128;
    AppSettings().MaxSimultaneousTasks = 7;
    {
        CSettingsSheet sheet;
        sheet.show();
        // Never shown: changed by a program, not by the user.
        sheet.Internet()->ConnectionRadio(2)->setChecked(true);
        // Accept takes values only from pages that have been on screen, so the radio changed on
        // the unseen one is dropped and ConnectionType stays 1.
        sheet.accept();
    }
    EXPECT_EQ(AppSettings().ConnectionType, 1);
    CSettingsSheet sheet;
    sheet.show();
    // Brings the page on screen, which from now on makes its values count when the sheet is
    // accepted.
    sheet.Tabs()->setCurrentIndex(1);
    CSettingsPage2* page = sheet.Internet();
    ASSERT_TRUE(page->isVisible());
    EXPECT_TRUE(page->ConnectionRadio(1)->isChecked());
    EXPECT_FALSE(page->ServerEdit()->isEnabled());
    EXPECT_FALSE(page->PortEdit()->isEnabled());
    page->ConnectionRadio(2)->click();
    EXPECT_TRUE(page->ServerEdit()->isEnabled());
    EXPECT_TRUE(page->PortEdit()->isEnabled());
    EXPECT_EQ(page->ServerEdit()->text(), QStringLiteral("proxy.example"));
    // The port takes digits only.
    page->PortEdit()->clear();
    // Typed key by key because setText() would bypass the filtering of typed input. The a and the
    // x are dropped, which leaves 8, 0, 8, 0.
    QTest::keyClicks(page->PortEdit(), QStringLiteral("80a8x0"));
    EXPECT_EQ(page->PortEdit()->text(), QStringLiteral("8080"));
    sheet.accept();
    EXPECT_EQ(AppSettings().ConnectionType, 2);
    EXPECT_EQ(AppSettings().ProxyPort, 8080);
    EXPECT_EQ(AppSettings().MaxSimultaneousTasks, 7); // the hidden field gives it back
}

TEST_F(SettingsSheetTest, TheTestUsesTheValuesOnThePageWithoutStoringThem) {
    ClearProxyEnvironment();
    NetServer server;
    ASSERT_TRUE(server.Ok());
    Tinyproxy proxy;
    // Points the connection test at the local server, so the outcome does not depend on the
    // machine's internet access.
    qputenv("CORVALA_CONNECTION_TEST_URL", server.Url(QStringLiteral("/ok")).toUtf8());
    // Deliberately different from what is typed on the page below, so the checks at the end can
    // tell whether the test has stored anything.
    AppSettings().ConnectionType = 1;
    AppSettings().ProxyServer.clear();
    CSettingsSheet sheet;
    sheet.show();
    sheet.Tabs()->setCurrentIndex(1);
    CSettingsPage2* page = sheet.Internet();
    QSignalSpy ended(page, &CSettingsPage2::testFinished);
    // Clicks the button and waits for the end. The spy keeps counting over all rounds, so the
    // argument is the total so far: 1, 2, then 3.
    auto test = [&](int expected) {
        QTest::mouseClick(page->TestButton(), Qt::LeftButton);
        EXPECT_FALSE(page->TestButton()->isEnabled()); // busy, while the window still answers
        EXPECT_TRUE(WaitFor([&] { return ended.count() == expected; }, 120000));
        EXPECT_TRUE(page->TestButton()->isEnabled());
        EXPECT_EQ(page->TestButton()->text(), QStringLiteral("Test Internet Connection"));
    };
    page->ConnectionRadio(2)->click();
    page->ServerEdit()->setText(QStringLiteral("127.0.0.1"));
    page->PortEdit()->setText(QString::number(proxy.Port()));
    test(1);
    // The local server can be reached directly too, so the success message alone would not show
    // that the proxy typed on the page was used.
    EXPECT_TRUE(proxy.Saw(server.Url(QStringLiteral("/ok"))));
    // An empty server is tested as typed: no proxy text, so straight to the server.
    page->ServerEdit()->clear();
    test(2);
    ClosingProxy broken;
    page->ServerEdit()->setText(QStringLiteral("127.0.0.1"));
    page->PortEdit()->setText(QString::number(broken.Port));
    test(3);
    // Stops here if a message is missing, since the lines below index the list. Each round has to
    // leave exactly one.
    ASSERT_EQ(Messages.size(), 3);
    EXPECT_EQ(Messages[0], PageConnectionTestText(true));
    EXPECT_EQ(Messages[0], QStringLiteral("Internet Connection: succeeded!"));
    EXPECT_EQ(Messages[1], QStringLiteral("Internet Connection: succeeded!"));
    EXPECT_TRUE(Messages[2].startsWith(QStringLiteral("Internet Connection: failed!\n\nPlease")));
    EXPECT_TRUE(Messages[2].contains(QStringLiteral("make sure Corvala is not blocked.")));
    // Nothing stored until OK.
    EXPECT_EQ(AppSettings().ConnectionType, 1);
    EXPECT_TRUE(AppSettings().ProxyServer.isEmpty());
    // The variable belongs to the whole process and would otherwise redirect the tests that run
    // later.
    qunsetenv("CORVALA_CONNECTION_TEST_URL");
}

TEST_F(SettingsSheetTest, ClosingTheSheetDuringATestEndsTheTest) {
    ClearProxyEnvironment();
    // A proxy that takes the connection and never says a word.
    QTcpServer silent;
    // Port 0 lets the system pick a free port, which serverPort() gives back below.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    qputenv("CORVALA_CONNECTION_TEST_URL", "http://127.0.0.1:9/");
    {
        CSettingsSheet sheet;
        sheet.show();
        sheet.Tabs()->setCurrentIndex(1);
        sheet.Internet()->ConnectionRadio(2)->click();
        sheet.Internet()->ServerEdit()->setText(QStringLiteral("127.0.0.1"));
        sheet.Internet()->PortEdit()->setText(QString::number(silent.serverPort()));
        QTest::mouseClick(sheet.Internet()->TestButton(), Qt::LeftButton);
        // Makes sure the test is still running when the sheet is closed. Had it ended already, the
        // rest would prove nothing.
        ASSERT_TRUE(sheet.Internet()->IsTesting());
        sheet.reject();
    } // waits for the test's thread, which the cancel ends
    // Runs the event loop a little longer, so that a result still in the queue would show its
    // message before the check.
    QTest::qWait(50);
    EXPECT_TRUE(Messages.isEmpty());
    qunsetenv("CORVALA_CONNECTION_TEST_URL");
}

} // namespace

#include "UpdateSettingsTest.moc"
