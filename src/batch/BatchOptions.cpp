/*
 * Turns the batch program's command line into a filled CBatchOptions, or into one error text, and
 * builds the help from the same data. A single table of options drives both: the parser looks a
 * name up, settles whether it takes a value and runs its action, while the help reads the names,
 * value words and texts. The actions write into the caller's options and note in a shared parse
 * state what has been given. Rules that involve several options wait until every argument has been
 * read, so options and inputs may come in any order. Relative folders and report names become
 * absolute last, once nothing can be refused any more.
 */
#include "BatchOptions.h"

#include "Shards.h"
#include "settings/AppSettings.h"
#include "util/PathUtil.h"
#include "util/SystemPaper.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// One named paper with its sides in inches. The sizes are upright, width below height; turning the
// page is left to the separate orientation setting.
struct Paper {
    const char* name;
    double width;
    double height;
};

// Top, bottom, left, right in inches: the settings dialog's "Default" margins.
constexpr double kDefaultMargins[] = {0.4, 0.39, 0.4, 0.39};

// "letter" is kept as 0 by 0, not as its inches, and goes into the settings like that. It is also
// the reason this table is not held to the rule of --paper-size, which refuses a side of 0. Names
// are compared without regard to case.
constexpr Paper kPapers[] = {{"letter", 0, 0},   {"a4", 8.27, 11.69}, {"a3", 11.69, 16.54},
                             {"a5", 5.83, 8.27}, {"a6", 4.13, 5.83},  {"b4", 9.84, 13.9},
                             {"b5", 6.93, 9.84}};

// A length as given: a number of inches, or a number with its unit ("210mm", "8.27in"; blanks
// allowed before the unit). false for anything else, and for a length below 0.
bool ParseLength(const QString& text, double& inches) {
    // The unit is cut off the end first and the rest is trimmed again before it is read, which is
    // what allows "210 mm". For "210mm" the number is 210 and the factor 1/25.4, giving about 8.27
    // inches; "8.27in" and "8.27" both keep the factor 1. `inches` is written only on success.
    QString number = text.trimmed();
    double perUnit = 1.0;
    if (number.endsWith(QStringLiteral("mm"), Qt::CaseInsensitive)) {
        perUnit = 1.0 / 25.4;
        number.chop(2);
    } else if (number.endsWith(QStringLiteral("in"), Qt::CaseInsensitive)) {
        number.chop(2);
    }
    bool ok = false;
    const double v = number.trimmed().toDouble(&ok);
    // "nan" and "inf" are numbers to QString, not sizes.
    if (!ok || !std::isfinite(v) || v < 0)
        return false;
    inches = v * perUnit;
    return true;
}

// The lengths of a comma-separated list, each with its own unit; `bad` is the first one that
// is not a length.
bool ParseLengths(const QString& text, QList<double>& out, QString& bad) {
    // Stops at the first bad part, and `out` then still holds the lengths before it; the
    // --paper-size message relies on that. Empty parts are kept by the split and are not lengths,
    // so "8.27," fails with `bad` empty and `out` holding 8.27.
    out.clear();
    for (const QString& part : text.split(u',')) {
        double inches = 0;
        if (!ParseLength(part, inches)) {
            bad = part.trimmed();
            return false;
        }
        out << inches;
    }
    return true;
}

// Both bounds are allowed values. `out` is left alone on failure, so a caller can pass an option's
// field directly and a refused value does not overwrite what it held.
bool ParseInt(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

} // namespace

namespace {

// What the parse has seen so far, beside the options it fills.
struct CParse {
    // The three references belong to the caller of ParseBatchOptions, so this state must not
    // outlive that call. The flags below are needed because the options alone cannot tell a value
    // that was given from a default: "--margins none" and no --margins both leave margins of 0.
    CBatchOptions& o;
    QString& error;
    const QProcessEnvironment& environment;
    bool modeSet = false;
    bool paperSet = false;
    bool orientationSet = false;
    bool marginsSet = false;
    QString marginsText = QString(); // as given, for a message about them
    // The count given to --shards, where 0 means not given, since the option takes 1 at the least.
    // It waits here because the shard's index also needs --shard-base, which may come later on the
    // command line.
    int shardsFromEnvironment = 0;
    int shardBase = -1; // not given

