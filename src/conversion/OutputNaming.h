#pragma once

#include "ConversionOutcome.h"
#include "record/TaskRecord.h"
#include "util/Result.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class CFilePlaceholder;
class CStopFlag;

// The site sub-folder of an address: its host (with "_" and the port when that is not the
// scheme's own), then each path level but the last ("http://h/a/b/c.html" gives "h/a/b",
// "http://h:8080/a/b.html" "h_8080/a"); empty when the address cannot be split.
QString SiteSubFolder(const QString& url);

// The PDF's name without extension: the page title when asked for and known, else the
// local file's title, else the address's file name (".html", ".htm" and ".shtml" dropped);
// made valid and cut to 64 characters.
QString OutputTitle(const QString& url, uint32_t optionFlags, int nameSource, const QString& title);

// The merged PDF's name proposed for a list whose first row is `firstSource`: an address's
// host, or an HTML file's folder (the file's own title when it lies at the top), with
// ".pdf". Empty when an address has no host.
QString ProposeMergedFileName(TaskListMode mode, const QString& firstSource);

// Gives a converted task's PDF a new name in its folder. The name is taken as typed (no
// extension added) but must be a plain file name; letter case counts, as it does in the
// file system. 0 renamed, 1 the same name, -1 refused or failed (nothing changed, `why`
// says why).
int RenameTaskOutput(CCorvalaTask& task, const QString& newName, QString* why = nullptr);

// Asks what to do about a PDF that exists already, on the main thread, and answers later:
// nobody waits for the answer. A question withdrawn before it is answered (its run
// stopped) closes and is never answered.
class IFileExistsPrompt {
public:
    // RenameOnce or NewName with a new name (empty when nothing usable was typed), or
    // another answer.
    using CAnswer = std::function<void(EExistingFile answer, const QString& name)>;
    virtual ~IFileExistsPrompt() = default;
    // Puts the question; `answered` runs once, on the main thread, perhaps before Ask has
    // returned. The question's number, for Withdraw.
    virtual int Ask(const QString& folder, const QString& name, const QString& extension,
                    CAnswer answered) = 0;
    virtual void Withdraw(int question) = 0;
};

// The output paths a run has given its pages, and what naming settles with the run as it
// goes. Naming claims a name in the same breath as it finds it free, under the run's lock,
// while other pages of the run are being named on other threads: that is what keeps two
// pages from ever being given one name (a claim made later, once the name had come back to
// the page's thread, would find it taken only after the file had been held for it, and the
// name would have to be chosen again from there). Any thread.
class IOutputClaims {
public:
    virtual ~IOutputClaims() = default;
    // A path claimed by one of the run's pages (or by its merged PDF) is never the output of
    // another. Claim is false when the path is claimed already.
    virtual bool ClaimOutput(const QString& path) = 0;
    virtual bool IsOutputClaimed(const QString& path) const = 0;
    virtual void ReleaseOutput(const QString& path) = 0;
    // A path that goes when the run ends: registered as soon as it is made, so that a page
    // that goes before it hears back leaves nothing behind.
    virtual void AddTemporaryPath(const QString& path) = 0;
    // The user answered the file-exists question "always" (a new name, replace or skip):
    // later tasks of every list act so without asking.
    virtual void OnExistingFilePolicyChosen(EExistingFile policy) = 0;
};

// The user's answer to a file-exists question.
struct CNamingAnswer {
    EExistingFile Answer = EExistingFile::Ask;
    QString Name; // a new name, with RenameOnce or NewName (empty: nothing usable typed)
};

// What naming has settled so far; handed back with a question and in again with its answer.
struct CNamingState {
    bool Begun = false;
    QString Folder;
    QString Name;
    // The title the rules (or the user's answer) gave: a name found taken is numbered from
    // it, never from a number given before ("page (2)", not "page (1) (1)").
    QString Title;
    EExistingFile Policy = EExistingFile::Ask;
    bool Asking = false;
    std::optional<CNamingAnswer> Answer; // to the last question, not yet used
};

// Everything naming a page's PDF reads, as values. The names taken are not among them: they
// change while the page is named, and are asked of the run's claims as naming goes.
struct CNamingInput {
    QString Url;
    uint32_t Flags = 0; // the task's option flags
    int NameSource = 0;
    QString PageTitle; // as the page told it
    QString OutputFolder;
    bool SaveToSourceFolder = false;
    // A book's own folder for its pages, when it keeps them: each takes the next free name.
    QString PagesFolder;
    // Whether the page's PDF goes with the run's temporary files once its book is written.
    bool Temporary = false;
    EExistingFile Policy = EExistingFile::Ask;
    bool CanAsk = false; // somebody can be asked about an existing file
    // An existing PDF is replaced only when its time is before this; -1 any time.
    qint64 ReplaceBeforeNs = -1;
    CNamingState State;
    // Naming ends, stopped, once either is set.
    const CStopFlag* Stop = nullptr;
    const std::atomic<int>* Canceled = nullptr;
};

// A name chosen, or a question to put about State's Folder and Name.
struct CNamed {
    QString Path; // empty: ask
    // Holds the path (an empty new file, or the user's file it replaces) until the print.
    std::shared_ptr<CFilePlaceholder> Placeholder;
    CNamingState State;
    bool IsQuestion() const { return Path.isEmpty(); }
};

// Why a page has no name: the page's end, and the task's error for it (0: none).
struct CNamingEnd {
    COutcome Outcome;
    int Error = 0;
};

// The naming rules, as far as they go without the user: the page's PDF in its folder named
// after its title, address or file, an existing file settled by the policy or a question.
// Blocks on the file system.
CResult<CNamed, CNamingEnd> ChooseOutput(const CNamingInput& input, IOutputClaims& claims);

// Takes again a path a page had in an earlier run, while nobody else has taken it since:
// the placeholder that holds it, claimed (and registered as temporary when `temporary`).
// Blocks on the file system.
CResult<std::shared_ptr<CFilePlaceholder>> KeepStoredPath(const QString& path, bool temporary,
                                                          IOutputClaims& claims);
