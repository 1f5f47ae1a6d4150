// torvane-cli worker: the shared worker of this folder's worker store, telling on the terminal
// what it does, ending the program with collect's exit codes, and handing the held task back
// when the program is interrupted.
#pragma once

#include "app/CliOptions.h"
#include "session/SharedWorker.h"

#include <QObject>
#include <QTimer>

namespace torvane {

class CollectionSession;

class CliWorker : public QObject {
    Q_OBJECT
public:
    CliWorker(const CliOptions &options, CollectionSession &session, SharedQueue &queue);
    // Works until no task of its sources is pending or held (with --follow: until stopped);
    // the exit code, as collect's.
    int exec();

private:
    void onEnded(SharedWorker::End end);

    const CliOptions &options_;
    SharedQueue &queue_;
    SharedWorker worker_;
    QTimer signalWatch_;
    int exitCode_ = 0;
};

} // namespace torvane
