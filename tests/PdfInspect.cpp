/*
 * Tests use this code to read facts out of a PDF with qpdf and to write small PDFs with known
 * links, names and headings. Each reading function opens the file anew through Reader, which also
 * numbers the pages, and returns plain Qt values, so no qpdf handle outlives its document. Page
 * numbers count from 1 throughout. An unreadable file ends in an exception from qpdf rather than
 * an empty result.
 */
#include "PdfInspect.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include <map>

namespace {

using Handle = QPDFObjectHandle;

// Owns the open document and maps each page object to its number. Destinations refer to pages as
// objects, so this map is what turns them into numbers.
class Reader {
public:
    explicit Reader(const QString& path) {
        m_pdf.setSuppressWarnings(true);
        m_pdf.processFile(QFile::encodeName(path).constData());
        int n = 0;
        for (const Handle& page : m_pdf.getAllPages())
            m_pages[page.getObjGen()] = ++n;
    }
    QPDF& Pdf() { return m_pdf; }
    // Gives 0 for anything that is not a page of this document, a null destination included.
    int PageOf(Handle page) const {
        const auto at = m_pages.find(page.getObjGen());
        return at == m_pages.end() ? 0 : at->second;
    }

private:
    QPDF m_pdf;
    std::map<QPDFObjGen, int> m_pages;
};

// Adds an item before its children, two spaces deeper at each level: a child "Intro" that leads to
// page 3 becomes "  Intro@3". An item whose page is not found ends in "@?".
void Walk(Reader& reader, std::vector<QPDFOutlineObjectHelper> items, int depth, QStringList& out) {
    for (QPDFOutlineObjectHelper& item : items) {
        const int page = reader.PageOf(item.getDestPage());
        out << QString(depth * 2, u' ') + QString::fromStdString(item.getTitle()) + u'@' +
                   (page > 0 ? QString::number(page) : QStringLiteral("?"));
        Walk(reader, item.getKids(), depth + 1, out);
    }
}

} // namespace

QStringList PdfOutline(const QString& path) {
    Reader reader(path);
    QPDFOutlineDocumentHelper outlines(reader.Pdf());
    QStringList out;
    Walk(reader, outlines.getTopLevelOutlines(), 0, out);
    return out;
}

std::vector<CPdfLink> PdfLinks(const QString& path) {
    Reader reader(path);
    QPDFOutlineDocumentHelper outlines(reader.Pdf());
    std::vector<CPdfLink> links;
    int n = 0;
    for (Handle page : reader.Pdf().getAllPages()) {
        ++n;
        Handle annots = page.getKey("/Annots");
        // A page without an /Annots array simply runs no round.
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            Handle a = annots.getArrayItem(i);
            if (!a.getKey("/Subtype").isNameAndEquals("/Link"))
                continue;
            CPdfLink link;
            link.Page = n;
            // -1 stands for a destination that gives no top, since 0 is a real position at the
            // foot of a page.
            link.TargetTop = -1;
            Handle action = a.getKey("/A");
            Handle dest = a.getKey("/Dest");
            if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/URI"))
                link.Uri = QString::fromStdString(action.getKey("/URI").getStringValue());
            // A link carries its target either in /Dest or in a /GoTo action; both end up in dest
            // and are read the same way from here.
            if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
                dest = action.getKey("/D");
            // A named destination has to be looked up first, because only the array it stands for
            // holds the page.
            if (dest.isName() || dest.isString())
                dest = outlines.resolveNamedDest(dest);
            if (dest.isArray() && dest.getArrayNItems() > 0) {
                link.TargetPage = reader.PageOf(dest.getArrayItem(0));
                // In "[page /XYZ left top zoom]" the top is the item at index 3. It may be null,
                // which leaves -1.
                if (dest.getArrayNItems() > 3 && dest.getArrayItem(3).isNumber())
                    link.TargetTop = dest.getArrayItem(3).getNumericValue();
            }
            links.push_back(link);
        }
    }
    return links;
}

