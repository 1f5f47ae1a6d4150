// The update window's message boxes, titled "系统提示". Tests can take the boxes and give the
// answers to questions and input boxes in advance.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace torvane {

enum class BoxKind { Information, Error, Question, ErrorQuestion, Input };

struct BoxRecord {
    BoxKind kind;
    QString caption;
    QString text;
};

class UpdateBoxes {
public:
    // Receives every box instead of it being shown; questions then take the next queued answer
    // (no when none is queued) and input boxes the next queued text (cancel when none).
    using Hook = std::function<void(const BoxRecord &box)>;
    static void setHook(Hook hook);
    static void pushAnswer(bool yes);
    static void pushInput(std::optional<QString> text);
    static void clearAnswers();

    static void information(QWidget *parent, const QString &text);
    static void error(QWidget *parent, const QString &text);
    // Yes/no; `errorIcon` picks the error icon instead of the question icon. True for yes.
    static bool question(QWidget *parent, const QString &caption, const QString &text,
                         bool errorIcon = false, bool onTop = false);
    // A line input box; nothing when cancelled.
    static std::optional<QString> input(QWidget *parent, const QString &caption,
                                        const QString &prompt, const QString &value);
};

// The caption of the update window's boxes.
QString updateBoxCaption();

} // namespace torvane
