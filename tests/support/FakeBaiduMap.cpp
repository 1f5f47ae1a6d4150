// The Baidu map stand-in: a home page with a search box, a result list that turns its pages,
// a frame, and the search endpoint the page asks (and a worker may ask directly).
#include "support/FakeMapServices.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace torvane::test {

namespace {

// The page keeps a "$" of its own, as the real one does; the program must give it back after
// borrowing the name for its library. The page's code itself never relies on it.
const char *const kBaiduHome = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>地图</title>
<script>
window.$ = function (id) { return document.getElementById(id); };
window.$.own = true;
(function () {
  var query = '', page = 0;
  function byId(id) { return document.getElementById(id); }
  function ask(extra) {
    var x = new XMLHttpRequest();
    x.open('GET', '%1qt=s&wd=' + encodeURIComponent(query) + '&c=1' + extra + '&db=0&t=' +
                  Date.now());
    x.onload = function () {
      var answer = JSON.parse(x.responseText);
      if (answer.verify) askWhoIsThere('/pages/verify');
      else show(answer);
    };
    x.send();
  }
  function show(answer) {
    var list = byId('list'), next = byId('next');
    list.innerHTML = '';
    next.innerHTML = '';
    (answer.content || []).forEach(function (p) {
      var li = document.createElement('li');
      li.textContent = p.name;
      list.appendChild(li);
    });
    if ((page + 1) * %2 < answer.result.total) {
      var a = document.createElement('a');
      a.setAttribute('tid', 'toNextPage');
      a.href = 'javascript:void(0)';
      a.textContent = '下一页';
      a.addEventListener('click', function () {
        ++page;
        ask('&da_src=pcmappg.poi.page&pn=' + page + '&nn=' + page * %2);
      });
      next.appendChild(a);
    }
  }
  document.addEventListener('DOMContentLoaded', function () {
    byId('search-button').addEventListener('click', function () {
      query = byId('sole-input').value;
      page = 0;
      ask('&da_src=searchBox.button&pn=0&nn=0');
    });
  });
})();
%3
</script></head>
<body>
<input id="sole-input" type="text"><button id="search-button" type="button">搜索</button>
<ul id="list"></ul><div id="next"></div>
<iframe src="/frame/news"></iframe>
</body></html>
)HTML";

// JSON as the endpoint writes it: every character beyond ASCII as a \u escape.
std::string asciiJson(const QJsonObject &answer)
{
    const QString text = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    std::string out;
    out.reserve(size_t(text.size()) * 2);
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            out += char(c.unicode());
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c.unicode()));
            out += escaped;
        }
    }
    return out;
}

} // namespace

void FakeMapServices::addBaiduRoutes()
{
    auto &r = server_.routes();
    r.Get("/", [this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        if (!req.has_param("qt")) {
            res.set_header("Cache-Control", "no-store");
            res.set_content(QString::fromUtf8(kBaiduHome)
                                .arg(baiduSearchPrefix() + QStringLiteral("direct&"))
                                .arg(kBaiduPageSize)
                                .arg(verificationPageScript())
                                .toStdString(),
                            "text/html; charset=utf-8");
            return;
        }
        delayAnswer();
        // "wd" is what was typed: city, district (when there is one) and keyword.
        const QStringList words =
            fromStd(req.get_param_value("wd")).split(u' ', Qt::SkipEmptyParts);
        const QString keyword = words.value(words.size() - 1);
        const QString region = words.mid(0, words.size() - 1).join(QString());
        const int page = fromStd(req.get_param_value("pn")).toInt();
        // A search is the page's first ask; our own fetch of it (the same "t") is no new one.
        bool newSearch = false;
        if (fromStd(req.get_param_value("da_src")).startsWith(QStringLiteral("searchBox"))) {
            std::lock_guard lock(mutex_);
            const QString time = fromStd(req.get_param_value("t"));
            newSearch = !baiduSearchTimes_.contains(time);
            baiduSearchTimes_.insert(time);
        }
        if (asksWhoIsThere(region, keyword, newSearch)) {
            res.set_content("{\"verify\":true}", "application/json; charset=utf-8");
            return;
        }
        const int count = countFor(region);
        QJsonArray content;
        for (int i = page * kBaiduPageSize; i < std::min(count, (page + 1) * kBaiduPageSize); ++i) {
            const QPair<qint64, qint64> xy = baiduMercator(i);
            content.append(
                QJsonObject{{"name", title(region, keyword, i)},
                            {"tel", mobile(region, keyword, i)},
                            {"addr", QString(region + QStringLiteral("大道%1号").arg(i + 1))},
                            {"x", QString::number(xy.first)},
                            {"y", QString::number(xy.second)}});
        }
        res.set_content(asciiJson({{"content", content},
                                   {"result", QJsonObject{{"total", count}, {"type", 11}}}}),
                        "application/json; charset=utf-8");
    });
    r.Get(R"(/frame/(\w+))", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!doctype html><html><body><p>frame</p></body></html>",
                        "text/html; charset=utf-8");
    });
}

} // namespace torvane::test
