#pragma once

#include "record/TaskRecord.h"

#include <QString>
#include <QStringList>

#include <climits>

class IFileExistsPrompt;
class QThreadPool;

// What a converter reports to, and asks of, the run of its task's list. The converter calls
// it from its own thread (the browser's), and from the work it hands to WorkPool: those
// calls are marked "any thread".
class IConversionContext {
public:
    virtual ~IConversionContext() = default;
    // None: an existing file is handled by the policy alone (asking = new name).
    virtual IFileExistsPrompt* FileExistsPrompt() const = 0;
    // Where a converter's blocking work runs (the file system, the PDF tools, the
    // thumbnail); whatever runs there ends before the context goes.
    virtual QThreadPool* WorkPool();
    // What the conversion has made of `task` so far, for the task's owner to write into it
    // (the last report handed over is the task as the conversion left it).
    virtual void OnTaskReport(CCorvalaTask* task, const CPageReport& report) = 0;
    // ---- any thread ----
    virtual void AddTemporaryPath(const QString& path) = 0;
    // Inserts the links as new site tasks after `task`, as far as the list has room; returns
    // how many were handed on.
    virtual int AddFoundURLs(CCorvalaTask* task, const QStringList& links) = 0;
    // Whether the list has (or its crawl has converted) an address's page already.
    virtual bool IsKnownDocument(const QString&) const { return false; }
    // The output paths of a run: a path claimed by one of its tasks (or by its merged PDF)
    // is never the output of another. Claim is false when the path is claimed already.
    virtual bool ClaimOutput(const QString& path) = 0;
    virtual bool IsOutputClaimed(const QString& path) const = 0;
    virtual void ReleaseOutput(const QString& path) = 0;
    // The user answered the file-exists question "always" (a new name, replace or skip):
    // later tasks of every list act so without asking.
    virtual void OnExistingFilePolicyChosen(EExistingFile policy) = 0;
};
