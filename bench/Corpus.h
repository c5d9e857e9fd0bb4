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
    // What a static file server says besides: its Last-Modified, which lets a browser
    // keep a stylesheet or script that many pages share, as it does on any real site.
    QByteArray Headers;
};

// `count` pages (and the images they use) at "/page-N.html".
QList<CorpusPage> MakeCorpus(int count);

// Real documentation: `count` pages of the HTML tree under `root` (spread evenly over its
// pages in name order, the contents and index pages left out), with every stylesheet,
// script, font and image under it, each with its content type. Empty when there is no
// such tree.
QList<CorpusPage> LoadDocumentationCorpus(const QString& root, int count);

// The content type a web server gives a file of this name.
QByteArray ContentTypeOf(const QString& path);
