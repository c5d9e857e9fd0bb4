/*
 * Keeps HTTP headers as an ordered list of name/value pairs, and fills, copies and clears the
 * requests and responses built on it. The main path is Parse: it resets the response, splits the
 * raw block into lines, reads them from the bottom up into Headers, and then takes the named
 * fields from that list. Those fields are read through GetHeader, so when a name is repeated the
 * last pair counts, whereas GetValue and SetValue work on the first. Copying resets the target and
 * then fills it, which is why the copy methods return early when given their own object.
 */
#include "HttpMessage.h"

#include "util/StringUtil.h"

// ---- CParamArray ----

bool CParamArray::Matches(const CParam& param, const QString& name) const {
    return param.Name.compare(name, IgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

void CParamArray::RemoveAll() {
    m_params.clear();
}

int CParamArray::Remove(const QString& name) {
    for (auto it = m_params.begin(); it != m_params.end(); ++it) {
        if (Matches(**it, name)) {
            // The erase invalidates the iterator, so the method has to return here; later pairs
            // with the same name stay in the list.
            m_params.erase(it);
            return 0;
        }
    }
    return -1;
}

CParam* CParamArray::FindFirst(const QString& name) const {
    for (const auto& param : m_params) {
        if (Matches(*param, name))
            return param.get();
    }
    return nullptr;
}

CParam* CParamArray::FindLast(const QString& name) const {
    for (auto it = m_params.rbegin(); it != m_params.rend(); ++it) {
        if (Matches(**it, name))
            return it->get();
    }
    return nullptr;
}

QString CParamArray::GetValue(const QString& name) const {
    const CParam* param = FindFirst(name);
    return param ? param->Value : QString();
}

QString CParamArray::SetValue(const QString& name, const QString& value) {
    if (CParam* param = FindFirst(name))
        param->Value = value;
    else
        Add(name, value);
    return value;
}

int CParamArray::CopyFrom(const CParamArray& other) {
    // Without this check RemoveAll would empty the source before it is read.
    if (&other == this)
        return GetSize();
    RemoveAll();
    for (const auto& param : other.m_params)
        Add(param->Name, param->Value);
    return GetSize();
}

// The reference points into a separately allocated CParam, so it stays valid when the list grows,
// but not once that pair is removed.
QString& CParamArray::GetOrAdd(const QString& name) {
    if (CParam* param = FindFirst(name))
        return param->Value;
    Add(name, QString());
    return m_params.back()->Value;
}

void CParamArray::Add(const QString& name, const QString& value) {
    m_params.push_back(std::make_unique<CParam>(name, value));
}

void CParamArray::InsertAt(int i, const QString& name, const QString& value) {
    // Out-of-range positions move to the nearest end: in a list of 3, -1 becomes 0 and 9 becomes
    // 3, which appends.
    i = std::clamp(i, 0, GetSize());
    m_params.insert(m_params.begin() + i, std::make_unique<CParam>(name, value));
}

// ---- CHttpRequest ----

CHttpRequest::CHttpRequest(const QString& verb, const QString& version)
    : Verb(verb), Version(version) {}

void CHttpRequest::Reset() {
    Verb.clear();
    Version.clear();
    NoCache = 0;
    NoRedirect = 0;
    OpenFlags = 0;
    UserAgent.clear();
    Referer.clear();
    Headers.RemoveAll();
    BodyText.clear();
    BodyStream.Close();
}

// Copies field by field because the class is not copyable; a new field must be added both here and
// in Reset.
void CHttpRequest::CopyFrom(const CHttpRequest& other) {
    if (&other == this)
        return;
    Reset();
    Verb = other.Verb;
    Version = other.Version;
    NoCache = other.NoCache;
    NoRedirect = other.NoRedirect;
    OpenFlags = other.OpenFlags;
    UserAgent = other.UserAgent;
    Referer = other.Referer;
    Headers.CopyFrom(other.Headers);
    BodyText = other.BodyText;
    if (other.BodyStream.Size() > 0) {
        uint32_t done = 0;
        BodyStream.Write(other.BodyStream.Buffer(), other.BodyStream.Size(), &done);
    }
}

// ---- CHttpResponse ----

void CHttpResponse::Reset() {
    StatusCode = 0;
    RawHeaders.clear();
    Headers.RemoveAll();
    AcceptRanges.clear();
    ContentEncoding.clear();
    Location.clear();
    ContentLength = 0;
    Resumable = 0;
}

void CHttpResponse::CopyFrom(const CHttpResponse& other) {
    if (&other == this)
        return;
    Reset();
    RawHeaders = other.RawHeaders;
    StatusCode = other.StatusCode;
    Headers.CopyFrom(other.Headers);
    AcceptRanges = other.AcceptRanges;
    ContentEncoding = other.ContentEncoding;
    Location = other.Location;
    ContentLength = other.ContentLength;
    Resumable = other.Resumable;
}

// Takes the text between the first and second blanks: in "HTTP/1.1 404 Not Found" these are at 8
// and 12, giving "404". The reason phrase may be missing, as in "HTTP/2 200", and then the code
// runs to the end of the line.
int ParseStatusLine(const QString& line) {
    if (!line.startsWith(QStringLiteral("HTTP/"), Qt::CaseInsensitive))
        return 0;
    const qsizetype blank = line.indexOf(u' ');
    if (blank < 0 || blank == line.size() - 1)
        return 0;
    qsizetype end = line.indexOf(u' ', blank + 1);
    if (end < 0)
        end = line.size();
    bool ok = false;
    const int code = line.mid(blank + 1, end - blank - 1).trimmed().toInt(&ok);
    return ok && code > 0 ? code : 0;
}

int CHttpResponse::Parse(const QString& raw, bool statusLine, bool extract) {
    Reset();
    RawHeaders = raw;
    if (raw.isEmpty())
        return 1;
    // CRLF is tested first because such a block also contains a lone CR and a lone LF, and
    // splitting on either would leave the other in the lines.
    const QString separator = raw.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n")
                              : raw.contains(u'\r')                ? QStringLiteral("\r")
                              : raw.contains(u'\n')                ? QStringLiteral("\n")
                                                                   : QStringLiteral("\r\n");
    QStringList lines;
    SplitString(raw, lines, separator, true, true);
    if (lines.isEmpty())
        return -1;
    // From the last line up: the headers of the final response, down to its status line.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString& line = lines[i];
        if (line.size() < 3)
            continue;
        const qsizetype colon = line.indexOf(u':');
        if (colon >= 0) {
            const QString name = line.left(colon).trimmed();
            // Inserting at the front undoes the upward walk, so the list ends in the order of the
            // block.
            if (!name.isEmpty())
                Headers.InsertAt(0, name, line.mid(colon + 1).trimmed());
            continue;
        }
        if (statusLine) {
            if (const int code = ParseStatusLine(line); code > 0) {
                StatusCode = code;
                // Stops at the final response. With a 302 block followed by a 200 block,
                // StatusCode is 200 and the 302's Location never reaches Headers. Without
                // statusLine the walk goes through the whole block.
                break;
            }
        }
    }
    if (extract) {
        GetHeader(QStringLiteral("location"), Location);
        GetHeaderInt64(QStringLiteral("content-length"), ContentLength);
        GetHeader(QStringLiteral("content-encoding"), ContentEncoding);
        GetHeader(QStringLiteral("accept-ranges"), AcceptRanges);
        UpdateResumable();
    }
    // Also returned when no valid status line was found; StatusCode is then still 0 from Reset.
    return 0;
}

int CHttpResponse::GetHeader(const QString& name, QString& value) const {
    // The name matches in any case, since CHttpHeaders sets the case flag.
    const CParam* param = Headers.FindLast(name);
    value = param ? param->Value : QString();
    return param ? 0 : -1;
}

int CHttpResponse::GetHeaderInt64(const QString& name, int64_t& value) const {
    QString text;
    value = 0;
    if (GetHeader(name, text) != 0)
        return -1;
    text = text.trimmed();
    qsizetype digits = 0;
    // isDigit also accepts digits of other scripts, hence the limit to ASCII.
    while (digits < text.size() && text[digits].isDigit() && text[digits].unicode() < 128)
        ++digits;
    bool ok = false;
    // "1234, 1234" gives 1234. No leading digits, or a number too big for 64 bits, fails the
    // conversion and gives 0, yet the result is still 0 because the header exists.
    const qint64 number = text.left(digits).toLongLong(&ok);
    value = ok ? number : 0;
    return 0;
}

void CHttpResponse::UpdateResumable() {
    Resumable = AcceptRanges.compare(QStringLiteral("bytes"), Qt::CaseInsensitive) == 0 ? 1 : 0;
}
