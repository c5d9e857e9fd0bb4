/*
 * Finds the pdfinfo and pdftoppm programs, builds their arguments, runs them as child processes
 * and reads what pdfinfo prints. LocateComponents has to run before the rest: until a component
 * has a path, the commands that need it return -1 without starting anything. A command fills a
 * CCommandLineGenerator, whose argument list goes to Launch while its text form goes into
 * LastCommandLine. Launch blocks until the process has ended, and pdfinfo's output travels through
 * a file in a temporary folder to the two parsers at the end.
 */
#include "ExternalTools.h"

#include "app/AppFolders.h"
#include "util/FileIO.h"
#include "util/PathUtil.h"
#include "util/Spawn.h"
#include "util/StopFlag.h"
#include "util/StringUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcTools, "corvala.tools", QtWarningMsg)

namespace {

// Looks at the first character only: text that merely begins with a quote counts as quoted, and
// empty text does not.
bool IsQuoted(const QString& text) {
    return text.startsWith(u'"') || text.startsWith(u'\'');
}

QString QuoteIfBlank(const QString& text) {
    return text.contains(u' ') && !IsQuoted(text) ? u'"' + text + u'"' : text;
}

} // namespace

// ---- components ----

void CXComponent::Locate(const QString& folder, const QString& name) {
    const QString file = name.isEmpty() ? m_name : name;
    const QString inFolder = folder + u'/' + file;
    // A folder can carry the execute permission too, so isFile is asked as well; an empty folder
    // name must not turn into a path at the root, "/pdfinfo".
    if (!folder.isEmpty() && QFileInfo(inFolder).isExecutable() && QFileInfo(inFolder).isFile()) {
        m_path = inFolder;
        return;
    }
    // Gives an empty string when nothing is found, which also clears a path from an earlier call.
    m_path = QStandardPaths::findExecutable(file);
}

bool CXComponent::IsAvailable() const {
    // The path is tested at each call, so a tool deleted after it was located counts as
    // unavailable.
    return !m_path.isEmpty() && PathExists(m_path);
}

CXComponent& PdfinfoComponent() {
    // One object for the whole process, built at the first call: the path LocateComponents stores
    // in it is the one the commands read later.
    static CXComponent component(QStringLiteral("pdfinfo"));
    return component;
}

CXComponent& PdftoppmComponent() {
    static CXComponent component(QStringLiteral("pdftoppm"));
    return component;
}

int LocateComponents() {
    GetAppDataFolder();
    const QString folder = GetComponentsFolder();
    for (CXComponent* c : {&PdfinfoComponent(), &PdftoppmComponent()}) {
        c->Locate(folder);
        if (!c->IsAvailable())
            qCWarning(lcTools).noquote()
                << c->Name() << "was not found in" << folder << "or on PATH";
    }
    // A missing tool is only logged, and the program goes on; the commands that need it test
    // IsAvailable themselves.
    return 0;
}

// ---- command lines ----

void CCommandLineGenerator::Append(const QString& shown, const QString& real) {
    if (!m_arguments.isEmpty())
        m_arguments += m_separator;
    m_arguments += shown;
    m_argv << real;
}

int CCommandLineGenerator::AddArgument(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    Append(trimmed, trimmed);
    return 0;
}

// Blank text is refused, but other text is passed on untrimmed, since blanks at either end can
// belong to a file's name.
int CCommandLineGenerator::AddQuoted(const QString& text) {
    if (text.trimmed().isEmpty())
        return -1;
    // The program gets the text itself as one argument; only the log line shows quotes.
    Append(IsQuoted(text) ? text : u'"' + text + u'"', text);
    return 0;
}

int CCommandLineGenerator::AddOption(const QString& name, const QString& value) {
    const QString n = name.trimmed();
    const QString v = value.trimmed();
    // Refused as a whole when either half is empty: a name added without its value would make the
    // tool take the next argument as the value.
    if (n.isEmpty() || v.isEmpty())
        return -1;
    if (!m_arguments.isEmpty())
        m_arguments += m_separator;
    m_arguments += n + m_separator + QuoteIfBlank(v);
    // Name and value are two entries: "-f" and "3" show as "-f 3" in the line but reach the
    // program separately.
    m_argv << n << v;
    return 0;
}

