// The settings dialog: de-duplication mode, the Tencent web-service key, the pace and the
// shared task queue.
#pragma once

#include "common/AppSettings.h"
#include "common/BackgroundTask.h"
#include "queue/QueueAddress.h"

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>
#include <utility>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace torvane {

struct EditionTraits;

// The site of the Tencent location service, where keys are registered.
inline constexpr const char *kTencentLbsSite = "https://lbs.qq.com";

// A label that reacts to a left click like a link.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString &text, QWidget *parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl &)>;

    // baseFolder: the working directory at start; the settings live in <baseFolder>/app/app.ini.
    // Loads both settings into the controls and adapts the captions to the edition.
    explicit SettingsDialog(const QString &baseFolder, QWidget *parent = nullptr);

    // Replaces how the link labels open an address (the default browser); an empty opener
    // restores the default.
    static void setUrlOpener(UrlOpener opener);

    // Receives the error of a failed save started by the button; without one it is logged.
    void setErrorHandler(std::function<void(const QString &)> handler);

    // The controls are the live settings, unsaved changes included.
    // The key field holds one key a line; its text is the keys of its lines, "|" between two.
    QString keyText() const;        // the key field as typed
    QString trimmedKeyText() const; // the keys in use, each trimmed, without empty lines
    void setKeyText(const QString &text);
    DedupMode dedupMode() const;
    void setDedupMode(DedupMode mode);
    // "稳妥", "标准" or "快速": how often the next run asks each map.
    PaceSpeed paceSpeed() const;
    void setPaceSpeed(PaceSpeed speed);

    // Writes the settings (the queue's password into the password file) and hides the dialog.
    // Throws SettingsError when the queue's address is none, or a file cannot be written; the
    // dialog then stays open.
    void save();
    void openTutorial();
    void openRegistration();
    // "测试连接": connects to the typed queue address (with the typed password) in the
    // background; queueTested() when the result shows.
    void testQueue();
    QString queueTestText() const;

    // The tutorial and registration addresses behind the two links.
    static QUrl tutorialUrl();
    static QUrl registrationUrl();

Q_SIGNALS:
    // The user changed the key field or the de-duplication mode (saved or not).
    void tencentKeyEdited(const QString &trimmedKey);
    void dedupModeChanged(DedupMode mode);
    // The settings were written.
    void saved();
    void queueTested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadSettings();
    void applyEdition(const EditionTraits &edition);
    static void openUrl(const QUrl &url);
    // The typed queue address; nothing when the field is empty. Throws SettingsError when it
    // is no such address.
    std::optional<QueueAddress> queueAddress() const;

    QString baseFolder_;
    std::function<void(const QString &)> errorHandler_;

    QGroupBox *keyGroup_ = nullptr;
    QRadioButton *fullRecordButton_ = nullptr;
    QRadioButton *phoneButton_ = nullptr;
    QPlainTextEdit *keyEdit_ = nullptr;
    QLabel *exampleLabel_ = nullptr;
    LinkLabel *tutorialLink_ = nullptr;
    LinkLabel *registerLink_ = nullptr;
    QLineEdit *queueAddressEdit_ = nullptr;
    QLineEdit *queuePasswordEdit_ = nullptr;
    QPushButton *testQueueButton_ = nullptr;
    QLabel *queueResultLabel_ = nullptr;
    BackgroundTask queueTest_;
    QPushButton *saveButton_ = nullptr;
    std::array<std::pair<PaceSpeed, QRadioButton *>, 3> paceButtons_{};
};

} // namespace torvane
