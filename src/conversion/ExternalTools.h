#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class CStopFlag;

// One outside program: found in the application's "Components" folder first, then on PATH.
class CXComponent {
public:
    explicit CXComponent(const QString& name) : m_name(name) {}

    // Looks for `name` (the tool's own name when empty) in `folder`, then on PATH. A tool
    // that is nowhere leaves the path empty; nobody is told here.
    void Locate(const QString& folder, const QString& name = QString());
    bool IsAvailable() const;

    QString Name() const { return m_name; }
    QString Path() const { return m_path; }
    void SetPath(const QString& path) { m_path = path; }

    QString Kind = QStringLiteral("exe");
    int MinimumSystemVersion = 0;

private:
    QString m_name;
    QString m_path;
};

CXComponent& PdfinfoComponent();
CXComponent& PdftoppmComponent();
// Locates the tools in <application folder>/Components or on PATH. Always 0.
int LocateComponents();

// Builds a tool's arguments twice over: as the list the program really gets, and as one
// line with quoted paths for the log.
class CCommandLineGenerator {
public:
    explicit CCommandLineGenerator(const QString& separator = QStringLiteral(" "))
        : m_separator(separator) {}
    virtual ~CCommandLineGenerator() = default;

    // Trimmed; an empty argument is refused (-1).
    int AddArgument(const QString& text);
    // A path or other text that may hold blanks: shown in double quotes (unless it is
    // quoted already), passed as one argument.
    int AddQuoted(const QString& text);
    int AddOption(const QString& name, const QString& value);
    // The line for the log: "program" args, with ">"output"" when the output is redirected.
    QString Build(const QString& program, const QString& outputFile = QString()) const;

    QString Arguments() const { return m_arguments; }
    QStringList Argv() const { return m_argv; }

private:
    void Append(const QString& shown, const QString& real);

    QString m_separator;
    QString m_arguments;
    QStringList m_argv;
};

// One run of an outside program, waited for on the calling thread. With an abort flag the
// wait is woken when the flag is set; the program then gets 6 s to finish, SIGINT, and 6 s
// more before SIGKILL.
class CSimpleChildProcess {
public:
    enum class EResult {
        Done,    // exit code 0
        Failed,  // not started, or another exit code
        Stopped, // by the abort flag
    };
    enum class EState { NotStarted, Running, Finished };
    // How a stopped program ended.
    enum class EStop { None, Interrupted /* by SIGINT */, Killed };

    virtual ~CSimpleChildProcess() = default;

    bool IsRunning() const { return RunState == EState::Running; }
    bool IsFinished() const { return RunState == EState::Finished; }
    EResult Execute(const CStopFlag* abort = nullptr);
    // -1 when the tool is missing or its inputs are incomplete.
    virtual int BuildCommandLine(CCommandLineGenerator& line, QString& program,
                                 QString& outputFile) const;
    EResult Launch(const QString& program, const QStringList& arguments, const QString& outputFile,
                   const CStopFlag* abort);

    int GraceTime = 6000;
    EState RunState = EState::NotStarted;
    EStop StopResult = EStop::None;
    uint32_t ExitCode = 0;
    QString LastCommandLine;
};

class CSimpleCommand_pdftoppm : public CSimpleChildProcess {
public:
    int BuildCommandLine(CCommandLineGenerator& line, QString& program,
                         QString& outputFile) const override;

    QString InputPath;
    QString OutputRoot;
    int FirstPage = 0;
    int LastPage = 0;
    bool SingleFile = true;
    int ScaleToHeight = 0; // pixels; 0 = the tool's resolution
    bool Png = false;
    bool Jpeg = true;
};

class CSimpleCommand_pdfinfo_url : public CSimpleChildProcess {
public:
    // The addresses of the links in a PDF. 0 when the listing was read, else -1.
    int GetPDFLinks(const QString& pdfPath, QStringList& links, const CStopFlag* abort);
};

// The number of pages of a PDF as pdfinfo reports it; -1 when it cannot tell (no tool, not
// a PDF, stopped by `abort`).
int GetPdfPageCount(const QString& pdfPath, const CStopFlag* abort);
// The number on pdfinfo's "Pages:" line, or -1.
int ParsePdfInfoPages(const QString& listing);

// The addresses in a "pdfinfo -url" listing: the third of exactly three words on a line
// with a ':' (the heading's third word "URL" excluded).
QStringList ParsePdfInfoLinks(const QString& listing);
