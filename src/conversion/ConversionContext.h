#pragma once

#include "tasks/CorvalaTask.h"

#include <QString>
#include <QStringList>

class IFileExistsPrompt;

// Time limits and pacing of a conversion.
struct CConversionLimits {
    int PageLoadTimeoutMs = 60000; // a page still loading then is printed as far as it came
    int PrintTimeoutMs = 180000;
    int SettleMs = 512; // pause after the load for scripts and the title
};

// What a converter needs of the list its task belongs to. Called from converter threads.
class IConversionContext {
public:
    virtual ~IConversionContext() = default;
    virtual CCorvalaCommonOptions CommonOptions() const = 0;
    virtual CConversionLimits Limits() const = 0;
    // None: an existing file is handled by the "Overwrite" policy alone (asking = new name).
    virtual IFileExistsPrompt* FileExistsPrompt() const = 0;
    virtual void OnTaskChanged(CCorvalaTask* task) = 0;
    virtual void AddTemporaryPath(const QString& path) = 0;
    // Inserts the links as new site tasks after `task`; returns how many were handed on.
    virtual int AddFoundURLs(CCorvalaTask* task, const QStringList& links) = 0;
    // The output paths of a run: a path claimed by one of its tasks (or by its merged PDF)
    // is never the output of another. Claim is false when the path is claimed already.
    virtual bool ClaimOutput(const QString& path) = 0;
    virtual bool IsOutputClaimed(const QString& path) const = 0;
    virtual void ReleaseOutput(const QString& path) = 0;
    // Whether a completed task gets a thumbnail: only a list that someone sees needs one.
    virtual bool WantsThumbnails() const { return true; }
};
