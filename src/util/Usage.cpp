/*
 * Each option becomes a label padded to a fixed width and its first help line, with any further
 * help lines indented to match.
 */
#include "Usage.h"

QString FormatUsageOptions(const QList<CUsageOption>& options) {
    // Two spaces, a label padded to 21 characters and two more spaces add up to 25.
    constexpr int kHelpColumn = 25;
    QString text;
    for (const CUsageOption& option : options) {
        QString label = option.Names.join(QStringLiteral(", "));
        if (!option.Value.isEmpty())
            label += u' ' + option.Value;
        const QStringList lines = option.Help.split(u'\n');
        // A label too long for its column keeps two spaces before its help.
        text += QStringLiteral("  ") + label.leftJustified(kHelpColumn - 4) + QStringLiteral("  ") +
                lines.first() + u'\n';
        for (const QString& line : lines.mid(1))
            text += QString(kHelpColumn, u' ') + line + u'\n';
    }
    return text;
}
