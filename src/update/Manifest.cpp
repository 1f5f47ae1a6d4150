// Reading the update manifest with Qt's stream reader.
#include "update/Manifest.h"

#include "common/Text.h"

#include <QCoreApplication>
#include <QXmlStreamReader>

#include <memory>

namespace torvane::update {

namespace {

// A small element tree: the manifest is a few kilobytes, and the lookups by name are easier on
// a tree than on the stream.
struct Node {
    QString name;
    QString text;
    QList<std::shared_ptr<Node>> children;

    // The pointer belongs to this node's children list, so it is valid only while the tree lives.
    // Looks at direct children only; of several with the same name the first wins, and none gives
    // nullptr.
    const Node *firstChild(const QString &childName) const
    {
        for (const auto &child : children) {
            if (child->name == childName)
                return child.get();
        }
        return nullptr;
    }
    QString childText(const QString &childName) const
    {
        // An element that is absent and one that holds only blanks both come out as empty text.
        const Node *child = firstChild(childName);
        return child ? trimText(child->text) : QString();
    }
    // The first child of that name and every element after it, whatever their names.
    QList<const Node *> itemsFrom(const QString &childName) const
    {
        QList<const Node *> items;
        bool started = false;
        for (const auto &child : children) {
            // Once started, names are no longer compared: for children Note, AppName, Extra the
            // items are AppName and Extra.
            if (!started && child->name == childName)
                started = true;
            if (started)
                items.append(child.get());
        }
        return items;
    }
};

std::shared_ptr<Node> readTree(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    std::shared_ptr<Node> root;
    // The elements not yet closed, innermost last. These raw pointers own nothing; the nodes stay
    // alive through root and the children lists.
    QList<Node *> open;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            auto node = std::make_shared<Node>();
            node->name = reader.name().toString();
            if (open.isEmpty())
                root = node;
            else
                open.last()->children.append(node);
            open.append(node.get());
            break;
        }
        case QXmlStreamReader::EndElement: open.removeLast(); break;
        case QXmlStreamReader::Characters:
            // Text may arrive in several pieces, around child elements or CDATA for example, so it
            // is appended rather than assigned.
            if (!open.isEmpty())
                open.last()->text += reader.text();
            break;
        default: break;
        }
    }
    // atEnd() also turns true on a parse error, so a cut-off document leaves the loop with a
    // partial tree; this test discards it.
    if (reader.hasError())
        throw ManifestError(
            QCoreApplication::translate("Manifest", "the update manifest is not valid XML: %1")
                .arg(reader.errorString()));
    if (!root)
        throw ManifestError(
            QCoreApplication::translate("Manifest", "the update manifest has no root element"));
    return root;
}

QStringList appNames(const Node &root, const QString &listName)
{
    QStringList names;
    const Node *list = root.firstChild(listName);
    if (!list)
        return names;
    // A blank item stays in the list as ""; readManifest skips such entries itself.
    for (const Node *item : list->itemsFrom(QStringLiteral("AppName")))
        names.append(trimText(item->text));
    return names;
}

} // namespace

UpdateManifest parseManifest(const QByteArray &xml)
{
    // Must outlive every Node pointer used below, since they point into this tree.
    const std::shared_ptr<Node> root = readTree(xml);
    UpdateManifest manifest;
    manifest.appVersion = root->childText(QStringLiteral("AppVersion"));
    manifest.updateMsg = root->childText(QStringLiteral("UpdateMsg"));
    manifest.startUpList = appNames(*root, QStringLiteral("StartUpList"));
    manifest.killTaskList = appNames(*root, QStringLiteral("KillTaskList"));
    if (const Node *list = root->firstChild(QStringLiteral("FileList"))) {
        for (const Node *item : list->itemsFrom(QStringLiteral("File"))) {
            ManifestFile file;
            file.fileName = item->childText(QStringLiteral("FileName"));
            file.downloadUrl = item->childText(QStringLiteral("DownLoadUrl"));
            file.updateMode = item->childText(QStringLiteral("UpdateMode"));
            file.version = item->childText(QStringLiteral("Version"));
            file.modifyDate = item->childText(QStringLiteral("ModifyDate"));
            file.installPath = item->childText(QStringLiteral("InstallPath"));
            file.checkCode = item->childText(QStringLiteral("CheckCode"));
            // A File element without a FileName is still appended, with that field empty; the
            // installer is what skips it.
            manifest.files.append(file);
        }
    }
    return manifest;
}

} // namespace torvane::update
