// Test entry point: a Qt application object (with widgets for the window tests), and a failure
// for every unexpected Qt warning.
#include "support/QtWarnings.h"

#ifdef TORVANE_TEST_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>

#include <unistd.h>

namespace {

std::atomic<int> g_expectedWarnings{0};

void failOnWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (g_expectedWarnings.load() > 0)
        return;
    // What the headless platform says about window functions it leaves out, and the
    // environment of a CI machine, are not faults of the program.
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
#ifdef TORVANE_TEST_WEB
    // The browser engine finds no GPU on a headless machine and draws in software.
    if (message.contains(QLatin1String("No suitable graphics backend found")) ||
        message.startsWith(
            QLatin1String("WebEngineContext used before QtWebEngineCore::initialize()")))
        return;
#endif
    ADD_FAILURE() << "unexpected Qt message: " << message.toStdString();
}

} // namespace

namespace torvane::test {

#ifdef TORVANE_TEST_WEB
// Defined by the browser tests: what must happen before the application object exists.
void beforeApplication();
#endif

ExpectQtWarnings::ExpectQtWarnings()
{
    ++g_expectedWarnings;
}
ExpectQtWarnings::~ExpectQtWarnings()
{
    --g_expectedWarnings;
}

} // namespace torvane::test

int main(int argc, char **argv)
{
    // Headless whatever the caller's environment; the browser engine refuses to run as root
    // inside its sandbox.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef TORVANE_TEST_WEB
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
#ifdef TORVANE_TEST_WEB
    torvane::test::beforeApplication();
#endif
#ifdef TORVANE_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    qInstallMessageHandler(failOnWarning);
    return RUN_ALL_TESTS();
}
