// What the user is told about a problem of the store: what is wrong and what to do about it,
// one text for each problem, in the words of the program that tells it.
#pragma once

#include "store/StoreProblem.h"

#include <QString>

namespace torvane {

// Who is told, and so what they can do about it.
enum class StoreProblemReader {
    Window,      // the window's bar, in Chinese, with the buttons "新建数据文件" and "重试"
    CommandLine, // torvane-cli, in its English, with its option --reset-store
};

QString storeProblemText(const StoreProblem &problem,
                         StoreProblemReader reader = StoreProblemReader::Window);

} // namespace torvane