    // Returns false so that a check can report and leave in one expression, as in "return
    // ParseInt(...) || p.Fail(...)".
    bool Fail(const QString& text) {
        error = text;
        return false;
    }
};

// One option: its names, the name of its value (none for a switch), its help text (lines
// after the first are continued under it) and what it does with its value.
struct COption {
    // An empty Value does more than shape the help: it tells the parser not to take the next
    // argument. Apply receives the name as it was typed, so one entry can serve names with
    // different effects, such as --portrait and --landscape. When Apply returns false it must have
    // set the error, because the parser adds none.
    QStringList Names;
    QString Value;
    QString Help;
    std::function<bool(CParse&, const QString& name, const QString& value)> Apply;
};

// The first mode given stands and any second one is refused, the same name repeated included.
bool SetMode(CParse& p, const QString& name) {
    if (p.modeSet)
        return p.Fail(QStringLiteral("--site and --html cannot be combined"));
    p.modeSet = true;
    p.o.Mode = name == QStringLiteral("--site") ? TaskListMode::Site2PDF : TaskListMode::HTML2PDF;
    return true;
}

// --paper and --paper-size share the paperSet flag, so whichever comes second is refused, in
// either order. The flag is set only once a paper has been found.
bool SetPaper(CParse& p, const QString& value, const QProcessEnvironment& environment) {
    if (p.paperSet)
        return p.Fail(
            QStringLiteral("--paper takes one of letter, a3, a4, a5, a6, b4, b5, system, once"));
    // The machine's paper only when asked for: shards on machines set up differently make one
    // book of one paper, and containers often say A4 by accident.
    if (value.compare(QStringLiteral("system"), Qt::CaseInsensitive) == 0) {
        PaperToSettingsSize(SystemPaper(environment), p.o.Pdf.PageWidth, p.o.Pdf.PageHeight);
        p.paperSet = true;
        return true;
    }
    for (const Paper& paper : kPapers) {
        if (value.compare(QLatin1String(paper.name), Qt::CaseInsensitive) == 0) {
            p.o.Pdf.PageWidth = paper.width;
            p.o.Pdf.PageHeight = paper.height;
            p.paperSet = true;
            return true;
        }
    }
    return p.Fail(QStringLiteral("unknown paper \"%1\"").arg(value));
}

bool SetMargins(CParse& p, const QString& value) {
    // These zeros are the answer for "none", which passes both branches below untouched. A list
    // replaces them, since ParseLengths clears `m` before it fills it.
    QList<double> m{0, 0, 0, 0};
    QString bad;
    if (value == QStringLiteral("default")) {
        m = {kDefaultMargins[0], kDefaultMargins[1], kDefaultMargins[2], kDefaultMargins[3]};
    } else if (value != QStringLiteral("none")) {
        if (!ParseLengths(value, m, bad))
            return p.Fail(QStringLiteral("--margins \"%1\": \"%2\" is not a margin of 0 or more "
                                         "(inches, or a number with mm or in)")
                              .arg(value, bad));
        // One margin stands for all four: "10mm" becomes about 0.39 on each side. Two or three
        // values are not spread out but refused by the count check that follows.
        if (m.size() == 1)
            m = {m[0], m[0], m[0], m[0]};
        if (m.size() != 4)
            return p.Fail(QStringLiteral("--margins \"%1\": give default, none, one margin for "
                                         "all four or T,B,L,R, such as 10mm or 0.4,0.4,0.5,0.5")
                              .arg(value));
    }
    p.marginsSet = true;
    p.marginsText = value;
    // The order is top, bottom, left, right, not the clockwise one of CSS: "10mm,10mm,15mm,15mm"
    // gives about 0.39 above and below and 0.59 at the sides. All four are written only after
    // every check, so a refused value changes none of them. A repeated --margins replaces the
    // earlier one.
    p.o.Pdf.MarginTop = m[0];
    p.o.Pdf.MarginBottom = m[1];
    p.o.Pdf.MarginLeft = m[2];
    p.o.Pdf.MarginRight = m[3];
    return true;
}

// An option that takes a whole number from `low` to `high` into `field`.
COption Number(QStringList names, QString value, QString help, int low, int high,
               int CBatchOptions::*field, QString error) {
    // The table is built once, before any options object is at hand, so the action holds a pointer
    // to member and applies it to the options of the parse that is running. The limits and the
    // error text are copied into the action, which outlives this call.
    return {std::move(names), std::move(value), std::move(help),
            [=](CParse& p, const QString&, const QString& v) {
                return ParseInt(v, low, high, p.o.*field) || p.Fail(error);
            }};
}

// A switch that only sets something.
COption Switch(QStringList names, QString help, std::function<void(CBatchOptions&)> set) {
    // The empty value name is what marks the entry as a switch, so "--quiet=1" is refused before
    // `set` could run.
    return {std::move(names), QString(), std::move(help),
            [set = std::move(set)](CParse& p, const QString&, const QString&) {
                set(p.o);
                return true;
            }};
}

// Built on the first call and never changed afterwards, which is why FindOption may hand out
// pointers into it. The actions get everything about a parse through CParse and keep nothing
// between parses. The order of the entries is the order of the help, and an entry added here is at
// once both parsed and listed.
const std::vector<COption>& Options() {
    static const std::vector<COption> options = {
        {{"--site"},
         {},
         "convert the web sites of the given start pages",
         [](CParse& p, const QString& name, const QString&) { return SetMode(p, name); }},
        {{"--html"},
         {},
         "convert local HTML files and folders",
         [](CParse& p, const QString& name, const QString&) { return SetMode(p, name); }},
        {{"-o"},
         "DIR",
         "output folder (default: the current folder)",
         [](CParse& p, const QString&, const QString& v) {
             p.o.OutputFolder = v;
             return true;
         }},
        {{"--single"},
         "NAME.pdf",
         "merge the results into one PDF in the output folder; its\n"
         "pages wait in .NAME.pdf.pages beside it until it is made\n"
         "(after a kill or a stop, the same command with --done\n"
         "REPORT converts only what is missing and makes the one\n"
         "book; a stopped run's book of the pages so far is made\n"
         "again in its place)",
         [](CParse& p, const QString&, const QString& v) {
             if (v.trimmed().isEmpty())
                 return p.Fail(QStringLiteral("--single needs a file name"));
             if (!IsPlainFileName(v.trimmed()))
                 return p.Fail(QStringLiteral("--single takes a file name, not a path"));
             // A PDF is named as one, as the desktop's name box names it.
             p.o.SingleFileName = v.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)
                                      ? v
                                      : v + QStringLiteral(".pdf");
             return true;
         }},
        Number({"--jobs"}, "N", "pages converted at once, 1 to 32 (default 2)", 1, 32,
               &CBatchOptions::Jobs, "--jobs takes a number from 1 to 32"),
        Switch({"--title-names"}, "name PDFs after page titles instead of file names",
               [](CBatchOptions& o) { o.Pdf.NameSource = 1; }),
        {{"--if-exists"},
         "POLICY",
         "new (default), overwrite or skip an existing PDF",
         [](CParse& p, const QString&, const QString& v) {
             if (v == QStringLiteral("new"))
                 p.o.Overwrite = EExistingFile::NewName;
             else if (v == QStringLiteral("overwrite"))
                 p.o.Overwrite = EExistingFile::Replace;
             else if (v == QStringLiteral("skip"))
                 p.o.Overwrite = EExistingFile::Skip;
             else
                 return p.Fail(QStringLiteral("--if-exists takes new, overwrite or skip"));
             return true;
         }},
        {{"--paper"},
         "NAME",
         "letter (default), a3, a4, a5, a6, b4, b5, or system: the\n"
         "machine's (PAPERSIZE, PAPERCONF, /etc/papersize, then\n"
         "the locale's LC_PAPER)",
         [](CParse& p, const QString&, const QString& v) { return SetPaper(p, v, p.environment); }},
        {{"--paper-size"},
         "W,H",
         "paper size in inches, or each with its unit: 210mm,297mm",
         [](CParse& p, const QString&, const QString& v) {
             QList<double> wh;
             QString bad;
             if (p.paperSet)
                 return p.Fail(QStringLiteral("--paper-size takes W,H, instead of --paper"));
             // A wrong number of sizes passes this test when each one is a length, and gets its
             // own message further down. The check above 0 is made here because ParseLength
             // accepts 0, which suits margins but not paper.
             if (!ParseLengths(v, wh, bad) || (wh.size() == 2 && (wh[0] <= 0 || wh[1] <= 0))) {
                 // `bad` is still empty when the list was read but a side is 0, or when the
                 // failing part itself was empty. The first size then decides which part to quote:
                 // "0,11" quotes the "0" before the comma, while "8.27,0" has a good width and
                 // quotes what follows it.
                 if (bad.isEmpty())
                     bad =
                         (wh.value(0) <= 0 ? v.section(u',', 0, 0) : v.section(u',', 1)).trimmed();
                 return p.Fail(QStringLiteral("--paper-size \"%1\": \"%2\" is not a size above 0 "
                                              "(inches, or a number with mm or in)")
                                   .arg(v, bad));
             }
             if (wh.size() != 2)
                 return p.Fail(QStringLiteral("--paper-size \"%1\": give the width and height, "
                                              "such as 8.27,11.69 or 210mm,297mm")
                                   .arg(v));
             p.o.Pdf.PageWidth = wh[0];
             p.o.Pdf.PageHeight = wh[1];
             p.paperSet = true;
             return true;
         }},
        {{"--portrait", "--landscape"},
         {},
         "page orientation (default landscape)",
         [](CParse& p, const QString& name, const QString&) {
             if (p.orientationSet)
                 return p.Fail(QStringLiteral("--portrait and --landscape cannot be combined"));
             p.orientationSet = true;
             p.o.Pdf.Orientation = name == QStringLiteral("--landscape") ? 1 : 0;
             return true;
         }},
        {{"--margins"},
         "M",
         "default, none (default), T,B,L,R or one for all four, in\n"
         "inches or each with its unit: 10mm,10mm,15mm,15mm",
         [](CParse& p, const QString&, const QString& v) { return SetMargins(p, v); }},
        {{"--scale"},
         "PERCENT",
         "10 to 200 (default 100)",
         [](CParse& p, const QString&, const QString& v) {
             int percent = 0;
             if (!ParseInt(v, 10, 200, percent))
                 return p.Fail(QStringLiteral("--scale takes a percentage from 10 to 200"));
             // The percentage is a whole number and the setting a factor: 150 becomes 1.5.
             p.o.Pdf.ScaleFactor = percent / 100.0;
             return true;
         }},
        {{"--pages"},
         "RANGES",
         "pages to print, such as 1-5,8 or 3- (default all); a\n"
         "page that has none of them fails",
         [](CParse& p, const QString&, const QString& v) {
             // Taken as it is; the ranges are judged with the other PDF settings after the last
             // argument.
             p.o.Pdf.PageRanges = v;
             return true;
         }},
        Switch({"--header-footer"},
               "print the date, title, address and page numbers (in the\n"
               "margins: default margins unless --margins says others)",
               [](CBatchOptions& o) { o.Pdf.PrintHeaderAndFooter = 1; }),
        Switch({"--no-background"}, "leave out background colours and images",
               [](CBatchOptions& o) { o.Pdf.PrintBackgrounds = 0; }),
        {{"--timeout"},
         "SECONDS",
         "a page still loading then is printed as far as it came\n"
         "(default 60); its print may take 3 times as long (30 s or more)",
         [](CParse& p, const QString&, const QString& v) {
             int seconds = 0;
             if (!ParseInt(v, 1, 86400, seconds))
                 return p.Fail(QStringLiteral("--timeout takes a number of seconds"));
             // The upper limit of 86400 seconds gives 86,400,000 ms, well within an int. Raising
             // that limit past about 2,147,000 would overflow this product.
             p.o.Limits.PageLoadTimeoutMs = seconds * 1000;
             return true;
         }},
        {{"--settle"},
         "MS",
         "pause after a page has loaded (default 512)",
         [](CParse& p, const QString&, const QString& v) {
             return ParseInt(v, 0, 600000, p.o.Limits.SettleMs) ||
                    p.Fail(QStringLiteral("--settle takes a number of milliseconds"));
         }},
        Switch({"--tagged"}, "tagged PDF with an outline of the headings (slower)",
               [](CBatchOptions& o) { o.Pdf.Tagged = 1; }),
        Number({"--max-pages"}, "N",
               QStringLiteral("with --site, stop adding pages at N (default %1;\n"
                              "0 for no limit)")
                   .arg(kDefaultSiteMaxPages),
               0, INT32_MAX, &CBatchOptions::MaxPages, "--max-pages takes a number from 0"),
        Number({"--max-page-memory"}, "MiB",
               QStringLiteral("end a page whose renderer holds more memory than this\n"
                              "(default %1; 0 for no limit)")
                   .arg(kDefaultMaxPageMemoryMiB),
               0, 1 << 24, &CBatchOptions::MaxPageMemoryMiB,
               "--max-page-memory takes a number of MiB from 0"),
        Number({"--max-depth"}, "N",
               "with --site, follow links N levels deep (the start page\n"
               "is level 0, its links level 1)",
               0, INT32_MAX, &CBatchOptions::MaxDepth, "--max-depth takes a number from 0"),
        Switch({"--under-start-folder"}, "with --site, only pages under the start page's folder",
               [](CBatchOptions& o) { o.UnderStartFolder = true; }),
        {{"--list"},
         "FILE",
         "read addresses from FILE, one a line (- for standard input,\n"
         "read to its end before the run starts: a writer that never\n"
         "closes the pipe keeps the run waiting); a line that begins\n"
         "with # is a comment",
         [](CParse& p, const QString&, const QString& v) {
             p.o.ListFiles << v;
             return true;
         }},
        {{"--shard"},
         "K/N",
         "convert only shard K (0 to N-1) of the inputs split N ways,\n"
         "by a hash of each address (of its host with --site), so\n"
         "N processes or machines share one list without overlap",
         [](CParse& p, const QString&, const QString& v) {
             // ParseShard gets the error text to fill, so no message is added here. The count it
             // stores also serves later as the sign that --shard was given.
             return ParseShard(v, p.o.ShardIndex, p.o.ShardCount, p.error);
         }},
        {{"--shards"},
         "N",
         "the same, K taken from JOB_COMPLETION_INDEX (Kubernetes)\n"
         "or SLURM_ARRAY_TASK_ID (Slurm: the task's index less\n"
         "--shard-base, whichever indexes were submitted)",
         [](CParse& p, const QString&, const QString& v) {
             return ParseInt(v, 1, 1000000, p.shardsFromEnvironment) ||
                    p.Fail(QStringLiteral("--shards takes the number of shards"));
         }},
        {{"--shard-base"},
         "ID",
         "with --shards, the Slurm array index of shard 0\n"
         "(default 0; 1 for an array submitted as --array=1-N)",
         [](CParse& p, const QString&, const QString& v) {
             return ParseInt(v, 0, INT32_MAX, p.shardBase) ||
                    p.Fail(QStringLiteral("--shard-base takes the array index of shard 0, from 0"));
         }},
        {{"--report"},
         "FILE",
         "write one JSON line per finished input: input, status,\n"
         "output, pages, bytes, error, seconds; FILE is emptied at\n"
         "the start unless another run is writing it or it is also\n"
         "given to --done (then lines are added to it)",
         [](CParse& p, const QString&, const QString& v) {
             p.o.ReportFile = v;
             // The parser only makes sure that a value is there. "--report=" supplies an empty
             // one, which has to be caught here, because an empty ReportFile is treated further on
             // as no report at all.
             return !v.isEmpty() || p.Fail(QStringLiteral("--report takes a file name"));
         }},
        Switch({"--merge"},
               "make one book (--single) of the PDFs that earlier runs'\n"
               "reports (the inputs) name: in the order of --list when\n"
               "given, else the reports'; with --site, by site",
               [](CBatchOptions& o) { o.Merge = true; }),
        {{"--done"},
         "REPORT",
         "leave out the inputs whose last line in REPORT says\n"
         "completed (may be given more than once; read in order;\n"
         "a REPORT not there yet counts as empty)",
         [](CParse& p, const QString&, const QString& v) {
             p.o.DoneReports << v;
             return !v.isEmpty() || p.Fail(QStringLiteral("--done takes a report's file name"));
         }},
        Switch({"-q", "--quiet"}, "print only the pages that failed and the summary",
               [](CBatchOptions& o) { o.Quiet = true; }),
        Switch({"-v", "--verbose"},
               "print the log's lines too (they always go to\n"
               "~/.local/state/Tarnwell/Corvala/corvala.log)",
               [](CBatchOptions& o) { o.Verbose = true; }),
        {{"--proxy"},
         "URL",
         "load pages through this proxy (http://host:port), or\n"
         "\"direct\" for none (default: the desktop program's\n"
         "connection settings)",
         [](CParse& p, const QString&, const QString& v) {
             p.o.Proxy = v.trimmed();
             return !p.o.Proxy.isEmpty() || p.Fail(QStringLiteral("--proxy takes an address"));
         }},
        Switch({"--test-connection"},
               "test the Internet connection with the desktop program's\n"
               "connection settings (its proxy) and end",
               [](CBatchOptions& o) { o.TestConnection = true; }),
        Switch({"--version"}, "print the program's version",
               [](CBatchOptions& o) { o.Version = true; }),
        Switch({"-h", "--help"}, "show this text", [](CBatchOptions& o) { o.Help = true; }),
    };
    return options;
}

