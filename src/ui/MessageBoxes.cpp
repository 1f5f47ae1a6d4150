// Message boxes of the program.
#include "ui/MessageBoxes.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace torvane {

namespace {

// Shows Qt message boxes, or passes their caption and text to a hook that takes their place. The
// hooks and the pointer to the open non-blocking box are function-local statics, built on first
// use and shared by all callers. Setting an empty hook brings the boxes back.
MessageBoxes::Hook &hook()
{
    static MessageBoxes::Hook h;
    return h;
}

MessageBoxes::ChoiceHook &choiceHook()
{
    static MessageBoxes::ChoiceHook h;
    return h;
}

// Turns null by itself when the box is deleted, which tells showNonBlocking() to build a new one.
QPointer<QMessageBox> &openNonBlocking()
{
    static QPointer<QMessageBox> box;
    return box;
}

} // namespace

void MessageBoxes::setHook(Hook h)
{
    hook() = std::move(h);
}

void MessageBoxes::showModal(QWidget *parent, const QString &caption, const QString &text,
                             const QString &actionText, const std::function<void()> &action)
{
    // The hook gets only the caption and text; the action is not run.
    if (hook()) {
        hook()(caption, text);
        return;
    }
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    if (!actionText.isEmpty()) {
        QPushButton *button = box.addButton(actionText, QMessageBox::ActionRole);
        QObject::connect(button, &QPushButton::clicked, [action] {
            if (action)
                action();
        });
    }
    box.exec();
}

void MessageBoxes::showNonBlocking(QWidget *parent, const QString &caption, const QString &text)
{
    if (hook()) {
        hook()(caption, text);
        return;
    }
    QPointer<QMessageBox> &box = openNonBlocking();
    // Only the text changes; the open box keeps its first caption and parent.
    if (box) {
        box->setText(text);
        return;
    }
    box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->open();
}

void MessageBoxes::setChoiceHook(ChoiceHook h)
{
    choiceHook() = std::move(h);
}

int MessageBoxes::choose(QWidget *parent, const QString &caption, const QString &text,
                         const QStringList &choices)
{
    // This hook does not answer the question: without a choice hook the real box still opens and
    // waits.
    if (hook())
        hook()(caption, text);
    if (choiceHook())
        return choiceHook()(text, choices);
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton *> buttons;
    for (const QString &choice : choices)
        buttons.append(box.addButton(choice, QMessageBox::AcceptRole));
    box.addButton(QMessageBox::Cancel);
    box.exec();
    // Cancel is not in the list, so it gives -1; two choices give 0, 1 or -1.
    return int(buttons.indexOf(box.clickedButton()));
}

void showNotice(QWidget *parent, const QString &msg)
{
    MessageBoxes::showModal(parent, QStringLiteral("提示"), msg);
}

} // namespace torvane
