#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

class CCorvalaTask;
class IConversionContext;

// The links of a printed page that look like further pages of the same site: no mail
// addresses, no files of the excluded kinds (archives, media, documents), the same host.
QStringList FilterFoundLinks(const QStringList& links, const QString& pageUrl);

// Lists the links of the task's PDF and hands the site's pages to the list. Returns how
// many were handed on.
int CollectLinks(CCorvalaTask& task, IConversionContext& context);
