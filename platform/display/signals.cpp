// The signals that end or interrupt the session (SIGINT, SIGTERM, SIGHUP through a
// signalfd), and the end that comes when the display or terminal is lost.
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "display/presenter.h"
#include "private/presenters.h"

namespace win31::display {

namespace {

std::atomic<bool> gEndSession{false};
int gSignalFd = -1;
std::atomic<bool> gDisplayLost{false};
void (*gDisplayLostHandler)() = nullptr;

}  // namespace

bool EndSessionRequested() { return gEndSession; }

void SetDisplayLostHandler(void (*handler)()) { gDisplayLostHandler = handler; }
void MarkDisplayLost() { gDisplayLost = true; }
bool DisplayIsLost() { return gDisplayLost; }

void DisplayLost() {
    gDisplayLost = true;
    if (gDisplayLostHandler) gDisplayLostHandler();
    std::fflush(nullptr);
    _exit(0);
}

int SessionSignalFd() { return gSignalFd; }

void InstallSessionSignals() {
    if (gSignalFd >= 0) return;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    int fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) return;  // the default actions still end the process
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    gSignalFd = fd;
}

SessionSignal TakeSessionSignal() {
    if (gSignalFd < 0) return SessionSignal::None;
    signalfd_siginfo info{};
    ssize_t n;
    do n = read(gSignalFd, &info, sizeof info);
    while (n < 0 && errno == EINTR);
    if (n != ssize_t(sizeof info)) return SessionSignal::None;
    if (info.ssi_signo == SIGINT) return SessionSignal::Interrupt;
    gEndSession = true;
    return SessionSignal::End;
}

Event SignalEvent(SessionSignal signal) {
    Event e;
    e.type = signal == SessionSignal::Interrupt ? Event::Type::Interrupt : Event::Type::EndSession;
    return e;
}

}  // namespace win31::display
