#include "OutputNaming.h"

#include "net/UrlUtil.h"
#include "record/TaskRecord.h"
#include "util/PathUtil.h"

#include "util/FileOps.h"
#include "util/StopFlag.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// A name made from a page: one a file can have, and neither hidden in file managers (a
// leading dot) nor read as an option by shell tools (a leading dash); so never "." or
// "..", which name folders.
void MakePageFileName(QString& name) {
    MakeValidFileName(name);
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
        name = QStringLiteral("_");
    else if (name.startsWith(u'.') || name.startsWith(u'-'))
        name[0] = u'_';
}
} // namespace

QString SiteSubFolder(const QString& url) {
    int scheme, port;
    QString host, path;
    if (CrackUrl(url, scheme, host, path, port) != 0)
        return QString();
    const qsizetype query = path.indexOf(u'?');
    if (query >= 0)
        path.truncate(query);
    // Every level, the host included, stays one folder inside the output folder: an
    // address cannot name "..", an absolute path or characters a name cannot hold.
    auto safe = [](QString part) {
        MakePageFileName(part);
        return part.isEmpty() ? QStringLiteral("_") : part;
    };
    // Two sites of one host on different ports are two folders; the scheme's own port
    // (80, 443) keeps the host alone, so http and https of a site share one.
    if (port != (scheme == kSchemeHttps ? 443 : 80))
        host += QStringLiteral("_%1").arg(port);
    host = safe(host);
    const qsizetype lastSlash = path.lastIndexOf(u'/');
    if (lastSlash <= 0)
        return host;
    QString levels = path.left(lastSlash);
    if (!levels.startsWith(u'/'))
        levels.prepend(u'/');
    QStringList parts;
    for (const QString& part : levels.split(u'/', Qt::SkipEmptyParts))
        parts << safe(part);
    return parts.isEmpty() ? host : host + u'/' + parts.join(u'/');
}

namespace {
bool IsFrontPage(const QString& url) {
    int scheme, port;
    QString host, path;
    return CrackUrl(StripUrlQuery(url), scheme, host, path, port) == 0 &&
           (path.isEmpty() || path == QStringLiteral("/"));
}
} // namespace

QString OutputTitle(const QString& url, uint32_t optionFlags, int nameSource,
                    const QString& title) {
    QString name;
    if (nameSource == 1 && !title.isEmpty()) {
        name = title;
    } else if (optionFlags & kOptionLocalFile) {
        name = GetFileTitleFromPath(ReadableLocalPath(url));
    } else if (IsFrontPage(url)) {
        // The site's own front page: named after its host (not after a port number).
        name = GetUrlHost(url);
    } else {
        name = GetUrlFileName(url);
        // A page's own extension gives way to ".pdf"; so does a PDF's, which is its own
        // output.
        const QString ext = FindExtension(name).toLower();
        if (ext == QStringLiteral(".html") || ext == QStringLiteral(".htm") ||
            ext == QStringLiteral(".shtml") || ext == QStringLiteral(".pdf"))
            name = name.left(name.size() - ext.size());
    }
    MakeValidFileName(name);
    TruncateText(name, 64);
    MakePageFileName(name);
    return name;
}

QString ProposeMergedFileName(TaskListMode mode, const QString& firstSource) {
    QString name;
    if (mode == TaskListMode::HTML2PDF) {
        const QString path = ReadableLocalPath(firstSource);
        const QString folder = GetParentFolder(path);
        name = folder.isEmpty() || folder == QStringLiteral("/") ? GetFileTitleFromPath(path)
                                                                 : GetFileNameFromPath(folder);
    } else {
        name = GetUrlHost(firstSource);
        if (name.isEmpty())
            return QString();
    }
    MakePageFileName(name);
    return name + QStringLiteral(".pdf");
}

