// The settings dialog: de-duplication mode and the Tencent web-service key.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <functional>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace torvane {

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

class TForm5 : public QDialog {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl &)>;

    // baseFolder: the working directory at start; the settings live in <baseFolder>/app/app.ini.
    // Loads both settings into the controls and adapts the captions to the edition.
    explicit TForm5(const QString &baseFolder, QWidget *parent = nullptr);

    // Replaces how the link labels open an address (the default browser); an empty opener
    // restores the default.
    static void setUrlOpener(UrlOpener opener);

    // Receives the error of a failed save started by the button; without one it is logged.
    void setErrorHandler(std::function<void(const QString &)> handler);

    // The controls are the live settings, unsaved changes included.
    QString keyText() const;        // the key field as typed
    QString trimmedKeyText() const; // the key in use
    void setKeyText(const QString &text);
    bool phoneDedup() const; // true: records with equal phone numbers are duplicates

    // Writes both settings and hides the dialog. Throws SettingsError when the file cannot be
    // written; the dialog then stays open.
    void saveBtnClick();
    void MlSkinLabel5Click();
    void MlSkinLabel6Click();

    // The tutorial and registration addresses behind the two links.
    static QUrl tutorialUrl();
    static QUrl registrationUrl();

    QGroupBox *groupBox1() const { return GroupBox1; }
    QGroupBox *groupBox2() const { return GroupBox2; }
    QRadioButton *radioButton3() const { return RadioButton3; }
    QRadioButton *radioButton4() const { return RadioButton4; }
    QLineEdit *keyField() const { return keyEdit; }
    QLabel *exampleLabel() const { return MlSkinLabel3; }
    LinkLabel *tutorialLink() const { return MlSkinLabel5; }
    LinkLabel *registerLink() const { return MlSkinLabel6; }
    QPushButton *saveButton() const { return saveBtn; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void applyEdition(const QString &tag);
    static void openUrl(const QUrl &url);

    QString baseFolder_;
    std::function<void(const QString &)> errorHandler_;

    QGroupBox *GroupBox1 = nullptr;
    QRadioButton *RadioButton3 = nullptr;
    QRadioButton *RadioButton4 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *keyCaptionLabel = nullptr;
    QLineEdit *keyEdit = nullptr;
    QLabel *requiredLabel = nullptr;
    QLabel *MlSkinLabel3 = nullptr;
    QLabel *quotaLabel = nullptr;
    LinkLabel *MlSkinLabel5 = nullptr;
    LinkLabel *MlSkinLabel6 = nullptr;
    QPushButton *saveBtn = nullptr;
};

} // namespace torvane
