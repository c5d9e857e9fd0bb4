/*
 * Splits web addresses, brings them into comparable form, and decodes file names and downloaded
 * text. CrackUrl is the strict splitter for http and https on which GetUrlHost and UrlSiteKey
 * rest, while UrlDocumentKey and IsWebAddressText go through QUrl and so take local files as well.
 * GetUrlFileName cuts an address down to its last element and passes it to DecodeUrlEscapes, which
 * reads each escape through EscapeAt. DecodeText asks IsUtf8Text when the caller does not know the
 * encoding. No function keeps changing state between calls.
 */
#include "UrlUtil.h"

#include "util/PathUtil.h"
#include "util/StringUtil.h"

#include <QUrl>

#include <algorithm>

namespace {

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The byte value of "%XY" at `at`, or -1.
int EscapeAt(const QString& text, qsizetype at) {
    // Lets callers probe beyond the end: position 3 of "%41" simply answers -1.
    if (at < 0 || at + 2 >= text.size())
        return -1;
    if (text[at] != u'%')
        return -1;
    const int hi = HexValue(text[at + 1]);
    const int lo = HexValue(text[at + 2]);
    // "%4A" gives 4 * 16 + 10 = 74.
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// A whole UTF-8 character written as 2 to 4 escapes starting at `at`; sets `length` to
// the characters it takes. Empty when there is none.
QString Utf8EscapeSequence(const QString& text, qsizetype at, qsizetype& length) {
    const int lead = EscapeAt(text, at);
    // The first byte tells how many bytes the character has. C0, C1 and everything above F4 are
    // left out because they start no valid UTF-8 character.
    const int count = lead >= 0xF0 && lead <= 0xF4   ? 4
                      : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xC2 && lead <= 0xDF ? 2
                                                     : 0;
    if (count == 0)
        return QString();
    QByteArray bytes(1, static_cast<char>(lead));
    for (int k = 1; k < count; ++k) {
        // An escape takes three characters, so byte k stands at 3 * k. "%E2%82%AC" has the lead
        // E2, hence three bytes at 0, 3 and 6; it becomes the euro sign with a length of 9.
        const int b = EscapeAt(text, at + 3 * k);
        // Following bytes must have 10 as their top two bits: 82 passes, 41 does not.
        if (b < 0 || (b & 0xC0) != 0x80)
            return QString();
        bytes += static_cast<char>(b);
    }
    const QString decoded = QString::fromUtf8(bytes);
    // Catches bytes of the right shape that still form no character, such as E0 80 80, for which
    // the decoder puts in replacement characters.
    if (decoded.isEmpty() || decoded.contains(QChar::ReplacementCharacter))
        return QString();
    // Set only on success; otherwise the caller's value stays as it was.
    length = 3 * count;
    return decoded;
}

bool IsKeptDecoded(int v) {
    // Letters, digits and '%' are not in the list, so a lone "%41" or "%25" stays an escape in
    // DecodeUrlEscapes.
    static const QString kChars = QStringLiteral(" \"<>#{}|\\^~[]`$&+,./:;=?@-_!*()'");
    return kChars.contains(QChar(v));
}

} // namespace

QString StripUrlQuery(const QString& url) {
    QString s = url.trimmed();
    const qsizetype q = s.indexOf(u'?');
    return q < 0 ? s : s.left(q);
}

QString StripUrlFragment(const QString& url) {
    const qsizetype hash = url.indexOf(u'#');
    return hash < 0 ? url : url.left(hash);
}

QString UrlDocumentKey(const QString& address) {
    QString document = StripUrlFragment(address.trimmed());
    if (document.startsWith(u'/'))
        document = QUrl::fromLocalFile(document).toString(QUrl::FullyEncoded);
    QUrl url(document);
    QString key;
    if (url.isValid() && !url.scheme().isEmpty()) {
        url.setScheme(url.scheme().toLower());
        url.setHost(url.host().toLower());
        const QString scheme = url.scheme();
        // Compared after the scheme is in lower case, so "HTTPS" with port 443 matches too. A port
        // of -1 means none in QUrl.
        if ((scheme == QStringLiteral("http") && url.port() == 80) ||
            (scheme == QStringLiteral("https") && url.port() == 443))
            url.setPort(-1);
        // A null query also removes the '?', so "page?" and "page" get one key.
        if (url.hasQuery() && url.query().isEmpty())
            url.setQuery(QString());
        QString path = url.path(QUrl::FullyEncoded);
        for (const QLatin1String index :
             {QLatin1String("/index.html"), QLatin1String("/index.htm")}) {
            if (path.endsWith(index, Qt::CaseInsensitive)) {
                // One less than the suffix length keeps its slash: "/docs/index.html" loses ten
                // characters and becomes "/docs/".
                path.chop(index.size() - 1);
                url.setPath(path);
                break;
            }
        }
        key = url.toString(QUrl::FullyEncoded);
    } else {
        // Not an address QUrl takes: compared as it is written.
        key = document.endsWith(u'?') ? document.chopped(1) : document;
    }
    return key.endsWith(u'/') ? key.chopped(1) : key;
}

QString GetUrlFileName(const QString& url) {
    // A fragment points into the document; it never names a file.
    QString name = FindUrlFileName(StripUrlQuery(StripUrlFragment(url)));
    static const QString kStop = QStringLiteral("\\/:*?\"<>|");
    // Cut while still encoded, then decoded: "my%20file.pdf:1" is cut to "my%20file.pdf" and
    // returned as "my file.pdf".
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (kStop.contains(name[i])) {
            name.truncate(i);
            break;
        }
    }
    return DecodeUrlEscapes(name);
}

