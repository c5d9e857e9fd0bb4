// Gives every test process its own HOME and XDG folders, so no test reads or writes the
// user's settings, data or desktop files, and tests can run side by side.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#ifdef CORVALA_TEST_GUI
#include <QApplication>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/corvala-test-XXXXXX"));
    if (!root.isValid())
        return 3;
    const QString base = root.path();
    auto set = [&](const char* name, const QString& sub) {
        const QString path = sub.isEmpty() ? base : base + u'/' + sub;
        QDir().mkpath(path);
        setenv(name, QFile::encodeName(path).constData(), 1);
    };
    set("CORVALA_TEST_ROOT", QString());
    set("HOME", QStringLiteral("home"));
    set("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    set("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    set("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
    set("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    set("TMPDIR", QStringLiteral("tmp"));
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The program's own update check never leaves the machine in a test: a port on this
    // machine that nobody listens on, unless a test names its own server.
    setenv("CORVALA_UPDATE_URL", "http://127.0.0.1:9/corvala/update.xml", 0);
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_CONFIG_DIRS");

#ifdef CORVALA_TEST_GUI
    // Widgets and the clipboard need no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    ::testing::InitGoogleTest(&argc, argv);
#ifdef CORVALA_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    const int result = RUN_ALL_TESTS();
    // Whatever the program put into the temporary folder must be gone again: a thumbnail,
    // a downloaded document or a run's browser profile left behind fills the user's disk.
    QStringList left;
    QDirIterator it(base + QStringLiteral("/tmp"),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext())
        left << it.next();
    if (!left.isEmpty()) {
        fprintf(stderr, "The test left files in its temporary folder:\n");
        for (const QString& path : left)
            fprintf(stderr, "  %s\n", qPrintable(path));
        return result == 0 ? 4 : result;
    }
    return result;
}
