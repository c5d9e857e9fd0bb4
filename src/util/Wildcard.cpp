/*
 * A recursive matcher walks pattern and name together, one UTF-16 unit at a time, and backs up to
 * a shorter run when what follows a star fails. WildcardMatch sets it up over the two strings' own
 * buffers. The filter splits its text into patterns and accepts a name as soon as one of them
 * matches. SetPatterns has to come before Match, since a filter without text accepts nothing.
 */
#include "Wildcard.h"

namespace {

constexpr char16_t kDotStopStar = 0x1A;

char16_t Lower(char16_t c) {
    return QChar(c).toLower().unicode();
}

struct Matcher {
    const char16_t* pEnd;
    const char16_t* nEnd;

    // Matches one set "[...]" starting after '['; sets `after` past ']' on success.
    bool MatchSet(const char16_t* p, char16_t c, const char16_t*& after) const {
        bool negate = false;
        if (p < pEnd && *p == u'!') {
            negate = true;
            ++p;
        }
        bool found = false;
        // The first unquoted "]" closes the set, so "[]" matches no character and "[!]" matches
        // any one.
        while (p < pEnd && *p != u']') {
            char16_t lo = *p++;
            if (lo == u'`') {
                if (p >= pEnd)
                    return false;
                lo = *p++;
            }
            char16_t hi = lo;
            // A "-" right before the "]" is an ordinary member: "[a-]" holds "a" and "-".
            if (p + 1 < pEnd && *p == u'-' && p[1] != u']') {
                hi = p[1];
                p += 2;
            }
            // The caller passes c in lower case already, so "[A-F]" is tested as a to f.
            if (Lower(lo) <= c && c <= Lower(hi))
                found = true;
        }
        if (p >= pEnd)
            return false; // a set that is not closed never matches
        after = p + 1;
        return found != negate;
    }

    bool Match(const char16_t* p, const char16_t* n) const {
        while (p < pEnd) {
            const char16_t pc = *p;
            if (pc == u'*' || pc == kDotStopStar) {
                const char16_t* limit = nEnd;
                if (pc == kDotStopStar) {
                    // In "a.b.htm" this run covers at most "a", so ".htm" after it fails where
                    // "*.htm" would match.
                    for (const char16_t* q = n; q < nEnd; ++q) {
                        if (*q == u'.') {
                            limit = q;
                            break;
                        }
                    }
                }
                // The longest run is tried first and the empty one last; the end test comes after
                // the try so that q never moves before n.
                for (const char16_t* q = limit;; --q) {
                    if (Match(p + 1, q))
                        return true;
                    if (q == n)
                        return false;
                }
            }
            if (pc == u'!') {
                if (p + 1 >= pEnd)
                    return false;
                // The rest of the pattern decides the whole result: "!*.htm" refuses "a.htm" and
                // accepts "a.txt".
                return !Match(p + 1, n);
            }
            if (n >= nEnd)
                return false;
            const char16_t c = Lower(*n);
            if (pc == u'?') {
                ++p;
            } else if (pc == u'[') {
                const char16_t* after = nullptr;
                if (!MatchSet(p + 1, c, after))
                    return false;
                p = after;
            } else if (pc == u'`') {
                if (p + 1 >= pEnd || Lower(p[1]) != c)
                    return false;
                p += 2;
            } else {
                if (Lower(pc) != c)
                    return false;
                ++p;
            }
            ++n;
        }
        return n == nEnd;
    }
};

} // namespace

bool WildcardMatch(const QString& pattern, const QString& name) {
    const auto* p = reinterpret_cast<const char16_t*>(pattern.utf16());
    const auto* n = reinterpret_cast<const char16_t*>(name.utf16());
    const Matcher m{p + pattern.size(), n + name.size()};
    return m.Match(p, n);
}

int CWildcardFilter::SetPatterns(const QString& text, bool caseSensitive) {
    m_text = text;
    m_caseSensitive = caseSensitive;
    m_tokens.clear();
    // A "|" separates only when there is no ";": "a|b;c" gives "a|b" and "c".
    const QChar sep = text.contains(u';') ? u';' : text.contains(u'|') ? u'|' : u';';
    for (const QString& token : text.split(sep, Qt::SkipEmptyParts))
        m_tokens.append(caseSensitive ? token : token.toLower());
    return 0;
}

bool CWildcardFilter::Match(const QString& name) const {
    if (m_text.isEmpty())
        return false;
    if (m_text == QStringLiteral("*"))
        return true;
    const QString subject = m_caseSensitive ? name : name.toLower();
    for (const QString& token : m_tokens) {
        if (WildcardMatch(token, subject))
            return true;
    }
    return false;
}
