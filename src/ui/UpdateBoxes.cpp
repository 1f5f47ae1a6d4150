// Message boxes of the update window.
#include "ui/UpdateBoxes.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace torvane {

namespace {

// Shows the modal boxes, or hands a description of each to a hook when one is set and shows
// nothing. With a hook, question and input get their results from two first-in, first-out queues
// that pushAnswer and pushInput fill. Hook and queues live in one process-wide state behind a
// mutex, which is held only to copy or change them, not while a hook or a dialog runs.
struct HookState {
    std::mutex mutex;
    UpdateBoxes::Hook hook;
    QList<bool> answers;
    QList<std::optional<QString>> inputs;
};

HookState &state()
{
    static HookState s;
    return s;
}

// Hands the box to the hook when one is set; true when it took it.
bool hooked(const BoxRecord &box)
{
    UpdateBoxes::Hook hook;
    {
        std::lock_guard lock(state().mutex);
        // Copied under the lock and called after it is released, so a hook can call setHook or
        // pushAnswer itself; the mutex is not recursive and would deadlock.
        hook = state().hook;
    }
    if (!hook)
        return false;
    hook(box);
    return true;
}

} // namespace

QString updateBoxCaption()
{
    return QStringLiteral("系统提示");
}

void UpdateBoxes::setHook(Hook hook)
{
    std::lock_guard lock(state().mutex);
    state().hook = std::move(hook);
}

void UpdateBoxes::pushAnswer(bool yes)
{
    std::lock_guard lock(state().mutex);
    state().answers.append(yes);
}

void UpdateBoxes::pushInput(std::optional<QString> text)
{
    std::lock_guard lock(state().mutex);
    state().inputs.append(std::move(text));
}

void UpdateBoxes::clearAnswers()
{
    std::lock_guard lock(state().mutex);
    state().answers.clear();
    state().inputs.clear();
}

void UpdateBoxes::information(QWidget *parent, const QString &text)
{
    if (hooked({BoxKind::Information, updateBoxCaption(), text}))
        return;
    QMessageBox box(QMessageBox::Information, updateBoxCaption(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void UpdateBoxes::error(QWidget *parent, const QString &text)
{
    if (hooked({BoxKind::Error, updateBoxCaption(), text}))
        return;
    QMessageBox box(QMessageBox::Critical, updateBoxCaption(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool UpdateBoxes::question(QWidget *parent, const QString &caption, const QString &text,
                           bool errorIcon, bool onTop)
{
    if (hooked({errorIcon ? BoxKind::ErrorQuestion : BoxKind::Question, caption, text})) {
        std::lock_guard lock(state().mutex);
        // The hook has already run by now, so it can push the answer to the very box it was given.
        return state().answers.isEmpty() ? false : state().answers.takeFirst();
    }
    QMessageBox box(errorIcon ? QMessageBox::Critical : QMessageBox::Question, caption, text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Texts from the manifest and the network: never rich text.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
    box.button(QMessageBox::No)->setText(QStringLiteral("否"));
    if (onTop)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // Escape or closing the box counts as No, the only button with the reject or no role, so the
    // result is false.
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> UpdateBoxes::input(QWidget *parent, const QString &caption,
                                          const QString &prompt, const QString &value)
{
    if (hooked({BoxKind::Input, caption, prompt})) {
        std::lock_guard lock(state().mutex);
        // A queued nullopt plays a cancel, as an empty queue does; a queued empty string is an
        // accepted empty entry.
        return state().inputs.isEmpty() ? std::nullopt : state().inputs.takeFirst();
    }
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    return ok ? std::optional<QString>(text) : std::nullopt;
}

} // namespace torvane
