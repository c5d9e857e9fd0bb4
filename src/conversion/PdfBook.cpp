#include "PdfBook.h"

#include "BookOutline.h"
#include "app/AppFolders.h"
#include "net/UrlUtil.h"
#include "util/PathUtil.h"

#include <qpdf/ClosedFileInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QHash>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

using Handle = QPDFObjectHandle;

// A place in the merged file.
struct CPlace {
    int Page = -1;
    double Top = NAN;
};

// What the merge keeps of a part once the part's own file is let go.
struct CPartPlaces {
    int FirstPage = 0;
    QHash<QString, CPlace> Named; // its named destinations (the targets of "#name" links)
};

// A link of a merged page to an address, which may be another merged page.
struct CAddressLink {
    Handle Annotation;
    QString Uri;
};

std::string Std(const QString& text) {
    return text.toStdString();
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// One part open for reading, its pages already in the merged file.
class CPartReader {
public:
    CPartReader(const QString& path, QPDF& out) : m_out(out) {
        m_source = std::make_shared<ClosedFileInputSource>(QFile::encodeName(path).constData());
        // Open while the part is read; closed afterwards, so that a thousand parts never
        // hold a thousand files open (the merged file still reads their pages from them).
        m_source->stayOpen(true);
        m_in.setSuppressWarnings(true);
        m_in.setAttemptRecovery(false);
        m_in.processInputSource(m_source);
    }
    ~CPartReader() { m_source->stayOpen(false); }

    // Adds the part's pages at the end of the merged file; returns the first one's index.
    int CopyPages() {
        QPDFPageDocumentHelper pages(m_out);
        const int first = static_cast<int>(m_out.getAllPages().size());
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(m_in).getAllPages()) {
            m_pageIndex.emplace(page.getObjectHandle().getObjGen(),
                                static_cast<int>(m_sourcePages.size()));
            m_sourcePages.push_back(page.getObjectHandle());
            pages.addPage(page, false);
        }
        m_first = first;
        return first;
    }
    int PageCount() const { return static_cast<int>(m_sourcePages.size()); }

    QString Title() {
        Handle info = m_in.getTrailer().getKey("/Info");
        if (info.isDictionary() && info.getKey("/Title").isString())
            return Text(info.getKey("/Title").getUTF8Value()).trimmed();
        return QString();
    }

    // Where a destination of this part (explicit, named, or an action's) lands in the
    // merged file.
    bool PlaceOf(Handle dest, CPlace& place) {
        if (dest.isName() || dest.isString())
            dest = QPDFOutlineDocumentHelper(m_in).resolveNamedDest(dest);
        if (dest.isDictionary())
            dest = dest.getKey("/D");
        if (!dest.isArray() || dest.getArrayNItems() < 1)
            return false;
        const auto at = m_pageIndex.find(dest.getArrayItem(0).getObjGen());
        if (at == m_pageIndex.end())
            return false;
        place.Page = m_first + at->second;
        place.Top = NAN;
        Handle fit = dest.getArrayItem(1);
        const int topAt = fit.isNameAndEquals("/XYZ")                                     ? 3
                          : fit.isNameAndEquals("/FitH") || fit.isNameAndEquals("/FitBH") ? 2
                                                                                          : -1;
        if (topAt > 0 && dest.getArrayItem(topAt).isNumber())
            place.Top = dest.getArrayItem(topAt).getNumericValue();
        return true;
    }

    // Every named destination of the part, by name.
    QHash<QString, CPlace> NamedPlaces() {
        QHash<QString, CPlace> named;
        Handle root = m_in.getRoot();
        CPlace place;
        if (Handle dests = root.getKey("/Dests"); dests.isDictionary()) {
            for (const std::string& key : dests.getKeys()) {
                if (PlaceOf(dests.getKey(key), place))
                    named.insert(Text(key.substr(1)), place);
            }
        }
        if (Handle names = root.getKey("/Names").getKey("/Dests"); names.isDictionary()) {
            QPDFNameTreeObjectHelper tree(names, m_in, false);
            for (auto& entry : tree) {
                if (PlaceOf(entry.second, place))
                    named.insert(Text(entry.first), place);
            }
        }
        return named;
    }

    // The part's own outline (a tagged page's headings), its places in the merged file.
    std::vector<COutlineNode> Outline() {
        QPDFOutlineDocumentHelper outlines(m_in);
        return OutlineOf(outlines.getTopLevelOutlines(), 0);
    }

    // Links that jump inside the part jump to the same place of the merged file; links to
    // addresses are collected for the end, when every part's place is known.
    void MapLinks(std::vector<CAddressLink>& addressLinks) {
        const std::vector<Handle>& merged = m_out.getAllPages();
        for (size_t i = 0; i < m_sourcePages.size(); ++i) {
            Handle sourceAnnots = m_sourcePages[i].getKey("/Annots");
            Handle mergedPage = merged[m_first + i];
            Handle mergedAnnots = mergedPage.getKey("/Annots");
            if (!sourceAnnots.isArray() || !mergedAnnots.isArray() ||
                sourceAnnots.getArrayNItems() != mergedAnnots.getArrayNItems())
                continue;
            for (int k = 0; k < sourceAnnots.getArrayNItems(); ++k) {
                Handle source = sourceAnnots.getArrayItem(k);
                Handle annotation = mergedAnnots.getArrayItem(k);
                if (!source.isDictionary() || !source.getKey("/Subtype").isNameAndEquals("/Link"))
                    continue;
                Handle action = source.getKey("/A");
                Handle dest = source.getKey("/Dest");
                if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
                    dest = action.getKey("/D");
                CPlace place;
                if (!dest.isNull()) {
                    // A named destination of the part is not one of the merged file's.
                    if (PlaceOf(dest, place))
                        SetJump(annotation, place, merged);
                } else if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/URI") &&
                           action.getKey("/URI").isString()) {
                    addressLinks.push_back(
                        {annotation, Text(action.getKey("/URI").getStringValue())});
                }
            }
        }
    }

    static Handle MakeDest(const CPlace& place, const std::vector<Handle>& pages) {
        Handle dest = Handle::newArray();
        dest.appendItem(pages[place.Page]);
        dest.appendItem(Handle::newName("/XYZ"));
        dest.appendItem(Handle::newNull());
        dest.appendItem(std::isnan(place.Top) ? Handle::newNull() : Handle::newReal(place.Top, 2));
        dest.appendItem(Handle::newNull());
        return dest;
    }

    static void SetJump(Handle annotation, const CPlace& place, const std::vector<Handle>& pages) {
        annotation.removeKey("/A");
        annotation.replaceKey("/Dest", MakeDest(place, pages));
    }

