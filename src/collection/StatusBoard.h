// The two status lines of the main window, written by the controller and the intake.
#pragma once

#include <QObject>
#include <QString>

namespace torvane {

class StatusBoard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString status() const { return status_; }
    QString status2() const { return status2_; }
    void setStatus(const QString &text)
    {
        status_ = text;
        Q_EMIT statusChanged(text);
    }
    void setStatus2(const QString &text)
    {
        status2_ = text;
        Q_EMIT status2Changed(text);
    }

Q_SIGNALS:
    void statusChanged(const QString &text);
    void status2Changed(const QString &text);

private:
    QString status_;
    QString status2_;
};

} // namespace torvane