// Returns the stream bytes as stored, with filters such as Flate still applied, so text can be
// searched for only in an uncompressed stream. A page number outside the document throws from
// at().
QByteArray PdfPageContent(const QString& path, int page) {
    Reader reader(path);
    Handle pageObject = reader.Pdf().getAllPages().at(page - 1);
    Handle contents = pageObject.getKey("/Contents");
    QByteArray bytes;
    auto add = [&](Handle stream) {
        const auto data = stream.getRawStreamData();
        bytes += QByteArray(reinterpret_cast<const char*>(data->getBuffer()),
                            static_cast<qsizetype>(data->getSize()));
    };
    if (contents.isArray()) {
        // A page's content may be split over several streams; they are joined in order with
        // nothing put between them.
        for (int i = 0; i < contents.getArrayNItems(); ++i)
            add(contents.getArrayItem(i));
    } else {
        add(contents);
    }
    return bytes;
}

// The key is given without its slash, as in "Title". A value that is missing or not a string gives
// a null QString.
QString PdfInfoValue(const QString& path, const QString& key) {
    Reader reader(path);
    Handle value = reader.Pdf().getTrailer().getKey("/Info").getKey("/" + key.toStdString());
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
}

QString PdfCatalogValue(const QString& path, const QString& key) {
    Reader reader(path);
    Handle value = reader.Pdf().getRoot().getKey("/" + key.toStdString());
    // The value comes back in PDF syntax, not decoded as in PdfInfoValue: a name keeps its slash,
    // and a string its parentheses.
    return value.isNull() ? QString() : QString::fromStdString(value.unparseResolved());
}

namespace {

// Lists the elements below this one, parents before children. The depth is the number of levels
// shown: 1 lists only the root's direct children, and 0 nothing. It also ends the recursion if
// elements refer back to each other.
void WalkStructure(Handle element, int level, int depth, QStringList& out) {
    if (level >= depth)
        return;
    Handle kids = element.getKey("/K");
    std::vector<Handle> list;
    // /K may be an array, a single dictionary or a bare content number; the last leaves the list
    // empty.
    if (kids.isArray())
        list = kids.getArrayAsVector();
    else if (kids.isDictionary())
        list.push_back(kids);
    for (Handle kid : list) {
        if (!kid.isDictionary() || !kid.getKey("/S").isName())
            continue; // marked content or an object reference
        // The name loses its slash and a title follows in quotes, as in: H1 "Intro".
        QString line =
            QString(level * 2, u' ') + QString::fromStdString(kid.getKey("/S").getName()).mid(1);
        if (kid.getKey("/T").isString())
            line += QStringLiteral(" \"%1\"").arg(
                QString::fromStdString(kid.getKey("/T").getUTF8Value()));
        out << line;
        WalkStructure(kid, level + 1, depth, out);
    }
}

// The page an element's content is on: its own /Pg, else its parents'.
QPDFObjGen PageOfElement(Handle element) {
    // The limit of 64 steps ends the climb if the /P links form a circle. The empty id returned
    // then equals no page's id.
    for (int i = 0; i < 64 && element.isDictionary(); ++i) {
        if (element.getKey("/Pg").isDictionary())
            return element.getKey("/Pg").getObjGen();
        element = element.getKey("/P");
    }
    return QPDFObjGen();
}

} // namespace

QStringList PdfStructure(const QString& path, int depth) {
    Reader reader(path);
    QStringList out;
    Handle root = reader.Pdf().getRoot().getKey("/StructTreeRoot");
    if (root.isDictionary())
        WalkStructure(root, 0, depth, out);
    return out;
}

