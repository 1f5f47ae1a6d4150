// torvane-cli: collects without a window, for servers and scheduled jobs. It runs the same
// main window, controller, intake, store and drivers as the program, never shown.
#include "app/CliOptions.h"
#include "app/ProgramSources.h"
#include "collection/Lane.h"
#include "collection/Sources.h"
#include "common/Edition.h"
#include "export/ExportWriters.h"
#include "sources/browser/LaneHost.h"
#include "sources/browser/LocalScheme.h"
#include "store/RecordWriter.h"
#include "ui/CityDialog.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsDialog.h"
#include "update/VersionMarker.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineProfile>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace torvane;

namespace {

std::atomic<int> g_signal{0};

void onSignal(int signal)
{
    g_signal = signal;
}

void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = tree->topLevelItem(i);
        if (group->text(0) == text)
            return group;
        for (int j = 0; j < group->childCount(); ++j) {
            if (group->child(j)->text(0) == text)
                return group->child(j);
        }
    }
    return nullptr;
}

QString rejectionSummary(const RecordIntake &intake)
{
    static const char *const names[RecordIntake::RejectionKinds] = {
        "no contact",       "Chinese in phone", "no title", "title excluded",
        "address excluded", "landline only",    "duplicate"};
    QStringList parts;
    for (int i = 0; i < RecordIntake::RejectionKinds; ++i) {
        const qint64 n = intake.rejections(RecordIntake::Rejection(i));
        if (n > 0)
            parts.append(QStringLiteral("%1 %2").arg(QString::fromLatin1(names[i])).arg(n));
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char **argv)
{
    // No display is needed; the browser engine runs without its sandbox when run as root.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    registerLocalScheme();
    prepareBrowserEngineFlags();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Torvane"));

    QString error;
    const std::optional<CliOptions> parsed = parseCliArguments(app.arguments().mid(1), &error);
    if (!parsed) {
        if (!error.isEmpty())
            say(QStringLiteral("torvane-cli: ") + error + u'\n');
        std::fprintf(error.isEmpty() ? stdout : stderr, "%s", cliUsage().toLocal8Bit().constData());
        return error.isEmpty() ? 0 : 2;
    }
    const CliOptions &options = *parsed;
    std::optional<ExportFormat> outFormat;
    if (!options.out.isEmpty()) {
        outFormat = exportFormatForFile(options.out);
        if (!outFormat) {
            say(QStringLiteral("torvane-cli: --out must end in .csv, .xlsx, .vcf or .txt"));
            return 2;
        }
    }

    QStringList messages;
    MessageBoxes::setHook([&](const QString &, const QString &text) {
        messages.append(text);
        say(QStringLiteral("torvane-cli: ") + text);
    });

    const QString working = QDir::currentPath();
    TForm2 form2({QDir(working).filePath(QStringLiteral("ziv.db")), working, QString(), false});
    try {
        if (!form2.FormCreate())
            return 1;
    } catch (const std::exception &e) {
        say(QStringLiteral("torvane-cli: ") + QString::fromStdString(e.what()));
        return 1;
    }
    TForm5 form5(working);
    TForm3 form3(form2.dataFolder());
    // The browser lanes, with the program's own profile as the window program has it.
    QWebEngineProfile profile(QStringLiteral("torvane"));
    profile.setCachePath(QDir(working).filePath(QStringLiteral("cache")));
    LocalSchemeHandler localFiles(QCoreApplication::applicationDirPath());
    profile.installUrlSchemeHandler(kLocalScheme, &localFiles);
    TForm1 form1(&profile);
    TForm9 form9(&profile);
    form2.attachWindows(form1, form9, &form3, &form5, nullptr);
    ProgramSources sources(form2, form1, form9);
    RunController *controller = form2.controller();
    if (const int ms = qEnvironmentVariableIntValue("TORVANE_TEST_TICK_MS"); ms > 0)
        controller->setIntervalForTests(ms); // for the tests of this program only

    // The window's controls, set as a user would.
    form2.sourceButtons[size_t(options.source - 1)]->setChecked(true);
    form2.cityMemo->setPlainText(options.cities.join(u'\n'));
    form2.keywordMemo->setPlainText(options.keywords.join(u'\n'));
    form2.CheckBox3->setChecked(options.countyLevel);
    form2.CheckBox1->setChecked(options.noLandline);
    form2.CheckBox2->setChecked(!options.keepNoContact);
    form2.excludeEdit->setText(options.excludeTitle.join(u' '));
    form2.excludeEditAddr->setText(options.excludeAddress.join(u' '));
    if (options.phoneDedup)
        (*options.phoneDedup ? form5.radioButton4() : form5.radioButton3())->setChecked(true);
    if (options.key)
        form5.setKeyText(*options.key);
    if (!options.ticks.isEmpty()) {
        try {
            form3.initCityTreeview();
        } catch (const std::exception &e) {
            say(QStringLiteral("torvane-cli: ") + QString::fromStdString(e.what()));
            return 1;
        }
        for (const QString &tick : options.ticks) {
            QTreeWidgetItem *node = findNode(form3.treeView(), tick);
            if (!node) {
                say(QStringLiteral("torvane-cli: no node \"%1\" in the city tree").arg(tick));
                return 2;
            }
            if (!form3.IsChecked(node)) {
                form3.SetChecked(node, true);
                form3.tvToggleCheckbox(node, true);
            }
        }
    }

    RecordWriter *store = form2.recordWriter();
    const qint64 firstId = store->lastId();
    int exitCode = 0;
    int lastTask = 0;
    QObject::connect(controller, &RunController::progressChanged, &app, [&] {
        if (!controller->isRunning() || controller->tasksStarted() == lastTask)
            return;
        lastTask = controller->tasksStarted();
        const TaskFields task = controller->lastTaskTaken();
        say(QStringLiteral("task %1 of %2: %3 %4 %5 | accepted %6 | rejected: %7")
                .arg(controller->tasksStarted())
                .arg(controller->tasksTotal())
                .arg(task.city, task.area, task.keyword)
                .arg(form2.intake().successCount())
                .arg(rejectionSummary(form2.intake())));
    });
    QObject::connect(controller, &RunController::runningChanged, &app, [&](bool running) {
        if (running)
            return;
        form2.intake().flush();
        const qint64 accepted = form2.intake().successCount();
        say(QStringLiteral("done: %1 tasks, %2 records accepted in %3 s | rejected: %4")
                .arg(controller->tasksStarted())
                .arg(accepted)
                .arg(controller->elapsedMs() / 1000)
                .arg(rejectionSummary(form2.intake())));
        if (controller->problemCount() > 0)
            say(QStringLiteral("service problems: %1, the last: %2")
                    .arg(controller->problemCount())
                    .arg(controller->lastProblem()));
        if (outFormat) {
            try {
                const ExportResult result = exportToFile(
                    [&](const RecordVisitor &visit) { store->forEachStored(visit, firstId); },
                    {*outFormat, 0, QString(), exportShowsLocationColumns()}, options.out, true);
                say(QStringLiteral("wrote %1 records to %2").arg(result.records).arg(options.out));
            } catch (const std::exception &e) {
                say(QStringLiteral("torvane-cli: cannot write %1: %2")
                        .arg(options.out, QString::fromStdString(e.what())));
                exitCode = 1;
            }
        }
        QCoreApplication::exit(exitCode);
    });

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, &app, [&] {
        if (g_signal == 0 || !controller->isRunning())
            return;
        say(QStringLiteral("torvane-cli: interrupted, stopping"));
        exitCode = 130;
        controller->stopBtnClick();
    });
    signalWatch.start(100);

    // The lanes' first page ends loading before the run starts, so that its load end is not
    // taken for one of the run's pages.
    for (LaneHost *lane : {static_cast<LaneHost *>(&form1), static_cast<LaneHost *>(&form9)}) {
        QEventLoop wait;
        QObject::connect(lane, &LaneHost::loadFinished, &wait, &QEventLoop::quit);
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        if (lane->mainFrameLoadEnds() == 0)
            wait.exec();
    }

    form2.caijiClick();
    if (!controller->isRunning()) {
        say(QStringLiteral("torvane-cli: the run did not start"));
        return 2;
    }
    say(QStringLiteral("collecting from %1: %2 tasks")
            .arg(sourceLabel(options.source, editionTag()))
            .arg(controller->tasksTotal()));
    return app.exec();
}
