// What a source driver works with when there is neither a window nor a browser: a run controller
// over a store in a temporary folder, recording lanes and a fake clock. Drivers are made with
// its host().
#pragma once

#include "CollectionFakes.h"
#include "collection/RecordIntake.h"
#include "collection/ResultModel.h"
#include "collection/RunController.h"
#include "collection/StatusBoard.h"
#include "common/AppSettings.h"
#include "sources/SourceTable.h"
#include "store/RecordWriter.h"
#include "store/TaskStore.h"
#include "support/TempDir.h"

#include <QDir>
#include <QSettings>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace torvane::test {

class DriverRig {
public:
    // Makes the parts once app/app.ini names the given service hosts ([Hosts] key, address).
    // The division list is empty: every city is one whole-city task.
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
        intake = std::make_unique<RecordIntake>(grid, status, clock, writer.get());
        dir.write("cityarea.txt", QByteArray());
        controller = std::make_unique<RunController>(
            RunTasks::Parts{*store, *intake, status, laneA, laneB, *settings, clock,
                            [this] { return readLibrary(); }},
            dir.file("cityarea.txt"));
    }

    // What the source's driver is made with.
    DriverHost &host(int source) { return controller->driverHost(source); }
    // The host of the run's source (the last one started, or else the first one added).
    DriverHost &host() { return controller->driverHost(source); }
    // The driver runs the source's runs.
    void add(int source, SourceDriver &driver)
    {
        controller->addSource(*findSource(source), driver);
        if (this->source == 0)
            this->source = source;
    }

    // Starts a run of the source as the window would, with `request` for the rest; the test
    // ticks by hand.
    StartResult start(int source, const QString &cities, const QString &keywords)
    {
        this->source = source;
        request.sources = {source};
        request.cityText = cities;
        request.keywordText = keywords;
        if (const SourceProfile *profile = findSource(source))
            intervalMs = int(profile->tickInterval.count());
        const StartResult result = controller->start(request);
        waitForTasks(*controller);
        controller->timerForTests().stop();
        return result;
    }
    // Ticks of the run, the clock moving on by the run's interval before each.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i) {
            clock.ticks += quint32(intervalMs);
            controller->tick();
        }
    }
    // Moves the clock on by one tick of the run without ticking it (for a test that calls a
    // driver's tick operation itself).
    void passTick() { clock.ticks += quint32(intervalMs); }

    const LaneState &laneState(LaneId lane) const { return controller->lane(lane); }
    const Task &taskA() const { return laneState(LaneId::A).task; }
    const Task &taskB() const { return laneState(LaneId::B).task; }
    int stepA() const { return laneState(LaneId::A).step; }
    int stepB() const { return laneState(LaneId::B).step; }
    void setStepA(int step) { host().setStep(LaneId::A, step); }
    void setStepB(int step) { host().setStep(LaneId::B, step); }

    TempDir dir;
    ResultModel grid;
    StatusBoard status;
    FakeClock clock;
    RecordingLane laneA, laneB;
    RunRequest request;
    int source = 0; // the run's
    int intervalMs = 1000;
    std::function<QString()> readLibrary = [] { return QString(); };
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<TaskStore> store;
    std::unique_ptr<RecordWriter> writer;
    std::unique_ptr<RecordIntake> intake;
    std::unique_ptr<RunController> controller;
};

} // namespace torvane::test
