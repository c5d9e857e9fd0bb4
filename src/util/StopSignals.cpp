#include "StopSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;

// Only async-signal-safe work here: the event loop picks the byte up.
void OnSignal(int) {
    g_received = 1;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

void WatchStopSignals(QObject* context, std::function<void()> onSignal) {
    if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal] {
        char buf[16];
        while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        onSignal();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A program started with hang-ups ignored (nohup, `trap '' HUP`) is meant to outlive
        // its terminal, and a shell without job control starts a background job with SIGINT
        // ignored so that Ctrl+C meant for the shell leaves it alone: those stay ignored.
        struct sigaction current = {};
        if (sig != SIGTERM && ::sigaction(sig, nullptr, &current) == 0 &&
            current.sa_handler == SIG_IGN)
            continue;
        ::sigaction(sig, &action, nullptr);
    }
    // The ordered stop still writes its lines; a terminal or pipe that is gone must not end
    // it. Programs this one starts get the default back (Spawn resets it).
    ::signal(SIGPIPE, SIG_IGN);
}

bool StopSignalReceived() {
    return g_received != 0;
}

int StopSignalDescriptor() {
    return g_signalPipe[0];
}
