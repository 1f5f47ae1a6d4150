// Message boxes of the program. Modal boxes answer user actions; a box raised from a timer tick
// does not block and at most one such box is open at a time. Tests can take the boxes instead.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace torvane {

class MessageBoxes {
public:
    // Receives (caption, text) instead of a box being shown; empty to show boxes again.
    using Hook = std::function<void(const QString &caption, const QString &text)>;
    static void setHook(Hook hook);

    // A modal box; returns when the user closed it. With an action text, the box has a second
    // button of that text that runs the action.
    static void showModal(QWidget *parent, const QString &caption, const QString &text,
                          const QString &actionText = QString(),
                          const std::function<void()> &action = {});
    // A box that does not wait; while one is open, a new text replaces its text.
    static void showNonBlocking(QWidget *parent, const QString &caption, const QString &text);
    // A modal question with a button for each choice: the index of the one clicked, -1 when
    // the box was closed otherwise.
    static int choose(QWidget *parent, const QString &caption, const QString &text,
                      const QStringList &choices);
    // Answers the questions instead of the user (the caption and text go to the hook as well);
    // empty to ask again.
    using ChoiceHook = std::function<int(const QString &text, const QStringList &choices)>;
    static void setChoiceHook(ChoiceHook hook);
};

// A modal box captioned "提示" (the main window's message box).
void showNotice(QWidget *parent, const QString &msg);

} // namespace torvane
