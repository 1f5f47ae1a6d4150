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

namespace {

std::atomic<int> g_expectedWarnings{0};

void failOnWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    if (g_expectedWarnings.load() > 0)
        return;
    ADD_FAILURE() << "unexpected Qt message: " << message.toStdString();
}

} // namespace

namespace torvane::test {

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
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
#ifdef TORVANE_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    qInstallMessageHandler(failOnWarning);
    return RUN_ALL_TESTS();
}
