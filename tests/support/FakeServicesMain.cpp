// torvane-fake-services: the local fake map services as a program of their own, for checking an
// installed torvane-cli from outside (scripts/package-check.sh). Prints the base address, such as
// "http://127.0.0.1:40123", then serves on 127.0.0.1 until SIGTERM or SIGINT.
//
//   torvane-fake-services [PLACES]    PLACES: the places every search finds (default 45)
#include "support/FakeMapServices.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Blocked before the server's threads start, so that only sigwait takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    torvane::test::FakeMapServices services;
    if (argc > 1)
        services.setDefaultCount(std::atoi(argv[1]));
    const QString base = services.start();
    if (base.isEmpty()) {
        std::fprintf(stderr, "torvane-fake-services: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("%s\n", base.toUtf8().constData());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