// Names must match exactly, case included, and abbreviations are not accepted. Null means that no
// entry has the name.
const COption* FindOption(const QString& name) {
    for (const COption& option : Options()) {
        if (option.Names.contains(name))
            return &option;
    }
    return nullptr;
}

} // namespace

// Copies out only what the help shows, so the actions stay private to the parser.
QList<CUsageOption> BatchOptionHelp() {
    QList<CUsageOption> help;
    for (const COption& option : Options())
        help.append({option.Names, option.Value, option.Help});
    return help;
}

QString BatchUsage() {
    const QString options = FormatUsageOptions(BatchOptionHelp());
    return QStringLiteral(
               "Usage: corvala-batch [options] INPUT...\n"
               "Converts web pages, whole web sites or local HTML files to PDF, one PDF per "
               "page.\n"
               "\n"
               "Inputs are addresses; with --html, HTML files and folders (searched for *.html "
               "and\n"
               "*.htm), by path or file: address; with --site, start pages whose site is "
               "followed\n"
               "link by link.\n"
               "\n") +
           options +
           QStringLiteral(
               "\n"
               "Exit status: 0 every page converted, 1 any page failed or the run was stopped,\n"
               "2 a usage error.\n");
}

// `fileAddresses` runs parallel to `arguments`, with an empty or absent entry where an argument
// has no address of its own. On false `error` says why and `o` may be partly filled, so it should
// not be used. On true after a help, version or connection test switch, the later checks have not
// been made and paths are still as given.
bool ParseBatchOptions(const QStringList& arguments, CBatchOptions& o, QString& error,
                       const QProcessEnvironment& environment, const QStringList& fileAddresses) {
    // Set before the arguments are read, so that --if-exists can still change it. Other fields
    // keep what the caller put in them until an option sets them.
    o.Overwrite = EExistingFile::NewName;
    CParse p{o, error, environment};
    QStringList inputAddresses; // of each input, as fileAddresses has it
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments[i];
        if (!name.startsWith(u'-') || name.size() == 1) {
            o.Inputs << name; // "-" too: an input, as it has always been
            // One entry is added for each input, an empty one where there is no address, so both
            // lists keep the same indexes. value() returns an empty string past the end, which
            // allows a short or empty `fileAddresses`.
            inputAddresses << fileAddresses.value(i);
            continue;
        }
        // "--name=value" as well as "--name value".
        QString value;
        bool inlineValue = false;
        // Only long names are split, and only at the first '=': "--list=a=b.txt" is the option
        // --list with the value "a=b.txt". The flag is kept beside the value because "--list=" has
        // a value too, an empty one, and must not take the next argument.
        if (name.startsWith(QStringLiteral("--")) && name.contains(u'=')) {
            value = name.section(u'=', 1);
            name = name.section(u'=', 0, 0);
            inlineValue = true;
        }
        const COption* option = FindOption(name);
        if (!option)
            return p.Fail(QStringLiteral("unknown option %1").arg(arguments[i]));
        if (option->Value.isEmpty()) {
            if (inlineValue)
                return p.Fail(QStringLiteral("%1 takes no value").arg(name));
        } else if (!inlineValue) {
            if (i + 1 >= arguments.size())
                return p.Fail(QStringLiteral("%1 needs a value").arg(name));
            // The next argument is taken whatever it looks like, which is what lets "--list -"
            // name standard input. It also means that "-o --site" makes a folder name of "--site".
            // Moving `i` on keeps the value from being read again as an input.
            value = arguments[++i];
        }
        if (!option->Apply(p, name, value))
            return false;
    }
    // Leaves before the checks that demand inputs, so "--help" alone is enough. It comes after the
    // loop, so an unknown option beside --help is still an error.
    if (o.Help || o.Version || o.TestConnection)
        return true;
    // A file's name that is not UTF-8 is lost in its QString; its address keeps its bytes.
    // An address (without --html) is text, and stays as it was given.
    if (o.Mode == TaskListMode::HTML2PDF) {
        // Done after the loop because --html may follow the inputs it applies to.
        for (qsizetype k = 0; k < o.Inputs.size(); ++k) {
            if (!inputAddresses[k].isEmpty())
                o.Inputs[k] = inputAddresses[k];
        }
    }
    // The index is looked up only now that both --shards and --shard-base are known. A base that
    // was not given is -1 and counts as 0 here, while the branch below still sees the difference
    // and refuses a base without --shards.
    if (p.shardsFromEnvironment > 0) {
        if (o.ShardCount > 0) {
            error = QStringLiteral("--shard and --shards cannot be combined");
            return false;
        }
        o.ShardCount = p.shardsFromEnvironment;
        if (!ShardIndexFromEnvironment(environment, o.ShardCount, std::max(p.shardBase, 0),
                                       o.ShardIndex, error))
            return false;
    } else if (p.shardBase >= 0) {
        error = QStringLiteral("--shard-base goes with --shards");
        return false;
    }
    if (o.Pdf.PrintHeaderAndFooter) {
        // The header and footer are printed in the top and bottom margins.
        if (!p.marginsSet) {
            o.Pdf.MarginTop = kDefaultMargins[0];
            o.Pdf.MarginBottom = kDefaultMargins[1];
            o.Pdf.MarginLeft = kDefaultMargins[2];
            o.Pdf.MarginRight = kDefaultMargins[3];
        } else if (o.Pdf.MarginTop == 0 && o.Pdf.MarginBottom == 0) {
            error = QStringLiteral("--header-footer needs top or bottom margins to print in; "
                                   "leave out --margins or give margins above 0");
            return false;
        }
    }
    // Said now, rather than by Chromium for every page.
    if (const std::optional<CPDFSettingsProblem> problem = FindPDFSettingsProblem(o.Pdf)) {
        QString given;
        switch (problem->Setting) {
        case EPDFSetting::PageRanges:
            given = QStringLiteral("--pages \"%1\"").arg(o.Pdf.PageRanges);
            break;
        case EPDFSetting::Margins:
            // Quotes what the user typed when there is something to quote. Otherwise the margins
            // may have come from --header-footer, and blaming an option that was not given would
            // mislead.
            given = p.marginsSet ? QStringLiteral("--margins \"%1\"").arg(p.marginsText)
                    : o.Pdf.PrintHeaderAndFooter
                        ? QStringLiteral("the default margins of --header-footer")
                        : QStringLiteral("the margins");
            break;
        case EPDFSetting::PaperSize:
            given = QStringLiteral("the paper size");
            break;
        case EPDFSetting::Scale:
            given = QStringLiteral("--scale");
            break;
        }
        error = given + QStringLiteral(": ") + problem->Reason;
        return false;
    }
    // Here the inputs are reports, so a --list does not make up for having none: it only gives the
    // order. These checks come before the general one so that the message can name what a merge
    // lacks.
    if (o.Merge) {
        if (o.SingleFileName.isEmpty()) {
            error = QStringLiteral("--merge needs --single NAME.pdf, the book to make");
            return false;
        }
        if (o.Inputs.isEmpty()) {
            error = QStringLiteral("--merge needs the reports of the runs to merge");
            return false;
        }
    }
    // Either source will do at this point, and neither is opened yet: a list that turns out empty
    // is not noticed here.
    if (o.Inputs.isEmpty() && o.ListFiles.isEmpty()) {
        error = QStringLiteral("nothing to convert: give addresses, files or --list");
        return false;
    }
    if (o.OutputFolder.isEmpty())
        o.OutputFolder = QDir::currentPath();
    // Fixed against the current folder of this moment, so a later change of folder does not move
    // the results. Only the text is worked out; the folder need not exist.
    o.OutputFolder = QDir(o.OutputFolder).absolutePath();
    // An empty name has to stay empty, meaning no report: QDir would turn it into the current
    // folder's path.
    if (!o.ReportFile.isEmpty())
        o.ReportFile = QDir(o.ReportFile).absolutePath();
    // No such test is needed here, as --done refuses an empty name. The list files and inputs are
    // left as given, "-" among them.
    for (QString& report : o.DoneReports)
        report = QDir(report).absolutePath();
    return true;
}
