// Stand-ins for the windows, lanes, clock and drivers around the run controller and the intake.
#pragma once

#include "collection/Clock.h"
#include "collection/Lane.h"
#include "collection/RecordIntake.h"
#include "collection/RunController.h"
#include "collection/SourceDriver.h"

#include <QStringList>

#include <functional>

namespace torvane::test {

// Records every call in order, as "url <address>", "html <base>" or "script <text>".
class RecordingLane : public Lane {
public:
    void loadUrl(const QString &url) override
    {
        calls.append(QStringLiteral("url ") + url);
        if (onLoad)
            onLoad(url); // a page that loads at once
    }
    void loadHtml(const QString &html, const QString &baseUrl) override
    {
        calls.append(QStringLiteral("html ") + baseUrl);
        lastHtml = html;
    }
    void runScript(const QString &script) override
    {
        calls.append(QStringLiteral("script ") + script);
    }
    QStringList calls;
    QString lastHtml;
    std::function<void(const QString &url)> onLoad;
};

class FakeClock : public Clock {
public:
    quint32 tickCount() const override { return ticks; }
    QDateTime now() const override { return when; }
    quint32 ticks = 1000;
    QDateTime when = QDateTime(QDate(2026, 12, 13), QTime(10, 15, 0));
};

class FakeIntakeSettings : public IntakeSettings {
public:
    bool rejectWithoutContact() const override { return noContact; }
    bool rejectLandlineOnly() const override { return noLandline; }
    bool dedupByPhone() const override { return phoneMode; }
    bool noContact = true;
    bool noLandline = false;
    bool phoneMode = false;
};

class FakeHost : public ControllerHost {
public:
    RunForm readForm() const override { return form; }
    QStringList selectedCities(bool withProvince) override
    {
        askedWithProvince = withProvince;
        return ticked;
    }
    QString tencentKeyText() const override { return key; }
    void setTencentKeyText(const QString &k) override { key = k; }
    void showSettingsDialog() override { ++settingsShown; }
    void showMessage(const QString &message) override { messages.append(message); }

    RunForm form;
    QStringList ticked;
    bool askedWithProvince = false;
    QString key;
    int settingsShown = 0;
    QStringList messages;
};

// A driver whose tick runs a test's function.
class ScriptedDriver : public SourceDriver {
public:
    void tickLaneA() override
    {
        ++ticksA;
        if (onTickA)
            onTickA();
    }
    void tickLaneB() override { ++ticksB; }
    QString hostPageHtml() const override { return QStringLiteral("<html>host</html>"); }
    std::function<void()> onTickA;
    int ticksA = 0;
    int ticksB = 0;
};

} // namespace torvane::test
