#include "PdfBook.h"

#include "BookOutline.h"
#include "PdfWriter.h"
#include "net/UrlUtil.h"
#include "util/PathUtil.h"
#include "util/Product.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace {

using Handle = QPDFObjectHandle;

// A place in the merged file.
struct CPlace {
    int Page = -1; // the merged file's page, from 0
    double Top = NAN;
};

// What the merge keeps of a part once its file is let go.
struct CPartPlaces {
    int FirstPage = 0;
    QHash<QString, CPlace> Named; // its named destinations (the targets of "#name" links)
};

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// "[N 0 R /XYZ null top null]": the place, the zoom as it is.
std::string DestText(int pageObject, double top) {
    // Appended piece by piece: GCC 12 at -O3 warns of an impossible copy size in the
    // chain of operator+ that said the same.
    std::string text = "[";
    text += std::to_string(pageObject);
    text += " 0 R /XYZ null ";
    text += std::isnan(top) ? std::string("null") : Number(top);
    text += " null]";
    return text;
}

std::string PdfText(const QString& text) {
    return Handle::newUnicodeString(text.toStdString()).unparse();
}

std::string PdfName(const std::string& name) {
    return Handle::newName(name).unparse();
}

// A link's fragment, as the target's named destinations may spell it.
QStringList FragmentNames(const QString& fragment) {
    if (fragment.isEmpty())
        return {};
    const QString decoded = QUrl::fromPercentEncoding(fragment.toUtf8());
    return decoded == fragment ? QStringList{fragment} : QStringList{fragment, decoded};
}

// What marks the streams of the book's page numbers, and their font's name in a page.
constexpr char kStampKey[] = "/CorvalaPageNumber";
constexpr char kStampFont[] = "/CorvalaPageNumberFont";

// Builds the merged file part after part: each part is read, its pages and everything they
// use are written at once, and the part is let go. Only the merged file's page numbers and
// what links and the outline need of each part stay until the end.
class CBookBuilder {
public:
    CBookBuilder(CPdfWriter& out, const std::vector<CBookPart>& parts, bool pageNumbers)
        : m_out(out), m_parts(parts), m_places(parts.size()), m_pageNumbering(pageNumbers) {
        m_catalog = out.Reserve();
        m_pagesRoot = out.Reserve();
        m_info = out.Reserve();
        // Every part's address is known before any is read: a link may point ahead.
        for (size_t i = 0; i < parts.size(); ++i) {
            if (!parts[i].IsBook && !m_partOfAddress.contains(UrlDocumentKey(parts[i].Address)))
                m_partOfAddress.insert(UrlDocumentKey(parts[i].Address), static_cast<int>(i));
        }
    }

