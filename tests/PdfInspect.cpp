#include "PdfInspect.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include <map>

namespace {

using Handle = QPDFObjectHandle;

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
    int PageOf(Handle page) const {
        const auto at = m_pages.find(page.getObjGen());
        return at == m_pages.end() ? 0 : at->second;
    }

private:
    QPDF m_pdf;
    std::map<QPDFObjGen, int> m_pages;
};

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
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            Handle a = annots.getArrayItem(i);
            if (!a.getKey("/Subtype").isNameAndEquals("/Link"))
                continue;
            CPdfLink link;
            link.Page = n;
            link.TargetTop = -1;
            Handle action = a.getKey("/A");
            Handle dest = a.getKey("/Dest");
            if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/URI"))
                link.Uri = QString::fromStdString(action.getKey("/URI").getStringValue());
            if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
                dest = action.getKey("/D");
            if (dest.isName() || dest.isString())
                dest = outlines.resolveNamedDest(dest);
            if (dest.isArray() && dest.getArrayNItems() > 0) {
                link.TargetPage = reader.PageOf(dest.getArrayItem(0));
                if (dest.getArrayNItems() > 3 && dest.getArrayItem(3).isNumber())
                    link.TargetTop = dest.getArrayItem(3).getNumericValue();
            }
            links.push_back(link);
        }
    }
    return links;
}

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
        for (int i = 0; i < contents.getArrayNItems(); ++i)
            add(contents.getArrayItem(i));
    } else {
        add(contents);
    }
    return bytes;
}

QString PdfInfoValue(const QString& path, const QString& key) {
    Reader reader(path);
    Handle value = reader.Pdf().getTrailer().getKey("/Info").getKey("/" + key.toStdString());
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
}

void WriteTestPdf(const QString& path, const CTestPdf& spec) {
    QPDF pdf;
    pdf.emptyPDF();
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
        const std::string text = "BT /F1 24 Tf 72 700 Td (" + spec.Title.toStdString() + " page " +
                                 std::to_string(i + 1) + ") Tj ET";
        page.replaceKey("/Contents", Handle::newStream(&pdf, text));
        pages.addPage(page, false);
    }
    const std::vector<Handle>& all = pdf.getAllPages();
    auto destOf = [&](int page, double top) {
        Handle d = Handle::newArray();
        d.appendItem(all.at(page - 1));
        d.appendItem(Handle::newName("/XYZ"));
        d.appendItem(Handle::newNull());
        d.appendItem(Handle::newReal(top, 1));
        d.appendItem(Handle::newNull());
        return d;
    };
    for (size_t i = 0; i < spec.Links.size() && i < all.size(); ++i) {
        Handle annots = Handle::newArray();
        int k = 0;
        for (const QString& target : spec.Links[i]) {
            Handle a = pdf.makeIndirectObject(Handle::newDictionary());
            a.replaceKey("/Type", Handle::newName("/Annot"));
            a.replaceKey("/Subtype", Handle::newName("/Link"));
            const int y = 600 - 20 * k++;
            a.replaceKey("/Rect", Handle::parse("[72 " + std::to_string(y) + " 200 " +
                                                std::to_string(y + 12) + "]"));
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
        Handle dests = Handle::newDictionary();
        for (const auto& [name, page] : spec.Names)
            dests.replaceKey("/" + name.toStdString(), destOf(page, 400));
        root.replaceKey("/Dests", pdf.makeIndirectObject(dests));
    }
    if (!spec.Headings.empty()) {
        Handle outlines = pdf.makeIndirectObject(Handle::newDictionary());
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
        outlines.replaceKey("/Count", Handle::newInteger(static_cast<int>(spec.Headings.size())));
        root.replaceKey("/Outlines", outlines);
    }
    if (!spec.Title.isEmpty()) {
        Handle info = pdf.makeIndirectObject(Handle::newDictionary());
        info.replaceKey("/Title", Handle::newUnicodeString(spec.Title.toStdString()));
        pdf.getTrailer().replaceKey("/Info", info);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.setStaticID(true);
    writer.write();
}
