// The source folders depend one way: a folder never includes, directly or around a circle,
// a folder that includes it. A change then stays in the folder it is made in and those above.
// Within a folder too, no unit (a header and its source) includes one that includes it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace {

using Graph = QHash<QString, QSet<QString>>;

// The folder a source file or an include names: the directory below src/, cut to its first
// `depth` parts (0: the whole directory).
QString FolderOf(const QString& path, int depth) {
    QStringList parts = path.split(u'/');
    parts.removeLast();
    if (depth > 0 && parts.size() > depth)
        parts = parts.mid(0, depth);
    return parts.join(u'/');
}

// Calls `found(file, included)` for each include of a source file below `root` that names
// another file there (paths below `root`; a bare name is the including file's neighbour).
void ForEachInclude(const QString& root,
                    const std::function<void(const QString&, const QString&)>& found) {
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s+"([^"]+)")re"),
                                            QRegularExpression::MultilineOption);
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        const QString file = base.relativeFilePath(it.next());
        QFile source(base.filePath(file));
        if (!source.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(source.readAll());
        for (auto match = include.globalMatch(text); match.hasNext();) {
            QString named = match.next().captured(1);
            if (!named.contains(u'/') && file.contains(u'/'))
                named = file.left(file.lastIndexOf(u'/') + 1) + named;
            if (QFileInfo::exists(base.filePath(named)))
                found(file, named);
        }
    }
}

Graph IncludeGraph(const QString& root, int depth) {
    Graph graph;
    ForEachInclude(root, [&](const QString& file, const QString& named) {
        const QString from = FolderOf(file, depth);
        const QString to = FolderOf(named, depth);
        if (to != from && !from.isEmpty())
            graph[from].insert(to);
    });
    return graph;
}

// Which unit includes which: a unit is a header and its source, named by the path below
// src/ without the extension.
Graph UnitGraph(const QString& root) {
    auto unitOf = [](const QString& path) { return path.left(path.lastIndexOf(u'.')); };
    Graph graph;
    ForEachInclude(root, [&](const QString& file, const QString& named) {
        if (unitOf(named) != unitOf(file))
            graph[unitOf(file)].insert(unitOf(named));
    });
    return graph;
}

// One circle of folders ("a -> b -> a"), or "" when there is none.
QString FindCircle(const Graph& graph) {
    QHash<QString, int> state; // 1: being walked, 2: done
    QStringList path;
    QString circle;
    std::function<bool(const QString&)> walk = [&](const QString& folder) {
        state[folder] = 1;
        path << folder;
        QStringList next(graph.value(folder).begin(), graph.value(folder).end());
        next.sort();
        for (const QString& to : next) {
            if (state.value(to) == 1) {
                circle = (path.mid(path.indexOf(to)) << to).join(QStringLiteral(" -> "));
                return true;
            }
            if (state.value(to) == 0 && walk(to))
                return true;
        }
        path.removeLast();
        state[folder] = 2;
        return false;
    };
    QStringList folders = graph.keys();
    folders.sort();
    for (const QString& folder : folders) {
        if (state.value(folder) == 0 && walk(folder))
            return circle;
    }
    return QString();
}

TEST(SourceLayers, NoFolderIncludesAFolderThatIncludesIt) {
    const QString root = QStringLiteral(CORVALA_SOURCES);
    ASSERT_TRUE(QFileInfo::exists(root + QStringLiteral("/record/TaskRecord.h")));
    // The top folders of src/, and the folders below them (ui's groups).
    for (int depth : {1, 0}) {
        const Graph graph = IncludeGraph(root, depth);
        ASSERT_FALSE(graph.isEmpty());
        EXPECT_EQ(FindCircle(graph).toStdString(), "") << "folder depth " << depth;
    }
}

TEST(SourceLayers, NoUnitIncludesAUnitThatIncludesIt) {
    const Graph graph = UnitGraph(QStringLiteral(CORVALA_SOURCES));
    // Includes by folder and by a neighbour's bare name are both seen.
    ASSERT_TRUE(
        graph.value(QStringLiteral("tasks/TaskRun")).contains(QStringLiteral("tasks/CrawlBook")));
    ASSERT_TRUE(
        graph.value(QStringLiteral("tasks/TaskRun")).contains(QStringLiteral("util/StopFlag")));
    EXPECT_EQ(FindCircle(graph).toStdString(), "");
}

// The program's pages, runs, browser and window wait on answers, timers and signals that a
// stop also wakes: never on a nap that a stop has to outwait.
TEST(SourceLayers, NoNapsWhereThePagesAreConverted) {
    static const QRegularExpression nap(
        QStringLiteral(R"re(\b(sleep_for|sleep_until|msleep|usleep|nanosleep|qWait)\s*\()re"));
    const QDir base(QStringLiteral(CORVALA_SOURCES));
    int files = 0;
    for (const char* folder : {"conversion", "tasks", "browser", "ui"}) {
        QDirIterator it(base.filePath(QString::fromLatin1(folder)),
                        {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile source(it.next());
            ASSERT_TRUE(source.open(QIODevice::ReadOnly));
            ++files;
            int line = 0;
            for (const QByteArray& text : source.readAll().split('\n')) {
                ++line;
                const QString code = QString::fromUtf8(text).section(QStringLiteral("//"), 0, 0);
                EXPECT_FALSE(nap.match(code).hasMatch())
                    << base.relativeFilePath(source.fileName()).toStdString() << ":" << line;
            }
        }
    }
    EXPECT_GT(files, 20);
}

TEST(SourceLayers, ACircleIsFound) {
    const Graph graph = {{QStringLiteral("a"), {QStringLiteral("b")}},
                         {QStringLiteral("b"), {QStringLiteral("c")}},
                         {QStringLiteral("c"), {QStringLiteral("a")}},
                         {QStringLiteral("d"), {QStringLiteral("a")}}};
    EXPECT_EQ(FindCircle(graph), QStringLiteral("a -> b -> c -> a"));
    const Graph layered = {{QStringLiteral("a"), {QStringLiteral("b"), QStringLiteral("c")}},
                           {QStringLiteral("b"), {QStringLiteral("c")}}};
    EXPECT_EQ(FindCircle(layered), QString());
}

} // namespace