QString CCommandLineGenerator::Build(const QString& program, const QString& outputFile) const {
    // Both texts go into one arg call, so a "%2" inside the program's path stays as it is; chained
    // calls would replace it.
    QString line = QStringLiteral("\"%1\" %2").arg(program, m_arguments);
    if (!outputFile.isEmpty())
        line += QStringLiteral(" >\"%1\"").arg(outputFile);
    return line;
}

// ---- running ----

int CSimpleChildProcess::BuildCommandLine(CCommandLineGenerator&, QString&, QString&) const {
    // The base class has no tool of its own, so Execute fails on it; it can still run a program
    // through Launch, as GetPdfPageCount does.
    return -1;
}

CSimpleChildProcess::EResult CSimpleChildProcess::Execute(const CStopFlag* abort) {
    CCommandLineGenerator line;
    QString program, outputFile;
    if (BuildCommandLine(line, program, outputFile) != 0)
        return EResult::Failed;
    // Stored before the start, so the line is there for a tool that fails to start too.
    LastCommandLine = line.Build(program, outputFile);
    return Launch(program, line.Argv(), outputFile, abort);
}

CSimpleChildProcess::EResult CSimpleChildProcess::Launch(const QString& program,
                                                         const QStringList& arguments,
                                                         const QString& outputFile,
                                                         const CStopFlag* abort) {
    // Refused before anything is reset: the exit code and state of the current or previous run
    // stay as they are.
    if (program.isEmpty() || RunState == EState::Running)
        return EResult::Failed;
    // Clears what the last run left, so that one object can be launched again.
    ExitCode = 0;
    RunState = EState::NotStarted;
    StopResult = EStop::None;

    CSpawnOptions options;
    options.Program = program;
    options.Arguments = arguments;
    options.StdoutFile = outputFile;
    // A group of its own: a Ctrl+C in the terminal reaches the program, not its tools, and
    // a stop signals the tool and whatever it started.
    options.NewProcessGroup = true;
    QString error;
    const pid_t pid = SpawnProcess(options, &error);
    if (pid < 0) {
        qCWarning(lcTools).noquote() << "cannot start" << program << ":" << error;
        RunState = EState::Finished;
        ExitCode = 1;
        return EResult::Failed;
    }
    RunState = EState::Running;
    // Stays negative unless a wait stores an exit code. A tool that ends within the first grace
    // time gets no signal, and StopResult remains None. Both kill calls pass the negated pid,
    // which addresses the process group, and that relies on NewProcessGroup above.
    int code = -1;
    // The tool ends by itself, or a stop wakes the wait: the tool then has its grace time to
    // end, SIGINT, and as long again before SIGKILL.
    if (WaitForProcess(pid, -1, abort, &code) == EProcessWait::Stopped &&
        WaitForProcess(pid, GraceTime, &code) == false) {
        ::kill(-pid, SIGINT);
        if (WaitForProcess(pid, GraceTime, &code)) {
            StopResult = EStop::Interrupted;
        } else {
            ::kill(-pid, SIGKILL);
            // No time limit is needed here, because a process cannot catch or ignore SIGKILL.
            WaitForProcess(pid, -1, &code);
            StopResult = EStop::Killed;
        }
    }
    // A negative code becomes 1; cast directly, -1 would read as 4294967295.
    ExitCode = code < 0 ? 1 : static_cast<uint32_t>(code);
    RunState = EState::Finished;
    // The flag outranks the exit code: a tool that ended with 0 still gives Stopped when the flag
    // is set by now.
    if (abort && abort->IsSet())
        return EResult::Stopped;
    return ExitCode != 0 ? EResult::Failed : EResult::Done;
}

// ---- the tools ----

