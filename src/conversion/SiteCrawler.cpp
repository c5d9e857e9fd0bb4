#include "SiteCrawler.h"

#include <climits>

#include "ConversionContext.h"
#include "ExternalTools.h"
#include "net/UrlUtil.h"
#include "record/TaskRecord.h"
#include "util/PathUtil.h"

#include <QSet>
#include <QUrl>

namespace {

const QSet<QString>& ExcludedExtensions() {
    static const QSet<QString> set = [] {
        const char* list =
            ".pdf .doc .docx .ppt .pptx .xls .xlsx .exe .zip .rar .7z .msi .msix .msu .001 .apfs "
            ".appx .apk .arj .bz2 .bzip2 .cab .cpio .dat .deb .dmg .esd .fat .gz .gzip .hfs .iso "
            ".lha .lzh .lzma .ntfs .rpm .squashfs .swm .tar .taz .tbz .tbz2 .tgz .tpz .txz .vhd "
            ".vhdx .wim .xar .xz .z .mp4 .3g2 .3gp .apng .asf .avi .dv .f4v .flm .flv .gxf .ismv "
            ".m2v .m4v .mjpeg .mkv .mov .mpg .mxf .nut .ogv .rm .swf .trp .ts .vob .webm .wmv "
            ".wtv .mp3 .aac .ac3 .adx .aiff .amr .ast .au .caf .dts .flac .gsm .ilbc .m4a .m4b "
            ".m4r .mka .mmf .mp2 .oga .ogg .opus .spx .w64 .wav .wma .wv";
        QSet<QString> s;
        for (const QString& ext : QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts))
            s.insert(ext);
        return s;
    }();
    return set;
}

bool IsMailLike(const QString& link) {
    return !link.contains(u'/') &&
           (link.contains(QStringLiteral("mailto:")) || link.contains(u'@'));
}

} // namespace

// Whether a link is under a start page's folder, on the start page's site.
bool UnderStartFolder(const QUrl& link, const QString& site, const CCrawlRules& rules) {
    for (const QString& start : rules.StartAddresses) {
        if (UrlSiteKey(start) != site)
            continue;
        // "/docs" names the folder "/docs/" as much as "/docs/" does.
        const QString folder = QUrl(start).adjusted(QUrl::RemoveFilename).path();
        if ((link.path() + u'/').startsWith(folder))
            return true;
    }
    return false;
}

QStringList FilterFoundLinks(const QStringList& links, const QString& pageUrl,
                             const CCrawlRules& rules, int room,
                             const std::function<bool(const QString&)>& known) {
    const QString site = UrlSiteKey(pageUrl);
    QStringList kept;
    QSet<QString> seen;
    for (const QString& found : links) {
        if (kept.size() >= room)
            break;
        // A link into a page (its own headings, say) names that page: one document, one
        // task, however many of its parts are linked.
        const QString link = StripUrlFragment(found);
        if (link.isEmpty() || IsMailLike(link))
            continue;
        QString document = UrlDocumentKey(link);
        if (seen.contains(document))
            continue;
        seen.insert(std::move(document));
        if (ExcludedExtensions().contains(FindExtension(GetUrlFileName(link)).toLower()))
            continue;
        if (site.isEmpty() || UrlSiteKey(link) != site)
            continue;
        if (rules.UnderStartFolder && !UnderStartFolder(QUrl(link), site, rules))
            continue;
        if (known && known(link))
            continue;
        kept << link;
    }
    return kept;
}

int CollectLinks(CCorvalaTask& task, const QString& pdfPath, IConversionContext& context,
                 const CCrawlRules& rules, const QStringList& documentLinks,
                 const CStopFlag* stop) {
    // The deepest level followed: nothing to read. A full list still hears of the pages it
    // has no room for, so that a crawl stopped at its limit can say how many it left.
    if (rules.MaxDepth >= 0 && task.Depth() >= rules.MaxDepth)
        return 0;
    QStringList links = documentLinks;
    if (links.isEmpty()) {
        CSimpleCommand_pdfinfo_url pdfinfo;
        pdfinfo.GetPDFLinks(pdfPath, links, stop);
    }
    if (links.isEmpty())
        return 0;
    const QStringList pages =
        FilterFoundLinks(links, task.Options().URL(), rules, INT_MAX,
                         [&](const QString& link) { return context.IsKnownDocument(link); });
    return pages.isEmpty() ? 0 : context.AddFoundURLs(&task, pages);
}
