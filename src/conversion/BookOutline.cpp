#include "BookOutline.h"

#include <QStringList>
#include <QUrl>

namespace {

bool IsIndexName(const QString& name) {
    return name.compare(QStringLiteral("index.html"), Qt::CaseInsensitive) == 0 ||
           name.compare(QStringLiteral("index.htm"), Qt::CaseInsensitive) == 0;
}

// The folder entry called `key` among `nodes`, made at the end when there is none.
COutlineNode& FolderIn(std::vector<COutlineNode>& nodes, const QString& key) {
    for (COutlineNode& node : nodes) {
        if (node.Key == key)
            return node;
    }
    COutlineNode folder;
    folder.Key = key;
    folder.Title = key;
    nodes.push_back(std::move(folder));
    return nodes.back();
}

} // namespace

std::vector<COutlineNode> NestBySite(std::vector<CSitePage> pages) {
    std::vector<COutlineNode> top;
    for (CSitePage& page : pages) {
        const QUrl url(page.Address);
        if (url.host().isEmpty()) {
            top.push_back(std::move(page.Node));
            continue;
        }
        QString host = url.host().toLower();
        if (url.port() >= 0)
            host += u':' + QString::number(url.port());
        QStringList folders = url.path().split(u'/', Qt::SkipEmptyParts);
        // "dir/" and "dir/index.html" are the folder's own page; "dir/a.html" is a page in it.
        const bool folderPage = url.path().isEmpty() || url.path().endsWith(u'/') ||
                                (!folders.isEmpty() && IsIndexName(folders.last()));
        if (!folders.isEmpty() && (!folderPage || IsIndexName(folders.last())))
            folders.removeLast();
        COutlineNode* folder = &FolderIn(top, host);
        folder->Open = true;
        for (const QString& name : folders)
            folder = &FolderIn(folder->Children, name);
        if (folderPage && folder->Page < 0) {
            // The page's own entries (its headings) first, then the folder's pages.
            COutlineNode& own = page.Node;
            folder->Title = own.Title;
            folder->Page = own.Page;
            folder->Top = own.Top;
            folder->Children.insert(folder->Children.begin(),
                                    std::make_move_iterator(own.Children.begin()),
                                    std::make_move_iterator(own.Children.end()));
            continue;
        }
        folder->Children.push_back(std::move(page.Node));
    }
    FillFolderPages(top);
    return top;
}

void FillFolderPages(std::vector<COutlineNode>& nodes) {
    for (COutlineNode& node : nodes) {
        FillFolderPages(node.Children);
        if (node.Page >= 0)
            continue;
        for (const COutlineNode& child : node.Children) {
            if (child.Page >= 0) {
                node.Page = child.Page;
                node.Top = NAN;
                break;
            }
        }
    }
}