int RenameTaskOutput(CCorvalaTask& task, const QString& newName, QString* why) {
    const QString oldPath = task.Destination().FilePath();
    const QString oldName = task.Destination().FileName();
    auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        return -1;
    };
    if (!task.IsCompleted() || oldPath.isEmpty())
        return refuse(QString());
    if (newName == oldName)
        return 1;
    // A separator would move the file elsewhere; "." and ".." are not files.
    if (!IsPlainFileName(newName))
        return refuse(
            QStringLiteral("\"%1\" is not a file name: type a name without \"/\".").arg(newName));
    const QString newPath = GetParentFolder(oldPath) + u'/' + newName;
    // Never over another file of that name. A file system that ignores letter case finds
    // the file itself under the new name: only its case changes then.
    const QFileInfo target(newPath);
    const bool sameFile = newName.compare(oldName, Qt::CaseInsensitive) == 0 && target.exists() &&
                          target.canonicalFilePath() == QFileInfo(oldPath).canonicalFilePath();
    const bool renamed = sameFile ? std::rename(QFile::encodeName(oldPath).constData(),
                                                QFile::encodeName(newPath).constData()) == 0
                                  : RenameNoReplace(oldPath, newPath);
    if (!renamed) {
        return refuse(
            errno == EEXIST
                ? QStringLiteral("\"%1\" exists already: the PDF keeps its name.").arg(newName)
                : QStringLiteral("The PDF could not be renamed to \"%1\": %2.")
                      .arg(newName, GetSystemErrorText()));
    }
    task.Destination().SetFilePath(newPath);
    task.Destination().SetFileName(newName);
    return 0;
}

CResult<std::shared_ptr<CFilePlaceholder>> KeepStoredPath(const QString& path, bool temporary,
                                                          IOutputClaims& claims) {
    // A path kept from an earlier run is printed to again only while nobody else has
    // taken it since; otherwise the naming rules choose anew.
    auto placeholder = std::make_shared<CFilePlaceholder>();
    if (claims.IsOutputClaimed(path))
        return CResult<std::shared_ptr<CFilePlaceholder>>::Reason(QStringLiteral("claimed"));
    if (CreateFolderPath(GetParentFolder(path)) < 0 || !placeholder->Create(path))
        return CResult<std::shared_ptr<CFilePlaceholder>>::Reason(QStringLiteral("taken"));
    if (!claims.ClaimOutput(path)) {
        placeholder->Remove();
        return CResult<std::shared_ptr<CFilePlaceholder>>::Reason(QStringLiteral("claimed"));
    }
    if (temporary)
        claims.AddTemporaryPath(path);
    return CResult<std::shared_ptr<CFilePlaceholder>>::Value(std::move(placeholder));
}

