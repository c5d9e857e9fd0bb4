#include "BookOutline.h"

#include <QStringList>
#include <QUrl>

#include <memory>

namespace {

bool IsIndexName(const QString& name) {
    return name.compare(QStringLiteral("index.html"), Qt::CaseInsensitive) == 0 ||
           name.compare(QStringLiteral("index.htm"), Qt::CaseInsensitive) == 0;
}

// Where an address sits in its site's tree: its host (with its port), its folders, and
// whether it is its folder's own page ("dir/", "dir/index.html"; "dir/a.html" is a page in
// it). No host: it is in no site.
struct CSitePlace {
    QString Host;
    QStringList Folders;
    bool FolderPage = false;
};

CSitePlace PlaceOf(const QUrl& url) {
    CSitePlace place;
    if (url.host().isEmpty())
        return place;
    place.Host = url.host().toLower();
    if (url.port() >= 0)
        place.Host += u':' + QString::number(url.port());
    place.Folders = url.path().split(u'/', Qt::SkipEmptyParts);
    place.FolderPage = url.path().isEmpty() || url.path().endsWith(u'/') ||
                       (!place.Folders.isEmpty() && IsIndexName(place.Folders.last()));
    if (!place.Folders.isEmpty() && (!place.FolderPage || IsIndexName(place.Folders.last())))
        place.Folders.removeLast();
    return place;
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
        const CSitePlace place = PlaceOf(QUrl(page.Address));
        if (place.Host.isEmpty()) {
            top.push_back(std::move(page.Node));
            continue;
        }
        COutlineNode* folder = &FolderIn(top, place.Host);
        folder->Open = true;
        // A site without a page of its own at its root is named after its first page (its
        // start page), not after "host:port".
        if (folder->Children.empty() && folder->Page < 0 && folder->Title == folder->Key)
            folder->Title = page.Node.Title;
        for (const QString& name : place.Folders)
            folder = &FolderIn(folder->Children, name);
        if (place.FolderPage && folder->Page < 0) {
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

namespace {

// A folder of the walk: its index page, and what it holds in the order first met.
struct CFolder {
    QString Name;
    long long Index = -1;                                              // its index page
    std::vector<std::pair<long long, std::unique_ptr<CFolder>>> Items; // a page, or a folder

    CFolder& Sub(const QString& name) {
        for (auto& [page, folder] : Items) {
            if (folder && folder->Name == name)
                return *folder;
        }
        Items.emplace_back(-1, std::make_unique<CFolder>());
        Items.back().second->Name = name;
        return *Items.back().second;
    }
    void Walk(std::vector<size_t>& order) const {
        if (Index >= 0)
            order.push_back(static_cast<size_t>(Index));
        for (const auto& [page, folder] : Items) {
            if (folder)
                folder->Walk(order);
            else
                order.push_back(static_cast<size_t>(page));
        }
    }
};

} // namespace

std::vector<size_t> SiteOrder(const std::vector<QString>& addresses) {
    std::vector<size_t> order;
    CFolder root;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // The same tree as the outline's (NestBySite).
        const CSitePlace place = PlaceOf(QUrl(addresses[i]));
        if (place.Host.isEmpty()) {
            order.push_back(i);
            continue;
        }
        CFolder* folder = &root.Sub(place.Host);
        for (const QString& name : place.Folders)
            folder = &folder->Sub(name);
        if (place.FolderPage && folder->Index < 0)
            folder->Index = static_cast<long long>(i);
        else
            folder->Items.emplace_back(static_cast<long long>(i), nullptr);
    }
    root.Walk(order);
    return order;
}
