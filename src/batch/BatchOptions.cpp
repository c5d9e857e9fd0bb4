#include "BatchOptions.h"

#include "Shards.h"
#include "settings/AppSettings.h"
#include "util/PathUtil.h"

#include <QDir>

namespace {

struct Paper {
    const char* name;
    double width;
    double height;
};

// Top, bottom, left, right in inches: the settings dialog's "Default" margins.
constexpr double kDefaultMargins[] = {0.4, 0.39, 0.4, 0.39};

constexpr Paper kPapers[] = {{"letter", 0, 0},   {"a4", 8.27, 11.69}, {"a3", 11.69, 16.54},
                             {"a5", 5.83, 8.27}, {"a6", 4.13, 5.83},  {"b4", 9.84, 13.9},
                             {"b5", 6.93, 9.84}};

bool ParseNumbers(const QString& text, int count, QList<double>& out) {
    const QStringList parts = text.split(u',');
    if (parts.size() != count)
        return false;
    out.clear();
    for (const QString& part : parts) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (!ok || v < 0)
            return false;
        out << v;
    }
    return true;
}

bool ParseInt(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

} // namespace

QString BatchUsage() {
    return QStringLiteral(
        "Usage: corvala-batch [options] INPUT...\n"
        "Converts web pages, whole web sites or local HTML files to PDF, one PDF per page.\n"
        "\n"
        "Inputs are addresses; with --html, HTML files and folders (searched for *.html and\n"
        "*.htm); with --site, start pages whose site is followed link by link.\n"
        "\n"
        "  --site                 convert the web sites of the given start pages\n"
        "  --html                 convert local HTML files and folders\n"
        "  -o DIR                 output folder (default: the current folder)\n"
        "  --single NAME.pdf      merge the results into one PDF in the output folder\n"
        "  --jobs N               pages converted at once, 1 to 32 (default 2)\n"
        "  --title-names          name PDFs after page titles instead of file names\n"
        "  --if-exists POLICY     new (default), overwrite or skip an existing PDF\n"
        "  --paper NAME           letter (default), a3, a4, a5, a6, b4 or b5\n"
        "  --paper-size W,H       paper size in inches\n"
        "  --portrait, --landscape  page orientation (default landscape)\n"
        "  --margins M            default, none (default) or T,B,L,R in inches\n"
        "  --scale PERCENT        10 to 200 (default 100)\n"
        "  --pages RANGES         pages to print, such as 1-5,8 (default all)\n"
        "  --header-footer        print the date, title, address and page numbers (in the\n"
        "                         margins: default margins unless --margins says others)\n"
        "  --no-background        leave out background colours and images\n"
        "  --timeout SECONDS      a page still loading then is printed as far as it came\n"
        "                         (default 60); its print may take 3 times as long (30 s or more)\n"
        "  --settle MS            pause after a page has loaded (default 512)\n"
        "  --tagged               tagged PDF with an outline of the headings (slower)\n"
        "  --max-pages N          with --site, stop adding pages at N\n"
        "  --max-depth N          with --site, follow links N levels deep (the start page\n"
        "                         is level 0, its links level 1)\n"
        "  --under-start-folder   with --site, only pages under the start page's folder\n"
        "  --list FILE            read addresses from FILE, one a line (- for standard input)\n"
        "  --shard K/N            convert only shard K (0 to N-1) of the inputs split N ways,\n"
        "                         by a hash of each address (of its host with --site), so\n"
        "                         N processes or machines share one list without overlap\n"
        "  --shards N             the same, K taken from JOB_COMPLETION_INDEX (Kubernetes)\n"
        "                         or SLURM_ARRAY_TASK_ID (Slurm)\n"
        "  --report FILE          write one JSON line per finished input: input, status,\n"
        "                         output, pages, bytes, error, seconds\n"
        "  -q, --quiet            print only the pages that failed and the summary\n"
        "  -v, --verbose          print the log's lines too (they always go to\n"
        "                         ~/.local/state/Tarnwell/Corvala/corvala.log)\n"
        "  --test-connection      test the Internet connection with the desktop program's\n"
        "                         connection settings (its proxy) and end\n"
        "  --version              print the program's version\n"
        "  -h, --help             show this text\n"
        "\n"
        "Exit status: 0 every page converted, 1 any page failed or the run was stopped,\n"
        "2 a usage error.\n");
}

