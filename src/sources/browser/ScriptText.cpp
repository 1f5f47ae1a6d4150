// Values put into the scripts that the lanes run in map pages.
#include "sources/browser/ScriptText.h"

#include "common/Files.h"

#include <QRegularExpression>

namespace torvane {

const QString kTakeLibraryScript =
    QStringLiteral("if(!$j&&window.$&&$.noConflict){var $j=$.noConflict();    $=aaa;}");
QString withLibraryOrAsk(const QString &script)
{
    return QStringLiteral("if(typeof $j===\"function\"){") + script +
           QStringLiteral("}else{app.updateStep(\"20\");}");
}

const QString kNoResultMessage = QStringLiteral("/没有找到相关|未找到相关/");

QString resultPageScript(const ResultPageMarkers &markers, const ResultPageSteps &steps,
                         bool mayTurn)
{
    // Plain DOM: the pages' own $ differ, and some pages have none yet.
    const auto post = [](int step) {
        return QStringLiteral("app.updateStep(\"%1\");return;").arg(step);
    };
    QString script =
        QStringLiteral("(function(){var b=document.body,t=b?String(b.innerText||''):'';"
                       "if(") +
        kNoResultMessage + QStringLiteral(".test(t)){") + post(steps.last) +
        QStringLiteral("}if(!document.querySelector(") + jsString(markers.entry) +
        QStringLiteral(")){") + post(steps.waiting) + u'}';
    if (!markers.more.isEmpty())
        script += QStringLiteral("var more=document.querySelector(") + jsString(markers.more) +
                  QStringLiteral(");if(more){more.click();") + post(steps.expanding) + u'}';
    script += QStringLiteral("var links=document.querySelectorAll(") + jsString(markers.pagerLink) +
              QStringLiteral(");for(var i=0;i<links.length;++i){if(String(links[i].innerText||'')"
                             ".trim()==") +
              jsString(markers.nextText) + QStringLiteral("){");
    script +=
        mayTurn ? QStringLiteral("links[i].click();") + post(steps.turned) : post(steps.waiting);
    return script + QStringLiteral("}}") + post(steps.last) + QStringLiteral("})();");
}

QString jsString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'"': out += QLatin1String("\\\""); break;
        case u'\'': out += QLatin1String("\\'"); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'/':
            // "</script" must not end a script element the text is placed in.
            out += (i > 0 && text.at(i - 1) == u'<') ? QLatin1String("\\/") : QLatin1String("/");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029 ||
                c.isSurrogate()) {
                // Lone surrogates too: escaped, they stay exactly the code units they were.
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            } else {
                out += c;
            }
        }
    }
    out += u'"';
    return out;
}

// The result can stand unquoted in a script: "-1.5e3" and ".5" pass unchanged, "" and "0x10"
// become NaN.
QString jsNumber(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    return number.match(text).hasMatch() ? text : QStringLiteral("NaN");
}

// With nothing between the joined lines, a // comment in the file would swallow all code after it.
QString readScriptLibrary(const QString &path)
{
    return readGbkLines(path).join(QString());
}

} // namespace torvane
