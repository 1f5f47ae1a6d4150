// What a source driver works with when there is neither a window nor a browser: a run controller
// over a store in a temporary folder, a fake window, recording lanes and a fake clock.
#pragma once

#include "CollectionFakes.h"
#include "collection/ResultModel.h"
#include "collection/RunState.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "store/RecordWriter.h"
#include "store/TaskStore.h"
#include "support/TempDir.h"

#include <QDir>
#include <QSettings>

#include <memory>
#include <utility>
#include <vector>

namespace torvane::test {

class DriverRig {
public:
    // Makes the parts once app/app.ini names the given service hosts ([Hosts] key, address).
    // There is no division list: every city is one whole-city task.
    void open(const std::vector<std::pair<QString, QString>> &hosts)
    {
        QDir(dir.path()).mkpath("app");
        {
            QSettings ini(dir.file("app/app.ini"), QSettings::IniFormat);
            for (const auto &[key, address] : hosts)
                ini.setValue(QStringLiteral("Hosts/") + key, address);
        }
        settings = std::make_unique<AppSettings>(dir.path());
        store = std::make_unique<TaskStore>(dir.file("ziv.db"));
        store->createTables();
        writer = std::make_unique<RecordWriter>(dir.file("ziv.db"));
        store->setBeforeWrite([this] { writer->flush(); });
        intake = std::make_unique<RecordIntake>(state, intakeSettings, grid, status, clock,
                                                writer.get());
        controller =
            std::make_unique<RunController>(state, *store, *intake, status, host, laneA, laneB,
                                            *settings, clock, dir.file("no-division-list.txt"));
    }

    SourceContext context() { return {&state, controller.get(), intake.get(), settings.get(), {}}; }

    TempDir dir;
    RunState state;
    FakeIntakeSettings intakeSettings;
    ResultModel grid;
    StatusBoard status;
    FakeClock clock;
    FakeHost host;
    RecordingLane laneA, laneB;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<TaskStore> store;
    std::unique_ptr<RecordWriter> writer;
    std::unique_ptr<RecordIntake> intake;
    std::unique_ptr<RunController> controller;
};

} // namespace torvane::test