int CSimpleCommand_pdftoppm::BuildCommandLine(CCommandLineGenerator& line, QString& program,
                                              QString& outputFile) const {
    if (!PdftoppmComponent().IsAvailable() || InputPath.isEmpty() || OutputRoot.isEmpty())
        return -1;
    program = PdftoppmComponent().Path();
    outputFile.clear();
    // Page numbers count from 1, and 0 leaves the option out. With FirstPage 2, LastPage 2 and
    // ScaleToHeight 300 the options begin "-f 2 -l 2 -scale-to-x -1 -scale-to-y 300".
    if (FirstPage > 0)
        line.AddOption(QStringLiteral("-f"), QString::number(FirstPage));
    if (LastPage > 0)
        line.AddOption(QStringLiteral("-l"), QString::number(LastPage));
    if (ScaleToHeight > 0) {
        // A width of -1 makes the tool derive it from the height, keeping the page's proportions.
        line.AddOption(QStringLiteral("-scale-to-x"), QStringLiteral("-1"));
        line.AddOption(QStringLiteral("-scale-to-y"), QString::number(ScaleToHeight));
    }
    if (SingleFile)
        line.AddArgument(QStringLiteral("-singlefile"));
    // Png is tested first because Jpeg is true by default: setting Png alone is enough to switch.
    if (Png)
        line.AddArgument(QStringLiteral("-png"));
    else if (Jpeg)
        line.AddArgument(QStringLiteral("-jpeg"));
    // Paths are never options, whatever they begin with.
    line.AddArgument(QStringLiteral("--"));
    line.AddQuoted(InputPath);
    line.AddQuoted(OutputRoot);
    return 0;
}

// Found links are appended to what `links` already holds; on -1 the list is untouched.
int CSimpleCommand_pdfinfo_url::GetPDFLinks(const QString& pdfPath, QStringList& links,
                                            const CStopFlag* abort) {
    if (!PdfinfoComponent().IsAvailable())
        return -1;
    // A folder of this call's own: nobody else can have put anything where the listing goes.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/corvala-XXXXXX"));
    if (!folder.isValid())
        return -1;
    // The listing lives in the temporary folder, which QTemporaryDir deletes on return, so it has
    // to be read before that.
    const QString listing = folder.filePath(QStringLiteral("links.txt"));
    CCommandLineGenerator line;
    line.AddArgument(QStringLiteral("-url"));
    line.AddArgument(QStringLiteral("--"));
    line.AddQuoted(pdfPath);
    LastCommandLine = line.Build(PdfinfoComponent().Path(), listing);
    if (Launch(PdfinfoComponent().Path(), line.Argv(), listing, abort) != EResult::Done)
        return -1;
    QString text;
    if (ReadTextFile(listing, text) != 0)
        return 0; // nothing printed: no links
    links += ParsePdfInfoLinks(text);
    return 0;
}

int GetPdfPageCount(const QString& pdfPath, const CStopFlag* abort) {
    if (!PdfinfoComponent().IsAvailable())
        return -1;
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/corvala-XXXXXX"));
    if (!folder.isValid())
        return -1;
    const QString listing = folder.filePath(QStringLiteral("info.txt"));
    CCommandLineGenerator line;
    line.AddArgument(QStringLiteral("--"));
    line.AddQuoted(pdfPath);
    // Launch is called directly, without a subclass, since the arguments are complete already.
    CSimpleChildProcess pdfinfo;
    QString text;
    if (pdfinfo.Launch(PdfinfoComponent().Path(), line.Argv(), listing, abort) !=
            CSimpleChildProcess::EResult::Done ||
        ReadTextFile(listing, text) != 0)
        return -1;
    return ParsePdfInfoPages(text);
}

// The first line that begins with "Pages:" decides, even when its number cannot be read. From
// "Pages:   12" the six characters of the label are cut, the rest is trimmed and 12 is returned.
int ParsePdfInfoPages(const QString& listing) {
    for (const QStringView line : QStringView(listing).split(u'\n')) {
        if (!line.startsWith(u"Pages:"))
            continue;
        bool ok = false;
        const int pages = line.mid(6).trimmed().toInt(&ok);
        return ok && pages >= 0 ? pages : -1;
    }
    return -1;
}

QStringList ParsePdfInfoLinks(const QString& listing) {
    // "\r\n" has to be tested first, as such a listing contains '\r' as well.
    const QString separator = listing.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n")
                              : listing.contains(u'\r')                ? QStringLiteral("\r")
                                                                       : QStringLiteral("\n");
    QStringList lines;
    SplitString(listing, lines, separator, true, true);
    QStringList links;
    for (const QString& line : lines) {
        if (line.size() <= 2 || !line.contains(u':'))
            continue;
        // Runs of blanks count as one, so column padding adds no words: "1  Annotation   a:b"
        // gives three words and the link "a:b".
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        if (words.size() == 3 && words[2] != QStringLiteral("URL"))
            links << words[2];
    }
    return links;
}
