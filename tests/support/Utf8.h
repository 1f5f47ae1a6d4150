// Short forms for UTF-8 literals in tests.
#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

namespace torvane::test {

inline QString u(const char *text)
{
    return QString::fromUtf8(text);
}

inline QStringList uList(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(u(item));
    return list;
}

} // namespace torvane::test