QString GetUrlFileExtension(const QString& url, bool keepDot) {
    QString ext = FindExtension(GetUrlFileName(StripUrlQuery(url)));
    if (!keepDot) {
        // Takes off every leading dot, so ".pdf" becomes "pdf"; an empty extension stays empty.
        while (ext.startsWith(u'.'))
            ext.remove(0, 1);
    }
    return ext;
}

// The outputs are cleared at the start and filled only after the last check, so a -1 never leaves
// half a result. For the same reason url must not be the same object as host or path: it would be
// emptied before it is read.
int CrackUrl(const QString& url, int& scheme, QString& host, QString& path, int& port) {
    scheme = 0;
    port = 0;
    host.clear();
    path.clear();
    QString s = url;
    const qsizetype hash = s.indexOf(u'#');
    if (hash >= 0)
        s.truncate(hash);
    if (s.isEmpty())
        return -1;
    const qsizetype colon = s.indexOf(QStringLiteral("://"));
    // Refuses both a missing "://" and an empty scheme in front of it.
    if (colon <= 0)
        return -1;
    const QString schemeText = s.left(colon).toLower();
    int parsedScheme;
    int defaultPort;
    if (schemeText == QStringLiteral("http")) {
        parsedScheme = kSchemeHttp;
        defaultPort = 80;
    } else if (schemeText == QStringLiteral("https")) {
        parsedScheme = kSchemeHttps;
        defaultPort = 443;
    } else {
        return -1;
    }
    const qsizetype authStart = colon + 3;
    qsizetype authEnd = authStart;
    while (authEnd < s.size() && s[authEnd] != u'/' && s[authEnd] != u'?')
        ++authEnd;
    QString authority = s.mid(authStart, authEnd - authStart);
    // User name and password are dropped. The last '@' counts, so one inside the password does not
    // end up in the host.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    QString hostPart = authority;
    int parsedPort = defaultPort;
    const qsizetype bracket = authority.lastIndexOf(u']');
    const qsizetype portColon = authority.lastIndexOf(u':');
    // A colon counts as the port's only behind the closing bracket of an IPv6 address:
    // "[::1]:8080" gives port 8080, while the colons in "[::1]" belong to the host.
    if (portColon >= 0 && portColon > bracket) {
        bool ok = false;
        const QString portText = authority.mid(portColon + 1);
        // "h:" takes the scheme's default port; "h:0", "h:65536" and "h:x" are refused.
        parsedPort = portText.isEmpty() ? defaultPort : portText.toInt(&ok);
        if (!portText.isEmpty() && (!ok || parsedPort <= 0 || parsedPort > 65535))
            return -1;
        hostPart = authority.left(portColon);
    }
    // Host and path, the latter with its query, must each stay below 4096 characters.
    if (hostPart.isEmpty() || hostPart.size() >= 4096 || s.size() - authEnd >= 4096)
        return -1;
    scheme = parsedScheme;
    host = hostPart;
    path = s.mid(authEnd);
    port = parsedPort;
    return 0;
}

