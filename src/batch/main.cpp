// corvala-batch: the conversion pipeline from the command line, no display needed.
#include "BatchRun.h"
#include "app/AppFolders.h"
#include "browser/BrowserEnvironment.h"
#include "net/ConnectionTest.h"
#include "net/Proxy.h"
#include "settings/AppSettings.h"
#include "util/LogFile.h"
#include "util/PathUtil.h"
#include "util/StopSignals.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvala-batch"));

    CBatchOptions options;
    QString error;
    const QStringList arguments = QCoreApplication::arguments();
    QStringList fileAddresses;
    for (int i = 1; i < argc && i < arguments.size(); ++i)
        fileAddresses << FileAddressOfArgument(argv[i]);
    if (!ParseBatchOptions(arguments.mid(1), options, error,
                           QProcessEnvironment::systemEnvironment(), fileAddresses)) {
        // The one line that says what is wrong, not buried under the whole help.
        QTextStream(stderr) << "corvala-batch: " << error
                            << "\nTry 'corvala-batch --help' for more information.\n";
        return 2;
    }
    if (options.Help) {
        QTextStream(stdout) << BatchUsage();
        return 0;
    }
    if (options.Version) {
        QTextStream out(stdout);
        out << "corvala-batch " << kProgramVersion << "\n";
        const QString chromium = CBrowserEnvironment::FindChromium();
        if (chromium.isEmpty())
            out << "Chromium: not found\n";
        else
            out << "Chromium: " << chromium << " (" << CBrowserEnvironment::ProgramVersion(chromium)
                << ")\n";
        return 0;
    }
    // The settings the desktop program keeps: the connection type and proxy, for pages and
    // for the connection test.
    AppSettings().Load();
    if (options.TestConnection) {
        const CAppSettings& settings = AppSettings();
        QString reason;
        const bool ok = TestInternetConnection(settings.ConnectionType, settings.ProxyServer,
                                               settings.ProxyPort, nullptr, &reason) == 0;
        QTextStream(stdout) << StoredConnectionTestText(ok, reason) << "\n";
        return ok ? 0 : 1;
    }
    // The log's lines go to its file; standard error has one line a page unless asked.
    InstallLogFile(QStringLiteral("corvala-batch"), options.Verbose);
    CBatchRun run(options);
    WatchStopSignals(&app, [&run] { run.Stop(); });
    QObject::connect(&run, &CBatchRun::finished, &app,
                     [](int status) { QCoreApplication::exit(status); });
    if (const int status = run.Start(); status != 0)
        return status;
    return app.exec();
}