// Checks the links between pages, annotations, the parent tree and the structure tree in both
// directions. It returns the first mismatch in words, or an empty string when none is found.
QString PdfStructureFault(const QString& path) {
    Reader reader(path);
    QPDF& pdf = reader.Pdf();
    Handle root = pdf.getRoot().getKey("/StructTreeRoot");
    if (!root.isDictionary())
        return QStringLiteral("no structure tree");
    if (!root.getKey("/ParentTree").isDictionary())
        return QStringLiteral("no parent tree");
    // The last argument turns off qpdf's automatic repair, so that a damaged tree is not mended
    // while it is being checked.
    QPDFNumberTreeObjectHelper parents(root.getKey("/ParentTree"), pdf, false);
    // Who uses each parent tree key. Pages and annotations draw on the same numbers, so one map
    // serves both: if page 1 and its first annotation both have key 0, the result is "page 1
    // annotation 0 shares its key with page 1".
    std::map<long long, QString> owners;
    int pageNumber = 0;
    for (Handle page : pdf.getAllPages()) {
        ++pageNumber;
        const QString where = QStringLiteral("page %1").arg(pageNumber);
        if (Handle key = page.getKey("/StructParents"); key.isInteger()) {
            if (!owners.emplace(key.getIntValue(), where).second)
                return where + QStringLiteral(" shares its key with ") + owners[key.getIntValue()];
            Handle elements;
            // A page's key leads to an array of elements, one for each piece of marked content,
            // while an annotation's key below leads to a single element.
            if (!parents.findObject(key.getIntValue(), elements) || !elements.isArray())
                return where + QStringLiteral(" has no elements in the parent tree");
            // Null entries are passed over; each element present must resolve to this page, by its
            // own /Pg or an ancestor's.
            for (Handle element : elements.getArrayAsVector()) {
                if (element.isDictionary() && PageOfElement(element) != page.getObjGen())
                    return where + QStringLiteral(" is given an element of another page");
            }
        }
        Handle annots = page.getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            Handle annot = annots.getArrayItem(i);
            Handle key = annot.getKey("/StructParent");
            if (!key.isInteger())
                continue;
            const QString what = where + QStringLiteral(" annotation %1").arg(i);
            if (!owners.emplace(key.getIntValue(), what).second)
                return what + QStringLiteral(" shares its key with ") + owners[key.getIntValue()];
            Handle element;
            if (!parents.findObject(key.getIntValue(), element) || !element.isDictionary())
                return what + QStringLiteral(" has no element in the parent tree");
            // The way back: the element must list the annotation among its kids through an object
            // reference, whose /Obj is the annotation itself.
            bool holds = false;
            Handle kids = element.getKey("/K");
            for (Handle kid : kids.isArray() ? kids.getArrayAsVector() : std::vector<Handle>{kids})
                holds = holds || (kid.isDictionary() && kid.getKey("/Obj").isDictionary() &&
                                  kid.getKey("/Obj").getObjGen() == annot.getObjGen());
            if (!holds)
                return what + QStringLiteral(" is given an element that does not hold it");
        }
    }
    // Each element's parent holds it.
    std::vector<Handle> todo{root};
    // The list grows while it is walked, so it is read by index, and the parent is copied because
    // push_back may move the items. The limit ends the walk if elements form a circle; elements
    // past it are not checked.
    for (size_t n = 0; n < todo.size() && n < 200000; ++n) {
        Handle parent = todo[n];
        Handle kids = parent.getKey("/K");
        for (Handle kid : kids.isArray() ? kids.getArrayAsVector() : std::vector<Handle>{kids}) {
            if (!kid.isDictionary() || !kid.getKey("/S").isName())
                continue;
            if (kid.getKey("/P").getObjGen() != parent.getObjGen())
                return QStringLiteral("an element's parent does not hold it");
            todo.push_back(kid);
        }
    }
    return QString();
}