    // Throws when the part cannot be read as a whole PDF. A part whose table of objects is
    // off (a PDF an address gave, which readers open all the same) is rebuilt from its
    // objects, as a reader does: one such page must not leave the whole book unmade.
    void AddPart(size_t index) {
        const CBookPart& part = m_parts[index];
        QPDF in;
        in.setSuppressWarnings(true);
        in.setAttemptRecovery(true);
        in.processInputSource(ReadWhole(part.Path));
        in.pushInheritedAttributesToPage();
        m_numbers.clear();
        m_pageIndex.clear();
        m_queue.clear();
        const std::vector<Handle> pages = in.getAllPages();
        const int first = static_cast<int>(m_pageNumbers.size());
        for (const Handle& page : pages) {
            const int number = m_out.Reserve();
            m_numbers.emplace(page.getObjGen(), number);
            m_pageIndex.emplace(page.getObjGen(), static_cast<int>(m_pageIndex.size()));
            m_pageNumbers.push_back(number);
        }
        m_first = first;
        // Keys of the part's parent tree (its pages' /StructParents, its annotations'
        // /StructParent) follow those of the parts before it.
        m_structOffset = m_nextStructKey;
        Handle tree = in.getRoot().getKey("/StructTreeRoot");
        const bool tagged = tree.isDictionary() && tree.isIndirect() && !pages.empty();
        int partElement = 0;
        if (tagged) {
            if (m_structRoot == 0) {
                m_structRoot = m_out.Reserve();
                m_bookElement = m_out.Reserve();
            }
            // The part's elements name its root as their parent: in the book that is the
            // part's own element under the book's root.
            partElement = m_out.Reserve();
            m_numbers.emplace(tree.getObjGen(), partElement);
        } else if (!pages.empty()) {
            m_allTagged = false;
        }
        CPartPlaces& places = m_places[index];
        places.FirstPage = first;
        QPDFOutlineDocumentHelper outlines(in);
        places.Named = NamedPlaces(in, outlines);
        std::vector<COutlineNode> outline = OutlineOf(outlines.getTopLevelOutlines(), 0);
        MapLinks(pages, outlines);
        for (Handle page : pages)
            WritePage(page);
        std::string partKids;
        if (tagged) {
            AppendRef(tree.getKey("/K"), partKids);
            AddParentTree(tree);
            AddRoleMaps(tree);
            if (m_lang.empty() && in.getRoot().getKey("/Lang").isString())
                m_lang = in.getRoot().getKey("/Lang").unparse();
        }
        while (!m_queue.empty()) {
            auto [object, number] = m_queue.front();
            m_queue.pop_front();
            WriteObject(object, number);
        }
        QString title = part.Title;
        if (title.isEmpty())
            title = DocumentTitle(in);
        if (title.isEmpty())
            title = GetFileTitleFromPath(part.Path);
        if (tagged)
            WritePartElement(partElement, partKids, in.getRoot().getKey("/Lang"),
                             part.IsBook ? QString() : title);
        if (part.IsBook) {
            for (COutlineNode& node : outline)
                m_entries.push_back({QString(), std::move(node)});
            return;
        }
        COutlineNode entry;
        entry.Title = title;
        entry.Page = pages.empty() ? -1 : first;
        entry.Children = std::move(outline);
        if (m_firstTitle.isEmpty())
            m_firstTitle = entry.Title;
        m_entries.push_back({part.Address, std::move(entry)});
    }

    int PageCount() const { return static_cast<int>(m_pageNumbers.size()); }

    // The outline, the named places links jump to, the page tree, the document's
    // information and its catalog.
    void Finish(const CBookSettings& settings) {
        DropCommonTitleEnd();
        std::vector<COutlineNode> outline;
        if (settings.NestBySite) {
            outline = NestBySite(std::move(m_entries));
        } else {
            for (CSitePage& entry : m_entries)
                outline.push_back(std::move(entry.Node));
            FillFolderPages(outline);
        }
        std::string catalog = "<< /Type /Catalog /Pages " + Ref(m_pagesRoot);
        if (!outline.empty())
            catalog += " /Outlines " + Ref(WriteOutline(outline)) + " /PageMode /UseOutlines";
        if (!m_wantedNames.empty())
            catalog += " /Dests " + Ref(WriteNamedPlaces());
        WritePageNumbers();
        const QString title = settings.Title.isEmpty() ? m_firstTitle : settings.Title;
        if (m_structRoot != 0) {
            WriteStructRoot(title);
            catalog += " /StructTreeRoot " + Ref(m_structRoot);
            if (m_allTagged)
                catalog += " /MarkInfo << /Marked true >>";
            if (!m_lang.empty())
                catalog += " /Lang " + m_lang;
        }
        // Viewers show the book's own page numbers, counted through it.
        catalog += " /PageLabels << /Nums [0 << /S /D >>] >>";
        catalog += " /ViewerPreferences << /DisplayDocTitle true >> >>";

        std::string kids;
        for (const int page : m_pageNumbers)
            kids += Ref(page) + ' ';
        m_out.Begin(m_pagesRoot);
        m_out.Write("<< /Type /Pages /Kids [" + kids + "] /Count " +
                    std::to_string(m_pageNumbers.size()) + " >>");
        m_out.End();

        m_out.Begin(m_info);
        m_out.Write("<< " + (title.isEmpty() ? std::string() : "/Title " + PdfText(title) + " ") +
                    "/Producer " + PdfText(BookProducer()) + " >>");
        m_out.End();
        m_out.Begin(m_catalog);
        m_out.Write(catalog);
        m_out.End();
        const QByteArray id =
            QCryptographicHash::hash(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) +
                                         QByteArray::number(PageCount()),
                                     QCryptographicHash::Md5)
                .toHex();
        m_out.Finish(m_catalog, m_info, id.toStdString());
    }