QString GetUrlHost(const QString& url) {
    int scheme, port;
    QString host, path;
    if (CrackUrl(url, scheme, host, path, port) != 0)
        return QString();
    return host.toLower();
}

QString UrlSiteKey(const QString& url) {
    int scheme, port;
    QString host, path;
    if (CrackUrl(url, scheme, host, path, port) != 0)
        return QString();
    const int own = scheme == kSchemeHttps ? 443 : 80;
    return port == own ? host.toLower() : host.toLower() + u':' + QString::number(port);
}

bool IsWebAddressText(const QString& text) {
    const QString word = text.trimmed();
    if (word.isEmpty() ||
        std::any_of(word.begin(), word.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    if (word.contains(QStringLiteral("://"))) {
        const QUrl url(word);
        return url.isValid() && (!url.host().isEmpty() || url.isLocalFile());
    }
    // A bare host: a name with a dot, "localhost" or an address, perhaps a port and a path.
    const QUrl url = QUrl::fromUserInput(word);
    // fromUserInput makes an address of nearly any word, so the host decides: "hello" has no dot
    // and is refused. A colon within the host marks an IPv6 address.
    const QString host = url.host();
    return url.isValid() && !host.isEmpty() &&
           (host.contains(u'.') || host == QStringLiteral("localhost") || host.contains(u':'));
}

// Goes through the text once, trying at each escape a single listed or control character first,
// then a whole UTF-8 character, then a pair of escapes. "a%20b%E2%82%AC" becomes "a b" and the
// euro sign. Decoded output is not scanned again.
QString DecodeUrlEscapes(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const int v = EscapeAt(text, i);
        if (v < 0) {
            out += text[i++];
            continue;
        }
        if (v < 0x1F || v == 0x7F || IsKeptDecoded(v)) {
            out += QChar(v);
            i += 3;
            continue;
        }
        qsizetype length = 0;
        const QString character = Utf8EscapeSequence(text, i, length);
        if (!character.isEmpty()) {
            out += character;
            i += length;
            continue;
        }
        const int w = EscapeAt(text, i + 3);
        if (w >= 0) {
            const char pair[2] = {static_cast<char>(v), static_cast<char>(w)};
            const QString decoded = QString::fromUtf8(pair, 2);
            // Two bytes that are not one UTF-8 character still yield the decoder's
            // first character; the rest of the six is dropped.
            if (!decoded.isEmpty())
                out += decoded[0];
            i += 6;
            continue;
        }
        // An escape with no other right behind it, as in "%41z", is copied as written.
        out += text.mid(i, 3);
        i += 3;
    }
    return out;
}

bool IsUtf8Text(const QByteArray& bytes) {
    bool nonAscii = false;
    // Following bytes still owed to the character being read.
    int pending = 0;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0)
            break;
        if (b & 0x80)
            nonAscii = true;
        if (pending > 0) {
            if ((b & 0xC0) != 0x80)
                return false;
            --pending;
            continue;
        }
        int lead = 0;
        // Counts the leading one bits: E2 is 11100010, which gives 3 and so two following bytes.
        while (lead < 8 && (b & (0x80 >> lead)))
            ++lead;
        if (lead >= 2)
            pending = lead - 1;
    }
    // Plain ASCII answers false, as does a text that ends inside a character; DecodeText then
    // takes the locale's encoding for both.
    return nonAscii && pending == 0;
}

int DecodeText(const QByteArray& bytes, int& code, QString& out) {
    out.clear();
    if (bytes.isEmpty())
        return -1;
    // Only 0 starts detection, and the finding is written back, so passing the same variable again
    // keeps the first choice. Any code other than 21 is decoded in the locale's encoding.
    if (code == 0)
        code = IsUtf8Text(bytes) ? kCodeUtf8 : -1;
    if (code == kCodeUtf8)
        Utf8ToWide(bytes, out);
    else
        AnsiToWide(bytes, out);
    return out.isEmpty() ? -1 : 0;
}
