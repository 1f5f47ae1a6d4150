// A temporary folder for one iteration of a benchmark that runs the program against the local
// fake map services: its settings point at the services, which are started, and it has the
// session's data folder.
#pragma once

#include "session/CollectionSession.h"

#include "support/FakeMapServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace torvane::bench {

struct ServicesFolder {
    // placesPerSearch: how many places every search finds; 0 keeps the services' own default.
    explicit ServicesFolder(int placesPerSearch = 0)
    {
        services.start();
        services.pointSettingsAt(dir.path());
        if (placesPerSearch > 0)
            services.setDefaultCount(placesPerSearch);
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        // TORVANE_BENCH_KEEP=1 keeps the folder (its store and run log) to be looked at.
        if (qEnvironmentVariableIsSet("TORVANE_BENCH_KEEP")) {
            dir.setAutoRemove(false);
            std::fprintf(stderr, "kept: %s\n", qPrintable(dir.path()));
        }
    }

    // Puts the page script library where the browser sources load it from; false if it could
    // not be written.
    bool addScriptLibrary() const
    {
        QDir(dir.path()).mkpath(QStringLiteral("libs"));
        QFile library(dir.filePath(QStringLiteral("libs/jqlite")));
        return library.open(QIODevice::WriteOnly) &&
               library.write(test::FakeMapServices::jqueryLibrary()) > 0;
    }

    // The store, settings and data folder of a session in this folder.
    SessionPaths sessionPaths() const
    {
        return {dir.filePath(QStringLiteral("ziv.db")), dir.path(),
                dir.filePath(QStringLiteral("data"))};
    }

    QString path() const { return dir.path(); }

    QTemporaryDir dir;
    test::FakeMapServices services;
};

} // namespace torvane::bench