private:
    static std::string Ref(int number) { return std::to_string(number) + " 0 R"; }

    // The whole part in memory: read once, with one system call, instead of a seek and a
    // read for every object.
    static std::shared_ptr<InputSource> ReadWhole(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        auto* buffer = new Buffer(static_cast<size_t>(file.size()));
        auto source =
            std::make_shared<BufferInputSource>(path.toStdString(), buffer, true /* owns it */);
        const qint64 size = file.size();
        if (size > 0 && file.read(reinterpret_cast<char*>(buffer->getBuffer()), size) != size)
            throw std::runtime_error(file.errorString().toStdString());
        return source;
    }

    // A part of the title every page shares (" — Python 3.11.2 documentation") says
    // nothing in the outline: it is left out of the pages' entries, where it begins with
    // a separator.
    void DropCommonTitleEnd() {
        if (m_entries.size() < 2)
            return;
        QString common = m_entries.front().Node.Title;
        for (const CSitePage& entry : m_entries) {
            const QString& title = entry.Node.Title;
            qsizetype same = 0;
            while (same < common.size() && same < title.size() &&
                   common[common.size() - 1 - same] == title[title.size() - 1 - same])
                ++same;
            common = common.right(same);
        }
        static const QRegularExpression separator(QStringLiteral("\\s+[\u2014\u2013|·:-]\\s+"));
        const QRegularExpressionMatch match = separator.match(common);
        if (!match.hasMatch())
            return;
        const qsizetype cut = common.size() - match.capturedStart();
        for (CSitePage& entry : m_entries) {
            // Never a whole title: a page titled only so keeps it.
            if (entry.Node.Title.size() > cut)
                entry.Node.Title.chop(cut);
        }
    }

    static QString DocumentTitle(QPDF& in) {
        Handle info = in.getTrailer().getKey("/Info");
        if (info.isDictionary() && info.getKey("/Title").isString())
            return Text(info.getKey("/Title").getUTF8Value()).trimmed();
        return QString();
    }

    // Where a destination of this part (explicit, named, or an action's) lands.
    bool PlaceOf(Handle dest, QPDFOutlineDocumentHelper& outlines, CPlace& place) {
        if (dest.isName() || dest.isString())
            dest = outlines.resolveNamedDest(dest);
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

    QHash<QString, CPlace> NamedPlaces(QPDF& in, QPDFOutlineDocumentHelper& outlines) {
        QHash<QString, CPlace> named;
        Handle root = in.getRoot();
        CPlace place;
        if (Handle dests = root.getKey("/Dests"); dests.isDictionary()) {
            for (const std::string& key : dests.getKeys()) {
                if (PlaceOf(dests.getKey(key), outlines, place))
                    named.insert(Text(key.substr(1)), place);
            }
        }
        if (Handle names = root.getKey("/Names").getKey("/Dests"); names.isDictionary()) {
            QPDFNameTreeObjectHelper tree(names, in, false);
            for (auto& entry : tree) {
                if (PlaceOf(entry.second, outlines, place))
                    named.insert(Text(entry.first), place);
            }
        }
        return named;
    }

    std::vector<COutlineNode> OutlineOf(std::vector<QPDFOutlineObjectHelper> items, int depth) {
        std::vector<COutlineNode> nodes;
        if (depth > 32) // a loop, or a depth no reader shows
            return nodes;
        for (QPDFOutlineObjectHelper& item : items) {
            COutlineNode node;
            node.Title = Text(item.getTitle());
            Handle dest = item.getDest(); // named destinations resolved already
            if (dest.isArray()) {
                const auto at = m_pageIndex.find(dest.getArrayItem(0).getObjGen());
                if (at != m_pageIndex.end()) {
                    node.Page = m_first + at->second;
                    Handle fit = dest.getArrayItem(1);
                    if (fit.isNameAndEquals("/XYZ") && dest.getArrayItem(3).isNumber())
                        node.Top = dest.getArrayItem(3).getNumericValue();
                }
            }
            node.Children = OutlineOf(item.getKids(), depth + 1);
            nodes.push_back(std::move(node));
        }
        return nodes;
    }

    // Links that jump inside the part jump to the same place of the merged file, by the
    // page itself (a named destination of the part is not one of the merged file's); links
    // to another merged page jump to it, by a name of the merged file that is given its
    // place at the end.
    void MapLinks(const std::vector<Handle>& pages, QPDFOutlineDocumentHelper& outlines) {
        for (Handle page : pages) {
            Handle annots = page.getKey("/Annots");
            for (int k = 0; annots.isArray() && k < annots.getArrayNItems(); ++k) {
                Handle link = annots.getArrayItem(k);
                if (!link.isDictionary() || !link.getKey("/Subtype").isNameAndEquals("/Link"))
                    continue;
                Handle action = link.getKey("/A");
                Handle dest = link.getKey("/Dest");
                if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
                    dest = action.getKey("/D");
                if (!dest.isNull()) {
                    CPlace place;
                    if (dest.isArray() || !PlaceOf(dest, outlines, place))
                        continue;
                    Handle explicitDest = Handle::newArray();
                    explicitDest.appendItem(pages[place.Page - m_first]);
                    explicitDest.appendItem(Handle::newName("/XYZ"));
                    explicitDest.appendItem(Handle::newNull());
                    explicitDest.appendItem(std::isnan(place.Top) ? Handle::newNull()
                                                                  : Handle::newReal(place.Top, 2));
                    explicitDest.appendItem(Handle::newNull());
                    link.removeKey("/A");
                    link.replaceKey("/Dest", explicitDest);
                    continue;
                }
                if (!action.isDictionary() || !action.getKey("/S").isNameAndEquals("/URI") ||
                    !action.getKey("/URI").isString())
                    continue;
                const QString uri = Text(action.getKey("/URI").getStringValue());
                const auto target = m_partOfAddress.constFind(UrlDocumentKey(uri));
                if (target == m_partOfAddress.constEnd())
                    continue;
                const qsizetype hash = uri.indexOf(u'#');
                const QString fragment = hash < 0 ? QString() : uri.mid(hash + 1);
                std::string name = "/Corvala-" + std::to_string(target.value());
                if (!fragment.isEmpty())
                    name += "-" + fragment.toStdString();
                m_wantedNames.emplace(name, std::make_pair(target.value(), fragment));
                link.removeKey("/A");
                link.replaceKey("/Dest", Handle::newName(name));
            }
        }
    }

    // An object in a value: a reference to its number in the merged file (numbered and
    // queued to be written when first seen), or the direct value itself.
    void AppendRef(Handle h, std::string& out) {
        if (!h.isIndirect()) {
            AppendValue(h, out);
            return;
        }
        const QPDFObjGen og = h.getObjGen();
        if (const auto at = m_numbers.find(og); at != m_numbers.end()) {
            out += Ref(at->second);
            return;
        }
        // Another page tree, or a page that is not one of this part's: not the merged
        // file's to hold.
        if (h.isNull() || (h.isDictionary() && (h.getKey("/Type").isNameAndEquals("/Pages") ||
                                                h.getKey("/Type").isNameAndEquals("/Page")))) {
            out += "null";
            return;
        }
        const int number = m_out.Reserve();
        m_numbers.emplace(og, number);
        m_queue.emplace_back(h, number);
        out += Ref(number);
    }

    void AppendValue(Handle h, std::string& out) {
        switch (h.getTypeCode()) {
        case ot_array:
            out += '[';
            for (int i = 0, n = h.getArrayNItems(); i < n; ++i) {
                if (i > 0)
                    out += ' ';
                AppendRef(h.getArrayItem(i), out);
            }
            out += ']';
            break;
        case ot_dictionary:
            AppendDictionary(h, out, {});
            break;
        default:
            out += h.unparse();
        }
    }

    // A dictionary without the keys `skip` names.
    void AppendDictionary(Handle dict, std::string& out, std::initializer_list<const char*> skip) {
        out += "<<";
        for (const std::string& key : dict.getKeys()) {
            if (std::any_of(skip.begin(), skip.end(), [&](const char* k) { return key == k; }))
                continue;
            Handle value = dict.getKey(key);
            if (value.isNull())
                continue;
            out += PdfName(key);
            out += ' ';
            if ((key == "/StructParents" || key == "/StructParent") && value.isInteger())
                out += std::to_string(value.getIntValue() + m_structOffset);
            else
                AppendRef(value, out);
            out += ' ';
        }
        out += ">>";
    }

    // Whether a stream is a page number a book wrote (or the save and restore around the
    // page's own content that goes with it).
    static bool IsBookStamp(Handle stream) {
        return stream.isStream() && stream.getDict().hasKey(kStampKey);
    }

    void WritePage(Handle page) {
        std::string text;
        Handle contents = page.getKey("/Contents");
        std::vector<Handle> own =
            contents.isArray() ? contents.getArrayAsVector() : std::vector<Handle>{contents};
        const size_t streams = own.size();
        // An earlier book's numbers count that book's pages: they go, and this book's come.
        own.erase(std::remove_if(own.begin(), own.end(), IsBookStamp), own.end());
        if (!m_pageNumbering && own.size() == streams) {
            AppendDictionary(page, text, {"/Parent"});
        } else {
            AppendDictionary(page, text, {"/Parent", "/Contents", "/Resources"});
            std::string list = "/Contents [";
            if (m_pageNumbering)
                list += Ref(Stamp("q", m_saveStream)) + ' ';
            for (Handle stream : own) {
                AppendRef(stream, list);
                list += ' ';
            }
            if (m_pageNumbering) {
                list += Ref(Stamp("Q", m_restoreStream)) + ' ';
                const int number = m_out.Reserve();
                list += Ref(number) + ' ';
                Handle box = page.getKey("/MediaBox");
                CPageStamp stamp{number, m_first + m_pageIndex.at(page.getObjGen()), 612, 0};
                if (box.isArray() && box.getArrayNItems() == 4 && box.getArrayItem(2).isNumber() &&
                    box.getArrayItem(1).isNumber()) {
                    stamp.Right = box.getArrayItem(2).getNumericValue();
                    stamp.Bottom = box.getArrayItem(1).getNumericValue();
                }
                m_stamps.push_back(stamp);
            }
            text.insert(text.size() - 2, list + "] ");
            std::string resources = "/Resources ";
            Handle given = page.getKey("/Resources");
            if (!m_pageNumbering) {
                if (!given.isNull())
                    AppendRef(given, resources);
                else
                    resources.clear();
            } else {
                // The page's own, and the book's font for its number.
                resources += "<<";
                if (given.isDictionary()) {
                    std::string rest;
                    AppendDictionary(given, rest, {"/Font"});
                    resources += rest.substr(2, rest.size() - 4);
                }
                resources += " /Font <<";
                if (Handle fonts = given.isDictionary() ? given.getKey("/Font") : Handle();
                    fonts.isDictionary()) {
                    std::string rest;
                    AppendDictionary(fonts, rest, {kStampFont});
                    resources += rest.substr(2, rest.size() - 4);
                }
                if (m_stampFont == 0) {
                    m_stampFont = m_out.Reserve();
                    m_out.Begin(m_stampFont);
                    m_out.Write("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                "/Encoding /WinAnsiEncoding >>");
                    m_out.End();
                }
                resources += std::string(" ") + kStampFont + ' ' + Ref(m_stampFont) + " >> >>";
            }
            if (!resources.empty())
                text.insert(text.size() - 2, resources + ' ');
        }
        text.insert(text.size() - 2, "/Parent " + Ref(m_pagesRoot) + ' ');
        m_out.Begin(m_numbers.at(page.getObjGen()));
        m_out.Write(text);
        m_out.End();
    }

    // A content stream of the book's page numbers, marked as such.
    void WriteStampStream(int number, const std::string& content) {
        m_out.Begin(number);
        m_out.Write(std::string("<< ") + kStampKey + " true /Length " +
                    std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        m_out.End();
    }

    // One of the two streams every numbered page shares: written once.
    int Stamp(const char* operators, int& number) {
        if (number == 0) {
            number = m_out.Reserve();
            WriteStampStream(number, operators);
        }
        return number;
    }

    // "7/120" at the right of each page's footer, where Chromium writes a page's numbers
    // (its baseline 17.25 pt above the bottom, 24 pt from the right edge, 8 pt), marked as
    // the page's pagination so that a reader of a tagged book passes over it.
    void WritePageNumbers() {
        const std::string total = std::to_string(PageCount());
        for (const CPageStamp& stamp : m_stamps) {
            const std::string label = std::to_string(stamp.Page + 1) + '/' + total;
            // Helvetica's digits are 556 thousandths of the size wide, its slash 278.
            const double width = 8.0 * (556.0 * (label.size() - 1) + 278.0) / 1000.0;
            const std::string content =
                "/Artifact <</Type /Pagination /Subtype /Footer>> BDC BT " +
                std::string(kStampFont) + " 8 Tf 0 g 1 0 0 1 " + Number(stamp.Right - 24 - width) +
                ' ' + Number(stamp.Bottom + 17.25) + " Tm (" + label + ") Tj ET EMC";
            WriteStampStream(stamp.Number, content);
        }
    }

    void WriteObject(Handle object, int number) {
        std::string text;
        if (!object.isStream()) {
            AppendValue(object, text);
            m_out.Begin(number);
            m_out.Write(text);
            m_out.End();
            return;
        }
        // The stream's bytes as they are in the part, still filtered: never decoded and
        // encoded again.
        const std::shared_ptr<Buffer> data = object.getRawStreamData();
        AppendDictionary(object.getDict(), text, {"/Length"});
        text.insert(text.size() - 2, "/Length " + std::to_string(data->getSize()) + ' ');
        text += "\nstream\n";
        m_out.Begin(number);
        m_out.Write(text);
        m_out.Write(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        m_out.Write("\nendstream");
        m_out.End();
    }

    // The part's parent tree, its keys moved past those of the parts before it.
    void AddParentTree(Handle tree) {
        long long next = m_structOffset;
        Handle parents = tree.getKey("/ParentTree");
        if (parents.isDictionary()) {
            QPDFNumberTreeObjectHelper numbers(parents, *tree.getOwningQPDF(), false);
            for (auto& [key, value] : numbers) {
                if (key < 0 || key > INT_MAX - m_structOffset)
                    continue;
                m_parentNums += std::to_string(key + m_structOffset) + ' ';
                AppendRef(value, m_parentNums);
                m_parentNums += ' ';
                next = std::max(next, key + m_structOffset + 1);
            }
        }
        if (Handle given = tree.getKey("/ParentTreeNextKey"); given.isInteger())
            next = std::max(next, given.getIntValue() + m_structOffset);
        m_nextStructKey = static_cast<int>(std::min<long long>(next, INT_MAX / 2));
    }

    // The roles and classes of the part's elements: the first part to name one decides it.
    void AddRoleMaps(Handle tree) {
        for (auto [key, map] : {std::pair{"/RoleMap", &m_roleMap}, {"/ClassMap", &m_classMap}}) {
            Handle given = tree.getKey(key);
            if (!given.isDictionary())
                continue;
            for (const std::string& name : given.getKeys()) {
                if (map->count(name) != 0 || given.getKey(name).isNull())
                    continue;
                std::string value;
                AppendRef(given.getKey(name), value);
                map->emplace(name, std::move(value));
            }
        }
    }

    // One element for each part under the book's element: its elements under it, its
    // language, its title.
    void WritePartElement(int number, const std::string& kids, Handle lang, const QString& title) {
        std::string text = "<< /Type /StructElem /S /Part /P " + Ref(m_bookElement);
        if (!kids.empty())
            text += " /K " + kids;
        if (lang.isString())
            text += " /Lang " + lang.unparse();
        if (!title.isEmpty())
            text += " /T " + PdfText(title);
        m_out.Begin(number);
        m_out.Write(text + " >>");
        m_out.End();
        m_partElements.push_back(number);
    }

    // The root holds one element, the book's, and the parts are under it.
    void WriteStructRoot(const QString& title) {
        std::string book = "<< /Type /StructElem /S /Document /P " + Ref(m_structRoot) + " /K [";
        for (const int part : m_partElements)
            book += Ref(part) + ' ';
        book += "]";
        if (!m_lang.empty())
            book += " /Lang " + m_lang;
        if (!title.isEmpty())
            book += " /T " + PdfText(title);
        m_out.Begin(m_bookElement);
        m_out.Write(book + " >>");
        m_out.End();
        const int parentTree = m_out.Reserve();
        m_out.Begin(parentTree);
        m_out.Write("<< /Nums [" + m_parentNums + "] >>");
        m_out.End();
        std::string text = "<< /Type /StructTreeRoot /K " + Ref(m_bookElement) + " /ParentTree " +
                           Ref(parentTree) + " /ParentTreeNextKey " +
                           std::to_string(m_nextStructKey);
        for (auto [key, map] : {std::pair{"/RoleMap", &m_roleMap}, {"/ClassMap", &m_classMap}}) {
            if (map->empty())
                continue;
            text += std::string(" ") + key + " <<";
            for (const auto& [name, value] : *map)
                text += PdfName(name) + ' ' + value + ' ';
            text += ">>";
        }
        m_out.Begin(m_structRoot);
        m_out.Write(text + " >>");
        m_out.End();
    }

    // How many entries show under an entry when it is open.
    static int VisibleUnder(const COutlineNode& node) {
        int count = 0;
        for (const COutlineNode& child : node.Children)
            count += 1 + (child.Open ? VisibleUnder(child) : 0);
        return count;
    }

    // The entries under `parent`, each with its own under it; the number of the first.
    void WriteOutlineItems(const std::vector<COutlineNode>& nodes, int parent,
                           std::vector<int>& numbers) {
        numbers.clear();
        for (size_t i = 0; i < nodes.size(); ++i)
            numbers.push_back(m_out.Reserve());
        for (size_t i = 0; i < nodes.size(); ++i) {
            const COutlineNode& node = nodes[i];
            std::string item = "<< /Title " + PdfText(node.Title) + " /Parent " + Ref(parent);
            if (i > 0)
                item += " /Prev " + Ref(numbers[i - 1]);
            if (i + 1 < nodes.size())
                item += " /Next " + Ref(numbers[i + 1]);
            if (node.Page >= 0 && node.Page < PageCount())
                item += " /Dest " + DestText(m_pageNumbers[node.Page], node.Top);
            if (!node.Children.empty()) {
                std::vector<int> children;
                WriteOutlineItems(node.Children, numbers[i], children);
                const int under = VisibleUnder(node);
                item += " /First " + Ref(children.front()) + " /Last " + Ref(children.back()) +
                        " /Count " + std::to_string(node.Open ? under : -under);
            }
            m_out.Begin(numbers[i]);
            m_out.Write(item + " >>");
            m_out.End();
        }
    }

    int WriteOutline(const std::vector<COutlineNode>& nodes) {
        const int root = m_out.Reserve();
        std::vector<int> top;
        WriteOutlineItems(nodes, root, top);
        COutlineNode all;
        all.Children = nodes;
        m_out.Begin(root);
        m_out.Write("<< /Type /Outlines /First " + Ref(top.front()) + " /Last " + Ref(top.back()) +
                    " /Count " + std::to_string(VisibleUnder(all)) + " >>");
        m_out.End();
        return root;
    }

    // The merged file's names for the places links jump to: a page's named place when it
    // has one for the fragment, else its first page.
    int WriteNamedPlaces() {
        std::string dests = "<<";
        for (const auto& [name, target] : m_wantedNames) {
            const CPartPlaces& part = m_places[target.first];
            CPlace place{part.FirstPage, NAN};
            for (const QString& fragment : FragmentNames(target.second)) {
                if (const auto at = part.Named.constFind(fragment); at != part.Named.constEnd()) {
                    place = at.value();
                    break;
                }
            }
            if (place.Page >= PageCount())
                continue; // a part without pages
            dests += PdfName(name) + ' ' + DestText(m_pageNumbers[place.Page], place.Top) + ' ';
        }
        const int number = m_out.Reserve();
        m_out.Begin(number);
        m_out.Write(dests + ">>");
        m_out.End();
        return number;
    }

    CPdfWriter& m_out;
    const std::vector<CBookPart>& m_parts;
    std::vector<CPartPlaces> m_places;
    QHash<QString, int> m_partOfAddress;
    int m_catalog = 0;
    int m_pagesRoot = 0;
    int m_info = 0;
    std::vector<int> m_pageNumbers; // each merged page's object
    std::vector<CSitePage> m_entries;
    QString m_firstTitle;
    std::map<std::string, std::pair<int, QString>> m_wantedNames; // name: part, fragment
    // The structure of tagged parts: the book's root, each part's element under it, one
    // parent tree for all ("key value ..."), their roles and classes, the first language.
    int m_structRoot = 0;
    int m_bookElement = 0;
    std::vector<int> m_partElements;
    std::string m_parentNums;
    int m_nextStructKey = 0;
    int m_structOffset = 0; // of the part being added
    bool m_allTagged = true;
    std::map<std::string, std::string> m_roleMap, m_classMap;
    std::string m_lang;
    // The book's page numbers: each numbered page's stamp, written once the count is known.
    struct CPageStamp {
        int Number = 0; // the stamp's object
        int Page = 0;   // the merged file's page, from 0
        double Right = 612;
        double Bottom = 0;
    };
    bool m_pageNumbering = false;
    std::vector<CPageStamp> m_stamps;
    int m_stampFont = 0;
    int m_saveStream = 0;
    int m_restoreStream = 0;
    // The part being added.
    int m_first = 0;
    std::map<QPDFObjGen, int> m_numbers;   // its objects' numbers in the merged file
    std::map<QPDFObjGen, int> m_pageIndex; // its pages, from 0
    std::deque<std::pair<Handle, int>> m_queue;
};

} // namespace

QString BookProducer() {
    return QStringLiteral("Corvala %1").arg(QString::fromLatin1(kProgramVersion));
}

CBookResult WriteBook(const std::vector<CBookPart>& given, const CBookSettings& settings,
                      const QString& path) {
    CBookResult result;
    // A site's pages go in the order of its outline, so that the outline never jumps back.
    std::vector<CBookPart> parts;
    if (settings.NestBySite) {
        std::vector<QString> addresses;
        for (const CBookPart& part : given)
            addresses.push_back(part.Address);
        for (const size_t index : SiteOrder(addresses))
            parts.push_back(given[index]);
    } else {
        parts = given;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        result.Error = QStringLiteral("cannot write %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    int pages = 0;
    {
        CPdfWriter out(fd);
        CBookBuilder book(out, parts, settings.PageNumbers);
        for (size_t i = 0; i < parts.size() && result.Error.isEmpty(); ++i) {
            try {
                book.AddPart(i);
            } catch (const std::exception& e) {
                result.Error =
                    QStringLiteral("cannot read %1: %2").arg(parts[i].Path, Text(e.what()));
            }
        }
        pages = book.PageCount();
        if (result.Error.isEmpty() && pages == 0)
            result.Error = QStringLiteral("there are no pages to merge");
        if (result.Error.isEmpty()) {
            book.Finish(settings);
            if (!out.Error().isEmpty())
                result.Error = QStringLiteral("cannot write %1: %2").arg(path, out.Error());
        }
    }
    // A file system that cannot sync a file (a device) has nothing more to flush.
    if (result.Error.isEmpty() && ::fsync(fd) != 0 && errno != EINVAL)
        result.Error = QStringLiteral("cannot write %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (::close(fd) != 0 && result.Error.isEmpty())
        result.Error = QStringLiteral("cannot write %1: %2")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!result.Error.isEmpty())
        return result;
    QString why;
    const int written = CPdfWriter::ReadBackPageCount(path, why);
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
