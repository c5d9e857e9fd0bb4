#include "SystemPaper.h"

#include <QFile>
#include <QRegularExpression>

#include <cmath>
#include <langinfo.h>
#include <locale.h>

namespace {

constexpr double kMillimetresPerInch = 25.4;

// The first word of the first line that is not blank or a comment, as the paper library reads
// its files.
QString NameInFile(const QString& path) {
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A paper's name is a short line: a large file is no paper file.
    const QByteArray text = file.read(4096);
    for (const QByteArray& line : text.split('\n')) {
        const QString trimmed = QString::fromUtf8(line).trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        return trimmed.section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    }
    return {};
}

// The locale whose paper counts, as setlocale(LC_PAPER, "") picks it.
QString PaperLocaleName(const QProcessEnvironment& environment) {
    for (const char* name : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const QString value = environment.value(QString::fromLatin1(name));
        if (!value.isEmpty())
            return value;
    }
    return QStringLiteral("C");
}

// The locale's paper in millimetres. A locale that is not installed counts as C, as it does
// for setlocale. The locale is opened on its own rather than set for the process, which other
// threads may be reading.
bool LocalePaperMillimetres(const QString& localeName, int& width, int& height) {
    locale_t locale = newlocale(LC_PAPER_MASK, localeName.toLocal8Bit().constData(), nullptr);
    if (!locale)
        locale = newlocale(LC_PAPER_MASK, "C", nullptr);
    if (!locale)
        return false;
    // These two items are numbers, handed out in the place of the string.
    union {
        const char* string;
        unsigned int word;
    } w{}, h{};
    w.string = nl_langinfo_l(_NL_PAPER_WIDTH, locale);
    h.string = nl_langinfo_l(_NL_PAPER_HEIGHT, locale);
    width = static_cast<int>(w.word);
    height = static_cast<int>(h.word);
    freelocale(locale);
    return width > 0 && height > 0;
}

CPaper PaperOfMillimetres(int width, int height) {
    // Locales round to whole millimetres: Letter is 216 by 279.
    for (const CPaper& paper : KnownPapers()) {
        if (std::abs(paper.Width * kMillimetresPerInch - width) <= 1.0 &&
            std::abs(paper.Height * kMillimetresPerInch - height) <= 1.0)
            return paper;
    }
    return {QString(), QStringLiteral("%1 × %2 mm").arg(width).arg(height),
            width / kMillimetresPerInch, height / kMillimetresPerInch};
}

} // namespace

const QList<CPaper>& KnownPapers() {
    static const QList<CPaper> papers = {
        {QStringLiteral("a4"), QStringLiteral("A4"), 8.27, 11.69},
        {QStringLiteral("letter"), QStringLiteral("Letter"), 8.5, 11},
        {QStringLiteral("legal"), QStringLiteral("Legal"), 8.5, 14},
        {QStringLiteral("a3"), QStringLiteral("A3"), 11.69, 16.54},
        {QStringLiteral("a5"), QStringLiteral("A5"), 5.83, 8.27},
        {QStringLiteral("a6"), QStringLiteral("A6"), 4.13, 5.83},
        {QStringLiteral("b4"), QStringLiteral("B4"), 9.84, 13.9},
        {QStringLiteral("b5"), QStringLiteral("B5"), 6.93, 9.84},
        {QStringLiteral("executive"), QStringLiteral("Executive"), 7.25, 10.5},
        {QStringLiteral("statement"), QStringLiteral("Statement"), 5.5, 8.5},
        {QStringLiteral("halfletter"), QStringLiteral("Half Letter"), 5.5, 8.5},
        {QStringLiteral("tabloid"), QStringLiteral("Tabloid"), 11, 17},
        {QStringLiteral("ledger"), QStringLiteral("Ledger"), 17, 11},
    };
    return papers;
}

std::optional<CPaper> FindPaper(const QString& name) {
    for (const CPaper& paper : KnownPapers()) {
        if (name.trimmed().compare(paper.Name, Qt::CaseInsensitive) == 0)
            return paper;
    }
    return std::nullopt;
}

CPaper SystemPaper(const QProcessEnvironment& environment, const QString& systemFile) {
    const QString named[] = {environment.value(QStringLiteral("PAPERSIZE")),
                             NameInFile(environment.value(QStringLiteral("PAPERCONF"))),
                             NameInFile(systemFile)};
    for (const QString& name : named) {
        if (const std::optional<CPaper> paper = FindPaper(name))
            return *paper;
    }
    int width = 0;
    int height = 0;
    if (LocalePaperMillimetres(PaperLocaleName(environment), width, height))
        return PaperOfMillimetres(width, height);
    return *FindPaper(QStringLiteral("a4"));
}

void PaperToSettingsSize(const CPaper& paper, double& width, double& height) {
    const bool letter = paper.Width == 8.5 && paper.Height == 11;
    width = letter ? 0 : paper.Width;
    height = letter ? 0 : paper.Height;
}
