// Stand-ins for the map pages the program reads by scraping: Sogou's home page (on a server of
// its own, as it also lives at "/"), 360's classic page "/old" and Mapbar's search page
// "/search/". Each page asks the shared search endpoint for its results and turns its own
// result pages; the pages of 360 and Mapbar bring their own jQuery as "$", as the real ones do.
#include "support/FakeMapServices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace torvane::test {

namespace {

// A site that suspects automated searches answers with a page that asks who is there instead;
// its button passes the check (a request to the address given), and the next search finds
// results again.
const char *const kAskWhoIsThere = R"JS(
function askWhoIsThere(verifyAddress) {
  document.title = '安全验证';
  document.body.innerHTML = '<div id="verifyBox"><p>请完成安全验证：拖动滑块完成拼图</p>' +
                            '<button id="verifyButton" type="button">验证</button></div>';
  document.getElementById('verifyButton').onclick = function () {
    var x = new XMLHttpRequest();
    x.open('GET', verifyAddress, false);
    x.send();
    document.title = '搜索';
    document.getElementById('verifyBox').textContent = '已通过，请重新搜索';
  };
}
)JS";

// What every page shares: the search request and the page size. "%1" is the page's own code.
const char *const kPageCommon = R"JS(
var SIZE = 10;
function byId(id) { return document.getElementById(id); }
function element(tag, cls, text) {
  var e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}
// A search asks for all its results at once and before the click that started it returns;
// turning a page is then only a change of what is shown, so a page is always there whole by
// the next tick.
function search(region, keyword, done) {
  var x = new XMLHttpRequest();
  x.open('GET', '/pages/search?region=' + encodeURIComponent(region) + '&keyword=' +
         encodeURIComponent(keyword) + '&page=0&size=100000', false);
  x.onload = function () {
    var answer = JSON.parse(x.responseText);
    if (answer.verify) askWhoIsThere('/pages/verify');
    else if (!answer.silent) done(answer.items);
  };
  x.send();
}
function pageOf(results, page) { return results.slice(page * SIZE, (page + 1) * SIZE); }
function hasNext(results, page) { return (page + 1) * SIZE < results.length; }
function link(text, onClick) {
  var a = element('a', '', text);
  a.href = 'javascript:void(0)';
  a.onclick = onClick; // as a page script binds it, so both a real and a jQuery click reach it
  return a;
}
)JS";

// Joins the helpers every page uses with the verification function, because search() in the
// helpers calls askWhoIsThere() when it is refused. The result goes in place of "%1" inside each
// page's own function scope, so a page keeps its private copy and adds nothing to the window's
// global names.
QString pageCommon()
{
    return QString::fromUtf8(kPageCommon) + QString::fromUtf8(kAskWhoIsThere);
}

// Sogou: typing a city name alone moves the map to that city, which its box shows; other
// searches look in the city the map shows. "%2" says whether the box shows it. The list shows
// four entries and a "more" button for the rest.
const char *const kSogouPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>搜狗地图</title>
<script>
window.$ = function (id) { return document.getElementById(id); };
window.$.own = true;
</script></head>
<body>
<div id="cityBox">全国</div>
<input id="query" type="text"><button id="map_submit" type="button">搜索</button>
<div id="searchResult"></div><div id="pager"></div>
<script>
(function () {
%1
var results = [], shown = 0;
function add(list, item) {
  var entry = element('div', 'rstOne');
  var title = element('div', 'title');
  title.appendChild(element('a', '', item.name));
  entry.appendChild(title);
  entry.appendChild(element('div', 'address apfloat apright', item.addr));
  entry.appendChild(element('div', 'phone apfloat apright', item.tel));
  list.appendChild(entry);
}
function show(page) {
  shown = page;
  var list = byId('searchResult'), pager = byId('pager'), items = pageOf(results, page);
  list.innerHTML = '';
  pager.innerHTML = '';
  items.slice(0, 4).forEach(function (item) { add(list, item); });
  var rest = items.slice(4);
  if (rest.length > 0) {
    var more = element('div', 'morebtn', '更多结果');
    more.onclick = function () {
      list.removeChild(more);
      rest.forEach(function (item) { add(list, item); });
    };
    list.appendChild(more);
  }
  if (page > 0) {
    var back = link('上一页', function () { show(shown - 1); });
    back.id = 'prepage';
    pager.appendChild(back);
  }
  if (hasNext(results, page)) {
    var next = link('下一页', function () { show(shown + 1); });
    next.id = 'nextpage';
    pager.appendChild(next);
  }
}
// The box shows the map's city; a page whose box stays empty keeps its map in 北京市 unless a
// search names its own city.
var showsCity = %2;
var mapCity = showsCity ? byId('cityBox').textContent : '北京市';
if (!showsCity) byId('cityBox').textContent = '';
byId('map_submit').onclick = function () {
  var words = byId('query').value.split(/\s+/).filter(function (w) { return w; });
  if (words.length === 0) return;
  var city = mapCity;
  if (/市$/.test(words[0])) {
    city = words.shift();
    if (showsCity) {
      mapCity = city;
      byId('cityBox').textContent = city;
    }
    if (words.length === 0) return;
  }
  var keyword = words.pop();
  search(city + words.join(''), keyword, function (items) {
    results = items;
    show(0);
  });
};
})();
</script>
</body></html>
)HTML";

