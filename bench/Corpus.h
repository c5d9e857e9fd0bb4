#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A set of varied pages for measuring conversion speed: long text, large tables, pages
// with images, and pages whose content is built by script.
struct CorpusPage {
    QString Path;
    QByteArray ContentType;
    QByteArray Body;
};

// `count` pages (and the images they use) at "/page-N.html".
QList<CorpusPage> MakeCorpus(int count);
