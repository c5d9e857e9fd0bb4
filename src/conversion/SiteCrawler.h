#pragma once

#include "ConversionJob.h"

#include <QString>
#include <QStringList>

#include <climits>
#include <functional>

class CCorvalaTask;
class IConversionContext;
class CStopFlag;

// The links of a printed page that look like further pages of the same site, each page
// once, in order: no mail addresses, no files of the excluded kinds (archives, media,
// documents), the same site (UrlSiteKey), and with `rules.UnderStartFolder` only pages
// under a start page's folder. Links to pages `known` knows are left out, and the rest end
// at `room`: a full list costs nothing more.
QStringList FilterFoundLinks(const QStringList& links, const QString& pageUrl,
                             const CCrawlRules& rules = {}, int room = INT_MAX,
                             const std::function<bool(const QString&)>& known = {});

// Hands the site's pages among the page's links to the list, as far as the crawl's rules
// and the list's room let it: the links of its document as read before its print, or, when
// none were read, those of its PDF (at `pdfPath`, read unless `stop` is set). Returns how
// many were handed on.
int CollectLinks(CCorvalaTask& task, const QString& pdfPath, IConversionContext& context,
                 const CCrawlRules& rules, const QStringList& documentLinks = {},
                 const CStopFlag* stop = nullptr);