// 360: a search first shows three entries and a "show all" button; the whole page, with its
// pager, follows a moment after that is pressed.
const char *const k360Page = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>360地图</title>
<script src="/static/jquery.js"></script></head>
<body>
<input id="keywordTxt" type="text"><button id="searchButton" type="button">搜索</button>
<div id="list"></div><div class="list_page" id="pager"></div>
<script>
(function () {
%1
var results = [], shown = 0;
function add(list, item) {
  var entry = element('div', 'list_item_details');
  entry.appendChild(element('h4', 'list_item_title', item.name + ' - 详情>>'));
  entry.appendChild(element('p', 'list_item_address_text', '地址：' + item.addr));
  entry.appendChild(element('p', 'poi_address_phone', item.tel));
  list.appendChild(entry);
}
function show(page, whole) {
  shown = page;
  var list = byId('list'), pager = byId('pager'), items = pageOf(results, page);
  list.innerHTML = '';
  pager.innerHTML = '';
  if (results.length === 0) {
    list.appendChild(element('div', 'nodata', '没有找到相关结果，请换个关键词试试'));
    return;
  }
  whole = whole || items.length <= 3;
  (whole ? items : items.slice(0, 3)).forEach(function (item) { add(list, item); });
  if (!whole) {
    var all = element('div', 'show-all-poi', '显示全部');
    all.onclick = function () {
      list.removeChild(all);
      setTimeout(function () { show(page, true); }, 200);
    };
    list.appendChild(all);
    return;
  }
  if (page > 0)
    pager.appendChild(link('上一页', function () { show(shown - 1, true); }));
  if (hasNext(results, page))
    pager.appendChild(link('下一页', function () { show(shown + 1, true); }));
}
byId('searchButton').onclick = function () {
  var words = byId('keywordTxt').value.split(/\s+/).filter(function (w) { return w; });
  if (words.length === 0) return;
  var keyword = words.pop();
  search(words.join(''), keyword, function (items) {
    results = items;
    show(0, false);
  });
};
})();
</script>
</body></html>
)HTML";

// Mapbar: the search comes in the address fragment; every entry links to its own page.
const char *const kMapbarPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>图吧搜索</title>
<script src="/static/jquery.js"></script></head>
<body>
<ul id="olResult"></ul><div id="pnBar"></div>
<script>
(function () {
%1
function param(name) {
  var m = location.hash.match(new RegExp('[#&]' + name + '=([^&]*)'));
  return m ? decodeURIComponent(m[1]) : '';
}
var results = [], shown = 0;
function show(page) {
  shown = page;
  var list = byId('olResult'), pager = byId('pnBar');
  list.innerHTML = '';
  pager.innerHTML = '';
  if (results.length === 0)
    pager.appendChild(element('p', 'noresult', '未找到相关地点'));
  pageOf(results, page).forEach(function (item) {
    var entry = element('li'), heading = element('h2');
    heading.appendChild(link(item.name, function () {}));
    var own = element('a', '', '详情');
    own.href = '/poi/' + item.id;
    heading.appendChild(own);
    entry.appendChild(heading);
    entry.appendChild(element('p', '', item.addr));
    entry.appendChild(element('p', '', item.tel));
    entry.appendChild(element('p', '', '点评'));
    list.appendChild(entry);
  });
  if (page > 0)
    pager.appendChild(link('<', function () { show(shown - 1); }));
  if (hasNext(results, page))
    pager.appendChild(link('>', function () { show(shown + 1); }));
}
if (param('c') && param('k')) {
  search(param('c'), param('k'), function (items) {
    results = items;
    show(0);
  });
}
})();
</script>
</body></html>
)HTML";