// Pages come first, because links, names and headings all point at finished page objects.
void WriteTestPdf(const QString& path, const CTestPdf& spec) {
    QPDF pdf;
    pdf.emptyPDF();
    // One indirect font object serves all pages.
    Handle font = pdf.makeIndirectObject(
        Handle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFPageDocumentHelper pages(pdf);
    for (int i = 0; i < spec.Pages; ++i) {
        Handle page = pdf.makeIndirectObject(Handle::newDictionary());
        page.replaceKey("/Type", Handle::newName("/Page"));
        page.replaceKey("/MediaBox", Handle::parse("[0 0 612 792]"));
        Handle resources = Handle::newDictionary();
        Handle fonts = Handle::newDictionary();
        fonts.replaceKey("/F1", font);
        resources.replaceKey("/Font", fonts);
        page.replaceKey("/Resources", resources);
        // The title goes into a PDF string literal as written, so its parentheses must balance.
        // With the title "Demo" the second page shows "Demo page 2".
        const std::string text = "BT /F1 24 Tf 72 700 Td (" + spec.Title.toStdString() + " page " +
                                 std::to_string(i + 1) + ") Tj ET";
        page.replaceKey("/Contents", Handle::newStream(&pdf, text));
        pages.addPage(page, false);
    }
    const std::vector<Handle>& all = pdf.getAllPages();
    // Builds a destination from a page number counted from 1; a number without a page throws from
    // at(). The nulls leave the viewer's left edge and zoom as they are, and top lands at index 3,
    // where PdfLinks reads it.
    auto destOf = [&](int page, double top) {
        Handle d = Handle::newArray();
        d.appendItem(all.at(page - 1));
        d.appendItem(Handle::newName("/XYZ"));
        d.appendItem(Handle::newNull());
        d.appendItem(Handle::newReal(top, 1));
        d.appendItem(Handle::newNull());
        return d;
    };
    // Links[i] belongs to page i + 1, and entries beyond the last page are ignored.
    for (size_t i = 0; i < spec.Links.size() && i < all.size(); ++i) {
        Handle annots = Handle::newArray();
        int k = 0;
        for (const QString& target : spec.Links[i]) {
            Handle a = pdf.makeIndirectObject(Handle::newDictionary());
            a.replaceKey("/Type", Handle::newName("/Annot"));
            a.replaceKey("/Subtype", Handle::newName("/Link"));
            // Links stack downwards, 12 points high and 20 apart: the first three start at 600,
            // 580 and 560.
            const int y = 600 - 20 * k++;
            a.replaceKey("/Rect", Handle::parse("[72 " + std::to_string(y) + " 200 " +
                                                std::to_string(y + 12) + "]"));
            // "#part" becomes a link to the name "part", which has to be in spec.Names to resolve;
            // any other target is written as a URI.
            if (target.startsWith(u'#')) {
                a.replaceKey("/Dest", Handle::newName("/" + target.mid(1).toStdString()));
            } else {
                Handle action = Handle::newDictionary();
                action.replaceKey("/S", Handle::newName("/URI"));
                action.replaceKey("/URI", Handle::newString(target.toStdString()));
                a.replaceKey("/A", action);
            }
            annots.appendItem(a);
        }
        Handle page = all[i];
        page.replaceKey("/Annots", annots);
    }
    Handle root = pdf.getRoot();
    if (!spec.Names.empty()) {
        // Names go into the catalog's /Dests dictionary, which is keyed by name objects, to match
        // the /Dest names of the links above.
        Handle dests = Handle::newDictionary();
        for (const auto& [name, page] : spec.Names)
            dests.replaceKey("/" + name.toStdString(), destOf(page, 400));
        root.replaceKey("/Dests", pdf.makeIndirectObject(dests));
    }
    if (!spec.Headings.empty()) {
        Handle outlines = pdf.makeIndirectObject(Handle::newDictionary());
        // Headings form one flat, doubly linked list. A handle that is not initialized marks the
        // first item, which alone sets /First, while /Last is overwritten each time and ends at
        // the final item.
        Handle previous;
        for (const auto& [title, page] : spec.Headings) {
            Handle item = pdf.makeIndirectObject(Handle::newDictionary());
            item.replaceKey("/Title", Handle::newUnicodeString(title.toStdString()));
            item.replaceKey("/Parent", outlines);
            item.replaceKey("/Dest", destOf(page, 500));
            if (previous.isInitialized()) {
                previous.replaceKey("/Next", item);
                item.replaceKey("/Prev", previous);
            } else {
                outlines.replaceKey("/First", item);
            }
            outlines.replaceKey("/Last", item);
            previous = item;
        }
        // With no nested items, the count of visible entries is the number of headings.
        outlines.replaceKey("/Count", Handle::newInteger(static_cast<int>(spec.Headings.size())));
        root.replaceKey("/Outlines", outlines);
    }
    if (!spec.Title.isEmpty()) {
        Handle info = pdf.makeIndirectObject(Handle::newDictionary());
        info.replaceKey("/Title", Handle::newUnicodeString(spec.Title.toStdString()));
        pdf.getTrailer().replaceKey("/Info", info);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    // A fixed document ID keeps the output from differing between runs for the sake of the ID
    // alone.
    writer.setStaticID(true);
    writer.write();
}
