#pragma once

#include "util/FileIO.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// One header: a name and a value.
class CParam {
public:
    CParam() = default;
    CParam(const QString& name, const QString& value) : Name(name), Value(value) {}
    virtual ~CParam() = default;

    QString Name;
    QString Value;
};

// An ordered list of name/value pairs. With the case flag 1, names are compared without
// regard to case; with 0, exactly.
class CParamArray {
public:
    explicit CParamArray(int ignoreCase = 0) : IgnoreCase(ignoreCase) {}
    virtual ~CParamArray() = default;
    CParamArray(const CParamArray&) = delete;
    CParamArray& operator=(const CParamArray&) = delete;

    virtual void RemoveAll();
    // Removes the first pair with that name: 0, or -1 when there is none.
    virtual int Remove(const QString& name);
    virtual CParam* FindFirst(const QString& name) const;
    virtual CParam* FindLast(const QString& name) const;
    // The value of the first pair with that name; empty when there is none (or it is empty).
    virtual QString GetValue(const QString& name) const;
    // Sets the first pair's value, or appends a pair; returns the value.
    virtual QString SetValue(const QString& name, const QString& value);
    // Replaces this list by a copy of `other`'s pairs; returns the new count.
    virtual int CopyFrom(const CParamArray& other);
    // The value of the first pair with that name, an empty pair appended when there is none.
    virtual QString& GetOrAdd(const QString& name);

    int GetSize() const { return static_cast<int>(m_params.size()); }
    CParam* GetAt(int i) const { return m_params[static_cast<size_t>(i)].get(); }
    void Add(const QString& name, const QString& value);
    void InsertAt(int i, const QString& name, const QString& value);

    int IgnoreCase;

private:
    bool Matches(const CParam& param, const QString& name) const;

    std::vector<std::unique_ptr<CParam>> m_params;
};

class CHttpHeaders : public CParamArray {
public:
    CHttpHeaders() : CParamArray(1) {}
};
class CHttpRequestHeaders : public CHttpHeaders {};
class CHttpResponseHeaders : public CHttpHeaders {};

// A request as a client fills it and a transfer copies it.
class CHttpRequest {
public:
    explicit CHttpRequest(const QString& verb = QString(), const QString& version = QString());
    virtual ~CHttpRequest() = default;
    CHttpRequest(const CHttpRequest&) = delete;
    CHttpRequest& operator=(const CHttpRequest&) = delete;

    void Reset();
    void CopyFrom(const CHttpRequest& other);

    QString Verb;    // empty: POST with a body, else GET
    QString Version; // empty: the transfer's own
    int NoCache = 0;
    // A 301, 302 or 303 answer is the result (its Location kept) instead of being followed.
    int NoRedirect = 0;
    int OpenFlags = 0;
    QString UserAgent;
    QString Referer;
    CHttpRequestHeaders Headers;
    QByteArray BodyText;
    CMemoryFileIO BodyStream{1024};
};

// A response as a transfer fills it.
class CHttpResponse {
public:
    CHttpResponse() = default;
    virtual ~CHttpResponse() = default;
    CHttpResponse(const CHttpResponse&) = delete;
    CHttpResponse& operator=(const CHttpResponse&) = delete;

    void Reset();
    void CopyFrom(const CHttpResponse& other);

    // Reads a raw header block: its header lines into Headers, in order; with `statusLine`
    // the last valid status line gives StatusCode (lines before it are left out); with
    // `extract` the named fields below are taken from the headers. 1 for an empty block,
    // -1 when it has no lines, else 0.
    int Parse(const QString& raw, bool statusLine, bool extract);
    // The value of the last header with that name: 0, or -1 (and empty) when none.
    int GetHeader(const QString& name, QString& value) const;
    // That value's leading decimal digits (0 when none): 0, or -1 (and 0) when missing.
    int GetHeaderInt64(const QString& name, int64_t& value) const;
    // Resumable when Accept-Ranges is "bytes", in any case.
    void UpdateResumable();

    int StatusCode = 0;
    QString RawHeaders;
    CHttpResponseHeaders Headers;
    QString AcceptRanges;
    QString ContentEncoding;
    QString Location;
    int64_t ContentLength = 0;
    int Resumable = 0;
};

// The code of a status line ("HTTP/1.1 200 OK"), or 0 when it is not a valid one.
int ParseStatusLine(const QString& line);
