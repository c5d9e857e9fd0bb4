#pragma once

#include <QString>
#include <QStringList>

// Case-insensitive wildcard match of a whole name: '*' any run, '?' one character,
// '[...]' a set ('!' negates, 'a-z' ranges), '`' quotes the next character, '!' negates
// the rest of the pattern, and the character 0x1A a run that stops at the first '.'.
bool WildcardMatch(const QString& pattern, const QString& name);

// The names of the local HTML files Corvala converts, as a pattern list (any letter case).
inline constexpr const char* kHtmlFilePatterns = "*.html;*.htm";

// A list of patterns separated by ';' (or '|'), e.g. "*.html;*.htm".
class CWildcardFilter {
public:
    virtual ~CWildcardFilter() = default;
    virtual int SetPatterns(const QString& text, bool caseSensitive);
    virtual bool Match(const QString& name) const;

private:
    QString m_text;
    bool m_caseSensitive = false;
    QStringList m_tokens;
};