private:
    std::vector<COutlineNode> OutlineOf(std::vector<QPDFOutlineObjectHelper> items, int depth) {
        std::vector<COutlineNode> nodes;
        if (depth > 32) // a loop or a depth no reader shows
            return nodes;
        for (QPDFOutlineObjectHelper& item : items) {
            COutlineNode node;
            node.Title = Text(item.getTitle());
            CPlace place;
            if (PlaceOf(item.getDest(), place)) {
                node.Page = place.Page;
                node.Top = place.Top;
            }
            node.Children = OutlineOf(item.getKids(), depth + 1);
            nodes.push_back(std::move(node));
        }
        return nodes;
    }

    QPDF& m_out;
    QPDF m_in;
    std::shared_ptr<ClosedFileInputSource> m_source;
    std::vector<Handle> m_sourcePages;
    std::map<QPDFObjGen, int> m_pageIndex;
    int m_first = 0;
};

// How many entries show under an entry when it is open.
int VisibleUnder(const COutlineNode& node) {
    int count = 0;
    for (const COutlineNode& child : node.Children)
        count += 1 + (child.Open ? VisibleUnder(child) : 0);
    return count;
}

// Adds `nodes` as the entries under `parent` (an outline item or the outline itself).
void AddOutlineItems(QPDF& pdf, Handle parent, const std::vector<COutlineNode>& nodes,
                     const std::vector<Handle>& pages) {
    Handle previous;
    for (const COutlineNode& node : nodes) {
        Handle item = pdf.makeIndirectObject(Handle::newDictionary());
        item.replaceKey("/Title", Handle::newUnicodeString(Std(node.Title)));
        item.replaceKey("/Parent", parent);
        if (node.Page >= 0 && node.Page < static_cast<int>(pages.size()))
            item.replaceKey("/Dest", CPartReader::MakeDest({node.Page, node.Top}, pages));
        if (previous.isInitialized()) {
            item.replaceKey("/Prev", previous);
            previous.replaceKey("/Next", item);
        } else {
            parent.replaceKey("/First", item);
        }
        parent.replaceKey("/Last", item);
        if (!node.Children.empty()) {
            AddOutlineItems(pdf, item, node.Children, pages);
            const int under = VisibleUnder(node);
            item.replaceKey("/Count", Handle::newInteger(node.Open ? under : -under));
        }
        previous = item;
    }
}