CResult<CNamed, CNamingEnd> ChooseOutput(const CNamingInput& input, IOutputClaims& claims) {
    using CNaming = CResult<CNamed, CNamingEnd>;
    const QString ext = QStringLiteral("pdf");
    // The pages of a book that keeps them wait in its hidden folder.
    const bool keptPage = !input.PagesFolder.isEmpty();
    CNamingState naming = input.State;
    if (!naming.Begun) {
        naming.Begun = true;
        const uint32_t flags = input.Flags;
        const QString& url = input.Url;
        QString folder;
        if ((flags & kOptionLocalFile) && input.SaveToSourceFolder)
            folder = LocalFileFolder(url); // none for a folder no QString names: the output's
        // Where the files are the book's own pages, none is the user's to ask about,
        // replace or skip over: a page takes the next free name.
        const bool amongPages = folder.isEmpty() && keptPage;
        if (folder.isEmpty())
            folder = keptPage ? input.PagesFolder : input.OutputFolder;
        if ((flags & kOptionSiteTask) && !(flags & kOptionLocalFile)) {
            const QString sub = SiteSubFolder(url);
            if (!sub.isEmpty()) {
                folder += u'/' + sub;
                if (input.Temporary)
                    claims.AddTemporaryPath(folder);
            }
        }
        naming.Folder = folder;
        naming.Name = OutputTitle(url, flags, input.NameSource, input.PageTitle);
        if (naming.Name.isEmpty())
            naming.Name = QStringLiteral("page");
        naming.Title = naming.Name;
        naming.Policy = amongPages ? EExistingFile::NewName : input.Policy;
        naming.Asking = naming.Policy == EExistingFile::Ask && input.CanAsk;
        if (naming.Policy == EExistingFile::Ask && !input.CanAsk)
            naming.Policy = EExistingFile::NewName;
    }
    const QString& folder = naming.Folder;
    QString& name = naming.Name;
    EExistingFile& policy = naming.Policy;
    auto pathOf = [&] { return folder + u'/' + name + u'.' + ext; };
    auto claimed = [&](const QString& path) { return claims.IsOutputClaimed(path); };
    auto stopped = [&] {
        return (input.Stop && input.Stop->IsSet()) || (input.Canceled && input.Canceled->load());
    };
    // A name is free for this page when no page of the run has it and no file is there,
    // or, when files are replaced, the file there may be (see HoldExisting): a run done
    // again replaces its earlier PDFs, "index (1).pdf" too, instead of adding new ones.
    auto replacing = [&] {
        return policy == EExistingFile::Replace || policy == EExistingFile::OverwriteOnce;
    };
    auto taken = [&](const QString& path) {
        if (claimed(path))
            return true;
        if (!PathExists(path))
            return false;
        if (!replacing())
            return true;
        CFilePlaceholder probe;
        return !probe.HoldExisting(path, input.ReplaceBeforeNs);
    };
    auto placeholder = std::make_shared<CFilePlaceholder>();
    for (;;) {
        if (stopped())
            return CNaming::Reason({COutcome::Stopped(), 0});
        // A name another page of this run holds (or its merged PDF) is not a file of the
        // user's to ask about, replace or skip: this page takes the next free name.
        if (claimed(pathOf()))
            name = GetUniqueFileTitle(folder, naming.Title, ext, taken);
        bool replace = false;
        if (PathExists(pathOf())) {
            if (naming.Asking) {
                if (!naming.Answer)
                    return CNaming::Value({QString(), nullptr, naming});
                const CNamingAnswer answer = *naming.Answer;
                naming.Answer.reset();
                if (answer.Answer == EExistingFile::RenameOnce ||
                    answer.Answer == EExistingFile::NewName) {
                    // An empty name asks again.
                    if (!answer.Name.isEmpty())
                        name = naming.Title = answer.Name;
                    policy = answer.Answer;
                    continue; // the new name is tested (and asked about) in turn
                }
                if (answer.Answer != EExistingFile::OverwriteOnce &&
                    answer.Answer != EExistingFile::SkipOnce &&
                    answer.Answer != EExistingFile::Replace && answer.Answer != EExistingFile::Skip)
                    continue;
                policy = answer.Answer;
                naming.Asking = false;
                if (policy == EExistingFile::Replace || policy == EExistingFile::Skip)
                    claims.OnExistingFilePolicyChosen(policy);
            } else if (policy == EExistingFile::NewName) {
                name = GetUniqueFileTitle(folder, naming.Title, ext, taken);
                continue;
            }
            if (policy == EExistingFile::SkipOnce || policy == EExistingFile::Skip)
                return CNaming::Reason(
                    {COutcome::Skipped(pathOf() + QStringLiteral(" exists; skipped")),
                     kErrorSkipped});
            replace = policy == EExistingFile::OverwriteOnce || policy == EExistingFile::Replace;
        }
        if (CreateFolderPath(folder) < 0)
            return CNaming::Reason(
                {COutcome::Failed(QStringLiteral("cannot create the folder ") + folder),
                 kErrorDestination});
        const QString path = pathOf();
        if (replace) {
            // The user's file stays until the finished print is renamed over it. Only a file
            // that was there when the run began, and that no other run holds for a page of
            // its own, is replaced: one another process wrote since keeps its page (shards
            // that share a folder), and this page takes the next free name.
            if (!placeholder->HoldExisting(path, input.ReplaceBeforeNs)) {
                if (PathExists(path))
                    name = GetUniqueFileTitle(folder, naming.Title, ext, taken);
                continue;
            }
            if (!claims.ClaimOutput(path)) {
                placeholder->Release();
                continue;
            }
        } else {
            // An empty placeholder holds the name until the print replaces it, so that no
            // other page (of this process or another) can be given it meanwhile.
            if (!placeholder->Create(path)) {
                if (placeholder->LastError() == EEXIST)
                    continue;
                return CNaming::Reason(
                    {COutcome::Failed(
                         QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                         QString::fromLocal8Bit(std::strerror(placeholder->LastError()))),
                     kErrorDestination});
            }
            if (!claims.ClaimOutput(path)) {
                placeholder->Remove();
                continue;
            }
        }
        if (policy == EExistingFile::NewName && naming.Asking)
            claims.OnExistingFilePolicyChosen(policy);
        break;
    }
    if (input.Temporary)
        claims.AddTemporaryPath(pathOf());
    return CNaming::Value({pathOf(), std::move(placeholder), naming});
}
