#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// A sheet of paper by the name the system's paper settings use ("a4", "letter"), with the
// name a user reads ("A4", "Letter") and its size in inches.
struct CPaper {
    QString Name;
    QString Text;
    double Width = 0;
    double Height = 0;
};

// The papers known by name, in inches: ISO sizes as the PDF settings give them (8.27 by
// 11.69 for A4), the North American ones exactly.
const QList<CPaper>& KnownPapers();

// The paper of that name, in any case; nothing for a name not known.
std::optional<CPaper> FindPaper(const QString& name);

// The machine's paper, looked for where the system's paper library looks, in its order: the
// PAPERSIZE variable, the file the PAPERCONF variable names, `systemFile` (/etc/papersize),
// and then the paper of the locale's LC_PAPER (from LC_ALL, LC_PAPER or LANG). A name that is
// not known, or a file that is not there, leaves the choice to the next of them. A locale's
// size that is no known paper is given by its millimetres ("216 × 356 mm").
CPaper
SystemPaper(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
            const QString& systemFile = QStringLiteral("/etc/papersize"));

// The width and height for a print's settings: Letter as 0 by 0, which is Chromium's own paper
// (what a print without a size gets), every other paper as its inches.
void PaperToSettingsSize(const CPaper& paper, double& width, double& height);
