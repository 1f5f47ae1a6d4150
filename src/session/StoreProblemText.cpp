// What the user is told about a problem of the store.
#include "session/StoreProblemText.h"

#include <QCoreApplication>
#include <QDir>

namespace torvane {

namespace {

// The problem's text for each reader: the window's, then the command line's. %1 is the path,
// %2 what the system said (only the command line says it).
struct ProblemTexts {
    const char *window;
    const char *commandLine;
};

ProblemTexts textsOf(StoreProblem::Kind kind)
{
    switch (kind) {
    case StoreProblem::None: break;
    case StoreProblem::InUse:
        return {
            "这个文件夹里的 Torvane 已经在运行，同一个文件夹只能运行一个 Torvane：%1\n"
            "请使用已经打开的窗口，或者把软件复制到另一个文件夹再运行。",
            QT_TRANSLATE_NOOP(
                "StoreProblemText",
                "the folder %1 is in use by another running Torvane; only one Torvane can use a "
                "folder at a time")};
    case StoreProblem::FolderNotWritable:
        return {
            "程序文件夹不能写入，采集的数据无法保存：%1\n"
            "请把软件放到可以写入的文件夹，或者检查这个文件夹的权限，然后点“重试”。",
            QT_TRANSLATE_NOOP(
                "StoreProblemText",
                "cannot write in the folder %1 (%2): run torvane-cli in a folder it can write to")};
    case StoreProblem::FolderInPlace:
        return {
            "数据文件的位置被一个文件夹占用了：%1\n请移走或改名这个文件夹，然后点“重试”。",
            QT_TRANSLATE_NOOP("StoreProblemText", "the store %1 is a folder: move or rename it")};
    case StoreProblem::ReadOnlyFile:
        return {
            "数据文件是只读的，采集的数据无法保存：%1\n"
            "请去掉它的只读属性或者检查权限，然后点“重试”。",
            QT_TRANSLATE_NOOP("StoreProblemText", "the store %1 is read-only: make it writable")};
    case StoreProblem::CannotRead:
        return {"无法读取数据文件：%1\n请检查这个文件和磁盘，然后点“重试”。",
                QT_TRANSLATE_NOOP("StoreProblemText", "cannot read the store %1 (%2)")};
    case StoreProblem::CannotWrite:
        return {"无法写入数据文件：%1\n请检查磁盘空间和权限，然后点“重试”。",
                QT_TRANSLATE_NOOP(
                    "StoreProblemText",
                    "cannot write the store %1 (%2): check the free space and the permissions")};
    case StoreProblem::NotADatabase:
        return {"数据文件已损坏或者不是数据库文件，无法读取：%1\n",
                QT_TRANSLATE_NOOP("StoreProblemText", "%1 is not a usable store (%2)")};
    case StoreProblem::NewerProgram:
        return {"数据文件来自更新版本的 Torvane，这个版本不能使用它：%1\n"
                "请使用新版本的 Torvane；或者",
                QT_TRANSLATE_NOOP("StoreProblemText",
                                  "%1 was written by a newer Torvane (%2): use that version")};
    case StoreProblem::OtherShape:
        return {
            "数据文件不是 Torvane 的数据库，Torvane 没有改动它：%1\n",
            QT_TRANSLATE_NOOP("StoreProblemText",
                              "%1 is a database of another program (%2) and was left as it is")};
    }
    return {"", ""};
}

// How a store that is no usable store of ours is moved aside for a new one.
QString resetText(StoreProblemReader reader)
{
    return reader == StoreProblemReader::Window
               ? QStringLiteral("点“新建数据文件”会把它改名保存在同一个文件夹里（不会删除），"
                                "再新建一个空的数据文件。")
               : QCoreApplication::translate(
                     "StoreProblemText", "; run again with --reset-store to move it aside under "
                                         "a dated name (it is not deleted) and start a new store");
}

// The text with %1 and %2 put in, in one pass: a path that holds "%2" stays as it is.
QString filledIn(const QString &text, const QString &first, const QString &second)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'%' && i + 1 < text.size() &&
            (text.at(i + 1) == u'1' || text.at(i + 1) == u'2')) {
            out += text.at(i + 1) == u'1' ? first : second;
            ++i;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace

QString storeProblemText(const StoreProblem &problem, StoreProblemReader reader)
{
    if (!problem)
        return QString();
    const ProblemTexts texts = textsOf(problem.kind);
    // The window's texts leave out what the system said (the log has it); the command line's
    // are in its language, with it.
    QString text =
        filledIn(reader == StoreProblemReader::Window
                     ? QString::fromUtf8(texts.window)
                     : QCoreApplication::translate("StoreProblemText", texts.commandLine),
                 QDir::toNativeSeparators(problem.path), problem.reason);
    if (problem.canReset())
        text += resetText(reader);
    return text;
}

} // namespace torvane