void WriteOutline(QPDF& pdf, const std::vector<COutlineNode>& nodes) {
    if (nodes.empty())
        return;
    const std::vector<Handle>& pages = pdf.getAllPages();
    Handle outlines = pdf.makeIndirectObject(Handle::newDictionary());
    outlines.replaceKey("/Type", Handle::newName("/Outlines"));
    AddOutlineItems(pdf, outlines, nodes, pages);
    COutlineNode top;
    top.Children = nodes;
    outlines.replaceKey("/Count", Handle::newInteger(VisibleUnder(top)));
    Handle root = pdf.getRoot();
    root.replaceKey("/Outlines", outlines);
    root.replaceKey("/PageMode", Handle::newName("/UseOutlines"));
}

// A link's fragment, as the part's named destinations may spell it.
QStringList FragmentNames(const QString& uri) {
    const qsizetype hash = uri.indexOf(u'#');
    if (hash < 0 || hash + 1 >= uri.size())
        return {};
    const QString fragment = uri.mid(hash + 1);
    const QString decoded = QUrl::fromPercentEncoding(fragment.toUtf8());
    return decoded == fragment ? QStringList{fragment} : QStringList{fragment, decoded};
}

void WriteInfo(QPDF& pdf, const QString& title) {
    Handle info = pdf.makeIndirectObject(Handle::newDictionary());
    if (!title.isEmpty())
        info.replaceKey("/Title", Handle::newUnicodeString(Std(title)));
    info.replaceKey("/Producer", Handle::newUnicodeString(Std(BookProducer())));
    pdf.getTrailer().replaceKey("/Info", info);
    Handle preferences = Handle::newDictionary();
    preferences.replaceKey("/DisplayDocTitle", Handle::newBool(true));
    pdf.getRoot().replaceKey("/ViewerPreferences", preferences);
}

// The merged file's bytes on their way to its descriptor, with a failed write kept to be
// told at the end (a buffered stdio stream would drop a failure that comes at its last
// flush). The writer finishes its pipelines in destructors too, so nothing here throws:
// after a failure the rest of the bytes are let go.
class CFdPipeline : public Pipeline {
public:
    explicit CFdPipeline(int fd) : Pipeline("merged file", nullptr), m_fd(fd) {
        m_buffer.reserve(kSize);
    }
    void write(unsigned char const* data, size_t length) override {
        if (m_buffer.size() + length > kSize)
            Flush();
        if (length >= kSize)
            WriteAll(data, length);
        else
            m_buffer.insert(m_buffer.end(), data, data + length);
    }
    void finish() override { Flush(); }
    // The reason of the first failed write; "" when every byte was written.
    QString Error() const { return m_error; }

private:
    static constexpr size_t kSize = 1 << 16;
    void Flush() {
        WriteAll(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    void WriteAll(unsigned char const* data, size_t length) {
        while (length > 0 && m_error.isEmpty()) {
            const ssize_t n = ::write(m_fd, data, length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                : QStringLiteral("nothing was written");
                return;
            }
            data += n;
            length -= static_cast<size_t>(n);
        }
    }
    int m_fd;
    QString m_error;
    std::vector<unsigned char> m_buffer;
};

// Writes the file and makes sure it reached the disk.
bool WriteToDisk(QPDF& pdf, const QString& path, QString& error) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    QString why;
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        try {
            CFdPipeline out(fd);
            QPDFWriter writer(pdf);
            writer.setOutputPipeline(&out);
            // The pages' streams as they were printed: none is decoded or compressed again.
            writer.setCompressStreams(false);
            writer.setDecodeLevel(qpdf_dl_none);
            writer.write();
            why = out.Error();
            // A file system that cannot sync a file (a device) has nothing more to flush.
            if (why.isEmpty() && ::fsync(fd) != 0 && errno != EINVAL)
                why = QString::fromLocal8Bit(std::strerror(errno));
        } catch (const std::exception& e) {
            why = Text(e.what());
        }
        if (::close(fd) != 0 && why.isEmpty())
            why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (why.isEmpty())
        return true;
    error = QStringLiteral("cannot write %1: %2").arg(path, why);
    return false;
}

// The number of pages of the written file, as a reader that repairs nothing sees it.
int PagesOnDisk(const QString& path, QString& error) {
    try {
        QPDF check;
        check.setSuppressWarnings(true);
        check.setAttemptRecovery(false);
        check.processFile(QFile::encodeName(path).constData());
        return static_cast<int>(check.getAllPages().size());
    } catch (const std::exception& e) {
        error = Text(e.what());
        return -1;
    }
}

} // namespace