// Sends a finished page. With "no-store" the browser keeps no copy, so each load reaches the
// handler again, is recorded again and gets the page as the settings of that moment make it.
void servePage(httplib::Response &res, const QString &html)
{
    res.set_header("Cache-Control", "no-store");
    res.set_content(html.toStdString(), "text/html; charset=utf-8");
}

// Takes a page template whose only placeholder is "%1", the shared script, and hands the filled
// text to the QString overload above. The argument's type picks the overload: a plain template
// comes here, while Sogou's page, which has a second placeholder, is filled by its route and goes
// straight to the other one.
void servePage(httplib::Response &res, const char *html)
{
    servePage(res, QString::fromUtf8(html).arg(pageCommon()));
}

} // namespace

QString FakeMapServices::verificationPageScript()
{
    return QString::fromUtf8(kAskWhoIsThere);
}

// Decides whether a search is refused with the "who is there" answer. A negative
// verificationAfter_ turns the check off; otherwise it is the number of searches answered before
// the check begins. With 2, the first and second searches get results and the third is refused, as
// is every later request until the verify route has set verificationPassed_. Turning a page passes
// newSearch as false: it is judged by the current number without raising it, so the pages of the
// second search can still be turned.
bool FakeMapServices::asksWhoIsThere(const QString &region, const QString &keyword, bool newSearch)
{
    // The number goes up before the tests below, so searches also count while the check is off or
    // already passed. A new search is judged by the value its own increment returned, which keeps
    // two searches arriving together from sharing a number.
    const int searches = newSearch ? ++pageSearches_ : pageSearches_.load();
    if (verificationAfter_ < 0 || searches <= verificationAfter_ || verificationPassed_)
        return false;
    // Counts each refusal, page turns and repeated fetches included, whereas the list below takes
    // only new searches; the two can therefore differ in length.
    ++verificationPagesShown_;
    if (newSearch) {
        // Handlers run on several threads, and the list needs the lock. Callers must come here
        // without holding mutex_, which is why the Baidu route closes its own locked block before
        // it calls.
        std::lock_guard lock(mutex_);
        refusedSearches_.append(region + u' ' + keyword);
    }
    // True means the caller must send its verify answer and return without building results.
    return true;
}

