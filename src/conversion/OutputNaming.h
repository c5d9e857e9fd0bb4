#pragma once

#include "record/TaskRecord.h"

#include <QString>

#include <cstdint>
#include <functional>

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
