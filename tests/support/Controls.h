// Reaching a window's controls in tests: by the object names the window gives them.
#pragma once

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace torvane::test {

// The child of `window` with that object name and type; fails the test when there is none.
template <typename Control> Control *namedChild(const QWidget &window, const char *name)
{
    auto *control = window.findChild<Control *>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << "no control named " << name;
    return control;
}

} // namespace torvane::test