// Registers the scraped pages and the endpoints they call. The page scripts use addresses without
// a host, so their requests go back to whichever server delivered the page; that is why the search
// and verify handlers are registered on both servers. Counters, flags and the request log belong
// to this object and are shared by the two.
void FakeMapServices::addPageRoutes()
{
    // Answers one search in full. It captures only this, so the copies given to the two servers
    // work on the same state.
    const auto searchRoute = [this](const httplib::Request &req, httplib::Response &res) {
        // Recorded before the delay, so a test can see that a request has arrived while its answer
        // is still held back.
        record(req);
        delayAnswer();
        const QString region = fromStd(req.get_param_value("region"));
        const QString keyword = fromStd(req.get_param_value("keyword"));
        // Pages count from 0 here. A missing or unreadable number becomes 0 and so means the first
        // page.
        const int page = fromStd(req.get_param_value("page")).toInt();
        // At least 1, so a request without a size still gets one place per page instead of an
        // empty list.
        const int size = std::max(1, fromStd(req.get_param_value("size")).toInt());
        // Each request counts as a new search: the page script fetches all its results in one go
        // and turns pages in the browser, so no page turn ever arrives here.
        if (asksWhoIsThere(region, keyword, true)) {
            // The script looks at "verify" before anything else and then replaces the page's body,
            // so the answer needs no item list.
            res.set_content(QJsonDocument(QJsonObject{{"verify", true}})
                                .toJson(QJsonDocument::Compact)
                                .toStdString(),
                            "application/json; charset=utf-8");
            return;
        }
        const int count = countFor(region);
        QJsonArray items;
        // The upper bound cuts off the last page: with 23 places and a size of 10, page 2 covers i
        // = 20 to 22, and page 3 starts past the end and gives an empty list. The scripts ask for
        // page 0 with size 100000, which brings everything up to that number.
        for (int i = page * size; i < std::min(count, (page + 1) * size); ++i) {
            const QString name = title(region, keyword, i);
            // The scripts read these fields by name, so renaming one here means changing the
            // templates too. Only Mapbar's page uses "id", to build each entry's link to its own
            // page.
            items.append(
                QJsonObject{{"name", name},
                            {"tel", mobile(region, keyword, i)},
                            {"addr", QString(region + QStringLiteral("中路%1号").arg(i + 1))},
                            {"id", pagePlaceId(region, keyword, i)}});
        }
        // "silent" is true only for a search without results while emptyAnswersSilent_ is set. The
        // script then never calls done(), so the page keeps showing what it had, and no "nothing
        // found" notice appears. Otherwise an empty list does reach done() and the page redraws
        // itself.
        res.set_content(QJsonDocument(QJsonObject{{"total", count},
                                                  {"items", items},
                                                  {"silent", count == 0 && emptyAnswersSilent_}})
                            .toJson(QJsonDocument::Compact)
                            .toStdString(),
                        "application/json; charset=utf-8");
    };
    server_.routes().Get("/pages/search", searchRoute);
    sogouServer_.routes().Get("/pages/search", searchRoute);
    // Passes the check. The button's script sends this request synchronously, so the flag is
    // already set when the page changes its title and text, and a search started after that is
    // answered.
    const auto verifyRoute = [this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        verificationPassed_ = true;
        res.set_header("Access-Control-Allow-Origin", "*"); // AMap's page is of no origin
        res.set_content("{}", "application/json");
    };
    server_.routes().Get("/pages/verify", verifyRoute);
    sogouServer_.routes().Get("/pages/verify", verifyRoute);
    // The page is put together on each request, so a change of sogouBoxBlank_ takes effect with
    // the next load.
    sogouServer_.routes().Get("/", [this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        // The two-argument arg() replaces both placeholders in one pass and does not search the
        // inserted script for more of them. The second value becomes a JavaScript literal: "true"
        // leaves 全国 in the box as the map's city, "false" empties the box and makes 北京市 the city
        // for searches that name none.
        servePage(res, QString::fromUtf8(kSogouPage)
                           .arg(pageCommon(),
                                sogouBoxBlank_ ? QStringLiteral("false") : QStringLiteral("true")));
    });
    auto &r = server_.routes();
    r.Get("/old", [this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        servePage(res, k360Page);
    });
    // The browser keeps the address fragment to itself, so this record never holds the city or
    // keyword; they appear in the "/pages/search" request that the page sends next.
    r.Get("/search/", [this](const httplib::Request &req, httplib::Response &res) {
        record(req);
        servePage(res, kMapbarPage);
    });
    // Not recorded, so the library's loads do not turn up among the requests a test looks at.
    r.Get("/static/jquery.js", [](const httplib::Request &, httplib::Response &res) {
        const QByteArray library = jqueryLibrary();
        // An unreadable or empty file becomes a 404, which leaves the page without "$" rather than
        // with an empty script that seems to have loaded.
        if (library.isEmpty()) {
            res.status = 404;
            return;
        }
        res.set_content(library.toStdString(), "application/javascript");
    });
}

// Reads the library from a path fixed when the tests are built; the macro must be a string literal
// for QStringLiteral to accept it. A file that cannot be opened gives an empty array, which the
// route above answers with 404.
QByteArray FakeMapServices::jqueryLibrary()
{
    QFile file(QStringLiteral(TORVANE_JQUERY_PATH));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Derives an id from the search and the place's index, so the same place has the same id each time
// it is listed and a test can work out which id to expect. The "|" signs keep the parts apart, so
// that "ab" with "c" does not hash like "a" with "bc". The hash is written in hexadecimal, filled
// with zeros to at least eight digits: 0x1a2b gives "P00001a2b".
QString FakeMapServices::pagePlaceId(const QString &region, const QString &keyword, int i)
{
    return QStringLiteral("P%1").arg(qHash(region + u'|' + keyword + u'|' + QString::number(i)), 8,
                                     16, QChar(u'0'));
}

} // namespace torvane::test
