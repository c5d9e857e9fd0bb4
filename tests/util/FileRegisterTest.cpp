/*
 * Tests how a file type is tied to the program on a Linux desktop through three per-user files: a
 * desktop entry, a MIME package and the list of default applications. The order is to register,
 * associate, unassociate and then unregister, and the previous default travels from Associate
 * through the caller back to Unassociate. The later tests cover the change to an entry installed
 * by a package, and the escaping of the command line. The state lives in files under the test
 * root, not in the objects.
 */
#include "util/FileRegister.h"
#include "TestSupport.h"
#include "util/Product.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// Gives the tests the same type to work on. Building the object registers nothing: that takes
// RegisterProgID.
CFileRegister DownloadType() {
    const QString ext = QStringLiteral(".download");
    return CFileRegister(ext, MakeProgID(ext), QStringLiteral("Download"), 1);
}

TEST(CFileRegister, ProgIdHasNoBlanks) {
    EXPECT_EQ(MakeProgID(QStringLiteral(".download")), QStringLiteral("Tarnwell.Corvala.download"));
    // The blank inside the extension is dropped, not replaced, so .my ext ends as .myext.
    EXPECT_EQ(MakeProgID(QStringLiteral(".my ext")), QStringLiteral("Tarnwell.Corvala.myext"));
}

TEST(CFileRegister, RegistersAndAssociatesInTheUsersFolders) {
    CFileRegister type = DownloadType();
    // Holds only while the test folders contain no entry from an earlier run.
    EXPECT_FALSE(type.IsProgIDRegistered());
    // Here 1 means that something was done and 0 that nothing was, unlike the file helpers, where
    // 0 is success.
    ASSERT_EQ(type.RegisterProgID(QStringLiteral("/opt/My Apps/corvala")), 1);
    EXPECT_TRUE(type.IsProgIDRegistered());
    // The entry must land below the test root, or the test would change the desktop of the user
    // who runs it.
    EXPECT_TRUE(type.DesktopEntryPath().startsWith(TestRoot()));
    const QByteArray entry = ReadBytes(type.DesktopEntryPath());
    // The path has a blank and so needs quotes. The field code %f stays outside them, because the
    // desktop entry format does not allow field codes inside a quoted argument.
    EXPECT_TRUE(entry.contains("Exec=\"/opt/My Apps/corvala\" %f\n")) << entry.constData();
    EXPECT_TRUE(ReadBytes(type.MimePackagePath()).contains("<glob pattern=\"*.download\"/>"));

    // Starts with junk to show that Associate empties the output when there was no default before.
    QString previous = QStringLiteral("junk");
    EXPECT_TRUE(type.Associate(&previous));
    EXPECT_TRUE(previous.isEmpty());
    EXPECT_TRUE(type.IsAssociated());

    // With no previous default to give back, the type is simply no longer associated.
    EXPECT_EQ(type.Unassociate(QString()), 1);
    EXPECT_FALSE(type.IsAssociated());
    EXPECT_EQ(type.UnregisterProgID(), 1);
    EXPECT_FALSE(QFile::exists(type.DesktopEntryPath()));
}

TEST(CFileRegister, GivesTheTypeBackAndLeavesOtherProgramsAlone) {
    CFileRegister type = DownloadType();
    const QString list = CFileRegister::MimeAppsListPath();
    // The list's key is the MIME type, made of application/x- and the program ID in lower case.
    // The other lines stand for what the user or other programs have set.
    WriteBytes(list,
               "[Added Associations]\ntext/plain=editor.desktop;\n\n"
               "[Default Applications]\napplication/x-tarnwell.corvala.download=other.desktop;\n"
               "text/html=browser.desktop;\n");
    // Another program owns the type: nothing changes.
    EXPECT_EQ(type.Unassociate(QString()), 0);
    QString previous;
    ASSERT_TRUE(type.Associate(&previous));
    EXPECT_EQ(previous, QStringLiteral("other.desktop"));
    // Unassociate now succeeds because the program's own entry is the default. It writes back the
    // value Associate handed out, so a caller has to keep that value in between.
    EXPECT_EQ(type.Unassociate(previous), 1);
    const QByteArray text = ReadBytes(list);
    EXPECT_TRUE(text.contains("application/x-tarnwell.corvala.download=other.desktop;"));
    EXPECT_TRUE(text.contains("text/html=browser.desktop;"));
    // The other group must survive the rewriting too, with its header and its line in place.
    EXPECT_TRUE(text.contains("[Added Associations]\ntext/plain=editor.desktop;"));
}