bool ParseBatchOptions(const QStringList& arguments, CBatchOptions& o, QString& error,
                       const QProcessEnvironment& environment) {
    o.Overwrite = kOverwriteNewName;
    bool modeSet = false, paperSet = false, orientationSet = false, marginsSet = false;
    int shardsFromEnvironment = 0;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString arg = arguments[i];
        auto value = [&](QString& out) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            out = arguments[++i];
            return true;
        };
        QString v;
        if (arg == QStringLiteral("-h") || arg == QStringLiteral("--help")) {
            o.Help = true;
        } else if (arg == QStringLiteral("--version")) {
            o.Version = true;
        } else if (arg == QStringLiteral("--test-connection")) {
            o.TestConnection = true;
        } else if (arg == QStringLiteral("-q") || arg == QStringLiteral("--quiet")) {
            o.Quiet = true;
        } else if (arg == QStringLiteral("-v") || arg == QStringLiteral("--verbose")) {
            o.Verbose = true;
        } else if (arg == QStringLiteral("--site") || arg == QStringLiteral("--html")) {
            if (modeSet) {
                error = QStringLiteral("--site and --html cannot be combined");
                return false;
            }
            modeSet = true;
            o.Mode =
                arg == QStringLiteral("--site") ? TaskListMode::Site2PDF : TaskListMode::HTML2PDF;
        } else if (arg == QStringLiteral("-o")) {
            if (!value(o.OutputFolder))
                return false;
        } else if (arg == QStringLiteral("--single")) {
            if (!value(o.SingleFileName))
                return false;
            if (!IsPlainFileName(o.SingleFileName.trimmed())) {
                error = QStringLiteral("--single takes a file name, not a path");
                return false;
            }
        } else if (arg == QStringLiteral("--jobs")) {
            if (!value(v) || !ParseInt(v, 1, 32, o.Jobs)) {
                error = QStringLiteral("--jobs takes a number from 1 to 32");
                return false;
            }
        } else if (arg == QStringLiteral("--title-names")) {
            o.Pdf.NameSource = 1;
        } else if (arg == QStringLiteral("--if-exists")) {
            if (!value(v))
                return false;
            if (v == QStringLiteral("new"))
                o.Overwrite = kOverwriteNewName;
            else if (v == QStringLiteral("overwrite"))
                o.Overwrite = kOverwriteReplace;
            else if (v == QStringLiteral("skip"))
                o.Overwrite = kOverwriteSkip;
            else {
                error = QStringLiteral("--if-exists takes new, overwrite or skip");
                return false;
            }
        } else if (arg == QStringLiteral("--paper")) {
            if (!value(v) || paperSet) {
                error = QStringLiteral("--paper takes one of letter, a3, a4, a5, a6, b4, b5, once");
                return false;
            }
            bool found = false;
            for (const Paper& p : kPapers) {
                if (v.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0) {
                    o.Pdf.PageWidth = p.width;
                    o.Pdf.PageHeight = p.height;
                    found = true;
                }
            }
            if (!found) {
                error = QStringLiteral("unknown paper \"%1\"").arg(v);
                return false;
            }
            paperSet = true;
        } else if (arg == QStringLiteral("--paper-size")) {
            QList<double> wh;
            if (!value(v) || paperSet || !ParseNumbers(v, 2, wh) || wh[0] <= 0 || wh[1] <= 0) {
                error = QStringLiteral("--paper-size takes W,H in inches, instead of --paper");
                return false;
            }
            o.Pdf.PageWidth = wh[0];
            o.Pdf.PageHeight = wh[1];
            paperSet = true;
        } else if (arg == QStringLiteral("--portrait") || arg == QStringLiteral("--landscape")) {
            if (orientationSet) {
                error = QStringLiteral("--portrait and --landscape cannot be combined");
                return false;
            }
            orientationSet = true;
            o.Pdf.Orientation = arg == QStringLiteral("--landscape") ? 1 : 0;
        } else if (arg == QStringLiteral("--margins")) {
            if (!value(v))
                return false;
            QList<double> m{0, 0, 0, 0};
            if (v == QStringLiteral("default"))
                m = {kDefaultMargins[0], kDefaultMargins[1], kDefaultMargins[2],
                     kDefaultMargins[3]};
            else if (v != QStringLiteral("none") && !ParseNumbers(v, 4, m)) {
                error = QStringLiteral("--margins takes default, none or T,B,L,R in inches");
                return false;
            }
            marginsSet = true;
            o.Pdf.MarginTop = m[0];
            o.Pdf.MarginBottom = m[1];
            o.Pdf.MarginLeft = m[2];
            o.Pdf.MarginRight = m[3];
        } else if (arg == QStringLiteral("--scale")) {
            int percent = 0;
            if (!value(v) || !ParseInt(v, 10, 200, percent)) {
                error = QStringLiteral("--scale takes a percentage from 10 to 200");
                return false;
            }
            o.Pdf.ScaleFactor = percent / 100.0;
        } else if (arg == QStringLiteral("--pages")) {
            if (!value(o.Pdf.PageRanges))
                return false;
        } else if (arg == QStringLiteral("--header-footer")) {
            o.Pdf.PrintHeaderAndFooter = 1;
        } else if (arg == QStringLiteral("--no-background")) {
            o.Pdf.PrintBackgrounds = 0;
        } else if (arg == QStringLiteral("--timeout")) {
            int seconds = 0;
            if (!value(v) || !ParseInt(v, 1, 86400, seconds)) {
                error = QStringLiteral("--timeout takes a number of seconds");
                return false;
            }
            o.Limits.PageLoadTimeoutMs = seconds * 1000;
        } else if (arg == QStringLiteral("--settle")) {
            if (!value(v) || !ParseInt(v, 0, 600000, o.Limits.SettleMs)) {
                error = QStringLiteral("--settle takes a number of milliseconds");
                return false;
            }
        } else if (arg == QStringLiteral("--tagged")) {
            o.Pdf.Tagged = 1;
        } else if (arg == QStringLiteral("--max-pages")) {
            if (!value(v) || !ParseInt(v, 1, INT32_MAX, o.MaxPages)) {
                error = QStringLiteral("--max-pages takes a positive number");
                return false;
            }
        } else if (arg == QStringLiteral("--max-depth")) {
            if (!value(v) || !ParseInt(v, 0, INT32_MAX, o.MaxDepth)) {
                error = QStringLiteral("--max-depth takes a number from 0");
                return false;
            }
        } else if (arg == QStringLiteral("--under-start-folder")) {
            o.UnderStartFolder = true;
        } else if (arg == QStringLiteral("--shard")) {
            if (!value(v) || !ParseShard(v, o.ShardIndex, o.ShardCount, error))
                return false;
        } else if (arg == QStringLiteral("--shards")) {
            if (!value(v) || !ParseInt(v, 1, 1000000, shardsFromEnvironment)) {
                error = QStringLiteral("--shards takes the number of shards");
                return false;
            }
        } else if (arg == QStringLiteral("--report")) {
            if (!value(o.ReportFile) || o.ReportFile.isEmpty()) {
                error = QStringLiteral("--report takes a file name");
                return false;
            }
        } else if (arg == QStringLiteral("--list")) {
            if (!value(v))
                return false;
            o.ListFiles << v;
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            error = QStringLiteral("unknown option %1").arg(arg);
            return false;
        } else {
            o.Inputs << arg;
        }
    }
    if (o.Help || o.Version || o.TestConnection)
        return true;
    if (shardsFromEnvironment > 0) {
        if (o.ShardCount > 0) {
            error = QStringLiteral("--shard and --shards cannot be combined");
            return false;
        }
        o.ShardCount = shardsFromEnvironment;
        if (!ShardIndexFromEnvironment(environment, o.ShardCount, o.ShardIndex, error))
            return false;
    }
    if (o.Pdf.PrintHeaderAndFooter) {
        // The header and footer are printed in the top and bottom margins.
        if (!marginsSet) {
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
    if (o.Inputs.isEmpty() && o.ListFiles.isEmpty()) {
        error = QStringLiteral("nothing to convert: give addresses, files or --list");
        return false;
    }
    if (o.OutputFolder.isEmpty())
        o.OutputFolder = QDir::currentPath();
    o.OutputFolder = QDir(o.OutputFolder).absolutePath();
    if (!o.ReportFile.isEmpty())
        o.ReportFile = QDir(o.ReportFile).absolutePath();
    return true;
}
