#include "util/SystemPaper.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <algorithm>

#include <locale.h>

namespace {

bool Loads(const QString& name) {
    locale_t locale = newlocale(LC_PAPER_MASK, name.toLatin1().constData(), nullptr);
    if (locale)
        freelocale(locale);
    return locale != nullptr;
}

// Locales the machine may not have installed are made from glibc's sources into a folder of
// the test's own (LOCPATH), all before the first look there: a locale not found in a folder is
// not looked for there again. Without sources or localedef the case is skipped.
bool HaveLocales(const QStringList& names) {
    if (std::all_of(names.begin(), names.end(), Loads))
        return true;
    const QString folder = MakeTestFolder(QStringLiteral("locales"));
    for (const QString& name : names) {
        const QString source = name.section(u'.', 0, 0);
        if (!QFile::exists(QStringLiteral("/usr/share/i18n/locales/") + source))
            return false;
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {QStringLiteral("-i"), source, QStringLiteral("-f"),
                         QStringLiteral("UTF-8"), folder + u'/' + name});
        if (!localedef.waitForFinished(120000) || localedef.exitCode() != 0)
            return false;
    }
    qputenv("LOCPATH", QFile::encodeName(folder));
    return std::all_of(names.begin(), names.end(), Loads);
}

struct PaperCase {
    const char* name;
    QStringList variables; // NAME=value
    QByteArray paperconf;  // the file PAPERCONF names, when not empty
    QByteArray systemFile; // /etc/papersize, when not empty
    QStringList locales;   // needed installed
    QString paper;         // the paper's name, or its text for a size no paper has
};

class SystemPaperTest : public ::testing::TestWithParam<PaperCase> {};

TEST_P(SystemPaperTest, FollowsThePaperLibrarysOrder) {
    const PaperCase& c = GetParam();
    if (!c.locales.isEmpty() && !HaveLocales(c.locales))
        GTEST_SKIP() << "the locales " << c.locales.join(u' ').toStdString()
                     << " are not installed and cannot be made here";
    const QString folder = MakeTestFolder(QStringLiteral("paper"));
    QProcessEnvironment environment;
    for (const QString& variable : c.variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    if (!c.paperconf.isEmpty()) {
        WriteBytes(folder + QStringLiteral("/papersize.conf"), c.paperconf);
        environment.insert(QStringLiteral("PAPERCONF"), folder + QStringLiteral("/papersize.conf"));
    }
    const QString systemFile = folder + QStringLiteral("/etc-papersize");
    if (!c.systemFile.isEmpty())
        WriteBytes(systemFile, c.systemFile);
    const CPaper paper = SystemPaper(environment, systemFile);
    EXPECT_EQ(paper.Name.isEmpty() ? paper.Text : paper.Name, c.paper);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemPaperTest,
    ::testing::Values(
        PaperCase{"papersize", {"PAPERSIZE=a4", "LC_ALL=C"}, "letter\n", "letter\n", {}, "a4"},
        PaperCase{"papersize_any_case", {"PAPERSIZE=Letter"}, "a4\n", {}, {}, "letter"},
        // A name the table does not know is passed over, as a missing file is.
        PaperCase{"papersize_unknown", {"PAPERSIZE=foolscap-ish"}, "legal\n", "a4\n", {}, "legal"},
        PaperCase{"paperconf_comments",
                  {"LC_ALL=C"},
                  "# the paper of this machine\n\n   a5   \n",
                  "letter\n",
                  {},
                  "a5"},
        PaperCase{"paperconf_missing",
                  {"PAPERCONF=/nonexistent/papersize", "LC_ALL=C"},
                  {},
                  "executive\n",
                  {},
                  "executive"},
        PaperCase{"system_file", {"LC_ALL=C"}, {}, "b5\n", {}, "b5"},
        // C's paper is A4.
        PaperCase{"locale_c", {"LC_ALL=C"}, {}, {}, {}, "a4"},
        PaperCase{"locale_unknown_file", {"LC_ALL=C"}, "tiny\n", "tiny\n", {}, "a4"},
        PaperCase{"locale_us", {"LC_PAPER=en_US.UTF-8"}, {}, {}, {"en_US.UTF-8"}, "letter"},
        PaperCase{"locale_canada", {"LANG=fr_CA.UTF-8"}, {}, {}, {"fr_CA.UTF-8"}, "letter"},
        PaperCase{"locale_germany", {"LC_PAPER=de_DE.UTF-8"}, {}, {}, {"de_DE.UTF-8"}, "a4"},
        // LC_ALL outranks LC_PAPER, which outranks LANG.
        PaperCase{"locale_all_first",
                  {"LC_ALL=de_DE.UTF-8", "LC_PAPER=en_US.UTF-8"},
                  {},
                  {},
                  {"de_DE.UTF-8", "en_US.UTF-8"},
                  "a4"},
        PaperCase{"locale_paper_before_lang",
                  {"LC_PAPER=en_US.UTF-8", "LANG=de_DE.UTF-8"},
                  {},
                  {},
                  {"de_DE.UTF-8", "en_US.UTF-8"},
                  "letter"},
        // A file's paper comes before the locale's.
        PaperCase{
            "file_before_locale", {"LC_PAPER=en_US.UTF-8"}, {}, "a4\n", {"en_US.UTF-8"}, "a4"}),
    [](const ::testing::TestParamInfo<PaperCase>& info) { return info.param.name; });

TEST(SystemPaper, LetterIsChromiumsOwnPaper) {
    double width = -1, height = -1;
    PaperToSettingsSize(*FindPaper(QStringLiteral("letter")), width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    PaperToSettingsSize(*FindPaper(QStringLiteral("A4")), width, height);
    EXPECT_EQ(width, 8.27);
    EXPECT_EQ(height, 11.69);
}

} // namespace
