#pragma once

#include "OutputNaming.h"
#include "record/TaskRecord.h"

#include <QString>
#include <QStringList>

#include <climits>

class QThreadPool;

// What a converter reports to, and asks of, the run of its task's list. The converter calls
// it from its own thread (the browser's), and from the work it hands to WorkPool: those
// calls are marked "any thread", as are the output claims (IOutputClaims) that naming uses.
class IConversionContext : public IOutputClaims {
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
    // Inserts the links as new site tasks after `task`, as far as the list has room; returns
    // how many were handed on.
    virtual int AddFoundURLs(CCorvalaTask* task, const QStringList& links) = 0;
    // Whether the list has (or its crawl has converted) an address's page already.
    virtual bool IsKnownDocument(const QString&) const { return false; }
};