QString BookProducer() {
    return QStringLiteral("Corvala %1").arg(QString::fromLatin1(kProgramVersion));
}

CBookResult WriteBook(const std::vector<CBookPart>& parts, const CBookSettings& settings,
                      const QString& path) {
    CBookResult result;
    QPDF book;
    book.emptyPDF();
    book.setSuppressWarnings(true);
    std::vector<CPartPlaces> places(parts.size());
    QHash<QString, int> partOfAddress;
    std::vector<CSitePage> entries;
    std::vector<CAddressLink> addressLinks;
    QString firstTitle; // the first page's, for a book that is not given a title
    for (size_t i = 0; i < parts.size(); ++i) {
        const CBookPart& part = parts[i];
        try {
            CPartReader reader(part.Path, book);
            const int first = reader.CopyPages();
            places[i].FirstPage = first;
            reader.MapLinks(addressLinks);
            std::vector<COutlineNode> outline = reader.Outline();
            if (part.IsBook) {
                for (COutlineNode& node : outline)
                    entries.push_back({QString(), std::move(node)});
                continue;
            }
            places[i].Named = reader.NamedPlaces();
            partOfAddress.insert(UrlDocumentKey(part.Address), static_cast<int>(i));
            COutlineNode entry;
            entry.Title = part.Title;
            if (entry.Title.isEmpty())
                entry.Title = reader.Title();
            if (entry.Title.isEmpty())
                entry.Title = GetFileTitleFromPath(part.Path);
            entry.Page = reader.PageCount() > 0 ? first : -1;
            if (firstTitle.isEmpty())
                firstTitle = entry.Title;
            entry.Children = std::move(outline);
            entries.push_back({part.Address, std::move(entry)});
        } catch (const std::exception& e) {
            result.Error = QStringLiteral("cannot read %1: %2").arg(part.Path, Text(e.what()));
            return result;
        }
    }
    const int pages = static_cast<int>(book.getAllPages().size());
    if (pages == 0) {
        result.Error = QStringLiteral("there are no pages to merge");
        return result;
    }
    try {
        // Links from one merged page to another jump inside the file.
        const std::vector<Handle>& bookPages = book.getAllPages();
        for (const CAddressLink& link : addressLinks) {
            const auto target = partOfAddress.constFind(UrlDocumentKey(link.Uri));
            if (target == partOfAddress.constEnd())
                continue;
            const CPartPlaces& part = places[target.value()];
            CPlace place{part.FirstPage, NAN};
            for (const QString& name : FragmentNames(link.Uri)) {
                if (const auto named = part.Named.constFind(name); named != part.Named.constEnd()) {
                    place = named.value();
                    break;
                }
            }
            CPartReader::SetJump(link.Annotation, place, bookPages);
        }
        std::vector<COutlineNode> outline;
        if (settings.NestBySite) {
            outline = NestBySite(std::move(entries));
        } else {
            for (CSitePage& entry : entries)
                outline.push_back(std::move(entry.Node));
            FillFolderPages(outline);
        }
        WriteOutline(book, outline);
        WriteInfo(book, settings.Title.isEmpty() ? firstTitle : settings.Title);
    } catch (const std::exception& e) {
        result.Error = Text(e.what());
        return result;
    }
    if (!WriteToDisk(book, path, result.Error))
        return result;
    QString why;
    const int written = PagesOnDisk(path, why);
    if (written != pages) {
        result.Error =
            written < 0
                ? QStringLiteral("the merged file cannot be read back: %1").arg(why)
                : QStringLiteral("the merged file has %1 of %2 pages").arg(written).arg(pages);
        return result;
    }
    result.Pages = pages;
    return result;
}
