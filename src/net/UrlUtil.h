#pragma once

#include <QByteArray>
#include <QString>

// The address trimmed of blanks and cut before its first '?' (the fragment stays).
QString StripUrlQuery(const QString& url);
// The address without its fragment (from the first '#' on): the document it names.
QString StripUrlFragment(const QString& url);
// One key for every address of the same document: the fragment dropped, scheme and host in
// lower case, a default port left out, an empty query ("page?") dropped, "dir/index.html"
// (or ".htm") taken as "dir/", and one final slash dropped. A local path is taken as its
// file: address. Pages of one site are printed once by this rule, and links between the
// pages of a merged PDF find their targets by it.
QString UrlDocumentKey(const QString& url);
// The last element of the address path (fragment and query dropped), cut before any character that
// cannot be in a file name, percent-decoded.
QString GetUrlFileName(const QString& url);
QString GetUrlFileExtension(const QString& url, bool keepDot);

constexpr int kSchemeHttp = 1;
constexpr int kSchemeHttps = 2;

// Splits an http or https address (fragment removed, query kept in the path).
// 0, or -1 with every output cleared.
int CrackUrl(const QString& url, int& scheme, QString& host, QString& path, int& port);
// The lower-cased host, or "" when the address cannot be split.
QString GetUrlHost(const QString& url);
// The site of an http or https address: its host in lower case, and ":port" when the port
// is not its scheme's own (so "http://h/" and "https://h/" are one site, "http://h:9000/"
// another). "" when the address cannot be split.
QString UrlSiteKey(const QString& url);

// Whether a line of text can be taken for a web address: one word (no blanks) that is an
// http(s) or file address, or a bare host ("example.com", "localhost:8080/docs") that the
// address repair completes. "hello world" and "see notes below" are not.
bool IsWebAddressText(const QString& text);

// Percent escapes of characters that are safe to show decoded, and two-byte UTF-8
// sequences, become their characters; everything else stays as it is.
QString DecodeUrlEscapes(const QString& text);

// True for a text with at least one non-ASCII byte that is well-formed UTF-8.
bool IsUtf8Text(const QByteArray& bytes);

constexpr int kCodeUtf8 = 21;
// Decodes downloaded bytes: code 0 means "detect" and receives 21 (UTF-8) or -1
// (the locale's encoding). 0 when the text is not empty, else -1.
int DecodeText(const QByteArray& bytes, int& code, QString& out);
