// The two status lines of a run: what the run does now, and a detail line (the last record
// turned away, the cities skipped, the records kept from earlier). Written by the controller,
// the intake and the drivers; the main window shows them.
#pragma once

#include <QObject>
#include <QString>

namespace torvane {

class StatusBoard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString status() const { return status_; }
    QString detail() const { return detail_; }
    void setStatus(const QString &text)
    {
        status_ = text;
        Q_EMIT statusChanged(text);
    }
    void setDetail(const QString &text)
    {
        detail_ = text;
        Q_EMIT detailChanged(text);
    }

Q_SIGNALS:
    void statusChanged(const QString &text);
    void detailChanged(const QString &text);

private:
    QString status_;
    QString detail_;
};

} // namespace torvane