// Once a package has installed the program's desktop entry, the per-user entry and MIME
// type written by an earlier start go, and the user's default follows the package's entry.
TEST(CFileRegister, AnInstalledEntryTakesTheTypeOver) {
    const QString system = TestRoot() + QStringLiteral("/usr-share");
    // Replaces the system's data folders by an empty one in the test root, so a package really
    // installed on the machine cannot change the result. It must come before the first search.
    setenv("XDG_DATA_DIRS", QFile::encodeName(system).constData(), 1);
    const QString packaged = QStringLiteral("com.tarnwell.Corvala.desktop");
    EXPECT_EQ(FindDesktopEntry(packaged), QString());
    WriteBytes(system + QStringLiteral("/applications/") + packaged, "[Desktop Entry]\n");
    EXPECT_EQ(FindDesktopEntry(packaged), system + QStringLiteral("/applications/") + packaged);

    CFileRegister type = DownloadType();
    ASSERT_EQ(type.RegisterProgID(QStringLiteral("/home/u/build/corvala")), 1);
    ASSERT_TRUE(type.Associate());
    // Removes both per-user files and moves the default from the program's own entry to the
    // packaged one.
    type.HandOverTo(packaged);
    EXPECT_FALSE(QFile::exists(type.DesktopEntryPath()));
    EXPECT_FALSE(QFile::exists(type.MimePackagePath()));
    EXPECT_TRUE(
        ReadBytes(CFileRegister::MimeAppsListPath())
            .contains("application/x-tarnwell.corvala.download=" + packaged.toUtf8() + ";"));
    // A default the user gave to another program stays theirs.
    WriteBytes(CFileRegister::MimeAppsListPath(),
               "[Default Applications]\napplication/x-tarnwell.corvala.download=other.desktop;\n");
    // A second hand-over finds its files already gone and the default in other hands, and must
    // leave the list's choice alone.
    type.HandOverTo(packaged);
    EXPECT_TRUE(ReadBytes(CFileRegister::MimeAppsListPath()).contains("=other.desktop;"));
}

// The package's desktop entry and MIME type stand for what a start from a build tree
// registers, under the id the program gives the desktop.
TEST(CFileRegister, ThePackagesEntryOpensWhatTheProgramRegisters) {
    const QString id = QString::fromLatin1(kDesktopEntryId);
    // The path starts at the source folder fixed at compile time, so the packaging folder must
    // still lie beside it when the test runs.
    const QString packaging = QStringLiteral(CORVALA_SOURCES "/../packaging/");
    const QString entry = QString::fromUtf8(ReadBytes(packaging + id + QStringLiteral(".desktop")));
    const QString mime = QString::fromUtf8(ReadBytes(packaging + id + QStringLiteral(".mime.xml")));
    const QString type = DownloadType().MimeType();
    // Takes the text between the key and the end of its line and splits it at the semicolons. The
    // line break before the key ties it to the start of a line, and the empty part after a closing
    // semicolon is dropped.
    const QStringList types = entry.section(QStringLiteral("\nMimeType="), 1)
                                  .section(u'\n', 0, 0)
                                  .split(u';', Qt::SkipEmptyParts);
    for (const QString& want :
         {QStringLiteral("text/html"), QStringLiteral("application/xhtml+xml"), type})
        EXPECT_TRUE(types.contains(want)) << want.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=") + id + u'\n'));
    EXPECT_TRUE(mime.contains(QStringLiteral("type=\"%1\"").arg(type)));
    EXPECT_TRUE(mime.contains(QStringLiteral("<glob pattern=\"*.download\"/>")));
}

TEST(QuoteDesktopExecArgument, EscapesWhatTheExecKeyInterprets) {
    EXPECT_EQ(QuoteDesktopExecArgument(QStringLiteral("/a b/c")), QStringLiteral("\"/a b/c\""));
    // Dollar, backquote and double quote each get two backslashes: quoting needs one, and the
    // escaping of string values in desktop files doubles it. The percent sign is doubled because a
    // single one starts a field code.
    EXPECT_EQ(QuoteDesktopExecArgument(QStringLiteral("/x$y`z\"%")),
              QStringLiteral("\"/x\\\\$y\\\\`z\\\\\"%%\""));
}

} // namespace
