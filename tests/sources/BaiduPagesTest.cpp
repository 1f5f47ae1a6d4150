// The Baidu endpoint: capture rule, page addresses, answers, coordinates and the paging fetch.
#include "sources/web/BaiduPages.h"

#include "common/HttpClient.h"
#include "common/Text.h"
#include "support/LocalHttpServer.h"

#include "support/QtPrinters.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace torvane;
using namespace torvane::test;

namespace {

// Checks the Baidu endpoint in two ways: coordinate conversion, address matching, page rewriting
// and answer parsing are called directly with fixed texts, while the paging fetch runs over real
// HTTP against a local server. The fetch tests set the fixture's page numbers first and then call
// fetch(), which gathers record titles and the problem text in the fixture and returns the
// requests the server saw. Those lists grow across calls, so a test that fetches twice clears them
// in between.
const QString kPrefix = QStringLiteral("/?newmap=1&reqflag=pcmap&biz=1&from=webmap&da_par=");

TEST(BaiduCoordinates, ConvertMercatorHundredthsToDegrees)
{
    // The inputs are hundredths, so 1295816400 means 12958164.00; longitude comes before the @ and
    // latitude after it.
    EXPECT_EQ(baiduMercatorToLngLat("1295816400", "483687600"), "116.403901@39.990721");
    // The sign follows the input; a point on the equator lies in the lowest band.
    const QString south = baiduMercatorToLngLat("-1295816400", "-483687600");
    EXPECT_EQ(south, "-116.403901@-39.990721");
    // Only the longitude is pinned here; the latitude for a zero input is left open.
    EXPECT_TRUE(baiduMercatorToLngLat("0", "0").startsWith("0@"));
    EXPECT_THROW(baiduMercatorToLngLat("12a", "5"), ConversionError);
}

TEST(BaiduCapture, TakesOnlyThePagesOwnSearchRequests)
{
    const QString host = "https://map.example.test";
    EXPECT_TRUE(isBaiduSearchAddress("https://map.example.test" + kPrefix + "x&qt=s&wd=a", host));
    // The scheme may differ from the host's, and qt=con counts as a search just as qt=s does.
    EXPECT_TRUE(isBaiduSearchAddress("http://map.example.test" + kPrefix + "&qt=con&", host));
    EXPECT_FALSE(isBaiduSearchAddress("https://map.example.test/?qt=s&wd=a", host));
    EXPECT_FALSE(isBaiduSearchAddress("https://map.example.test" + kPrefix + "&qt=ext", host));
    EXPECT_FALSE(isBaiduSearchAddress("https://other.test" + kPrefix + "&qt=s&", host));
    // A host with a port must match with it.
    EXPECT_TRUE(isBaiduSearchAddress("http://127.0.0.1:8123" + kPrefix + "&qt=s&",
                                     "http://127.0.0.1:8123"));
    EXPECT_FALSE(
        isBaiduSearchAddress("http://127.0.0.1" + kPrefix + "&qt=s&", "http://127.0.0.1:8123"));
}

TEST(BaiduPageAddress, RewritesPageCountAndTime)
{
    const QString url = "https://h" + kPrefix + "&qt=s&wd=a&pn=1&nn=10&t=1500000000000&c=1";
    // nn is the page times ten. t leaves its old place and goes to the end as the given seconds
    // times 1000, so 1700000000 becomes 1700000000000.
    EXPECT_EQ(baiduPageAddress(url, 0, 1700000000),
              "https://h" + kPrefix + "&qt=s&wd=a&pn=0&nn=0&c=1&t=1700000000000");
    EXPECT_EQ(baiduPageAddress(url, 3, 1700000001),
              "https://h" + kPrefix + "&qt=s&wd=a&pn=3&nn=30&c=1&t=1700000001000");
    // No t parameter: none is added.
    EXPECT_EQ(baiduPageAddress("a&pn=5&nn=50&b", 1, 1), "a&pn=1&nn=10&b");
}

TEST(BaiduAnswer, ReadsEscapedContent)
{
    const QString body = u("{\"content\":[{\"name\":\"\\u5e97\\/A\",\"tel\":\"138,\\\"139\","
                           "\"addr\":\"路1号\",\"x\":\"1295816400\",\"y\":\"483687600\"},null,"
                           "{\"name\":\"无坐标\",\"tel\":\"1\",\"addr\":\"a\"}]}");
    const BaiduAnswer answer = readBaiduAnswer(body);
    ASSERT_FALSE(answer.ignored);
    // Three entries give two records: null is skipped, but a place without coordinates is kept
    // with an empty x.
    ASSERT_EQ(answer.records.size(), 2);
    // The escaped slash before A is dropped from the name, as is the escaped quote inside the
    // phone.
    EXPECT_EQ(answer.records[0].title, u("店A"));
    EXPECT_EQ(answer.records[0].phone, "138,139");
    EXPECT_EQ(answer.records[0].x, "116.403901");
    EXPECT_EQ(answer.records[0].y, "39.990721");
    EXPECT_EQ(answer.records[1].x, "");
    EXPECT_EQ(answer.records[0].url, "");
}

TEST(BaiduAnswer, IgnoresResultAnswersAndEmptyContent)
{
    // A result key outweighs the content: the answer is ignored although it lists a place.
    EXPECT_TRUE(
        readBaiduAnswer("{\"result\":{\"error\":1},\"content\":[{\"name\":\"a\"}]}").ignored);
    EXPECT_TRUE(readBaiduAnswer("{\"content\":[]}").ignored);
    EXPECT_TRUE(readBaiduAnswer("not json").ignored);
    EXPECT_TRUE(readBaiduAnswer("").ignored);
    EXPECT_THROW(readBaiduAnswer("{\"content\":\"\\u12\"}"), ConversionError);
}

TEST(BaiduAnswer, ABadCoordinateEndsThePageAndKeepsWhatCameBefore)
{
    // The second entry's x is no number, so reading stops there and the intact third entry is not
    // reached.
    const BaiduAnswer answer = readBaiduAnswer(
        "{\"content\":[{\"name\":\"a\",\"x\":\"1\",\"y\":\"2\"},{\"name\":\"b\",\"x\":\"x\","
        "\"y\":\"2\"},{\"name\":\"c\"}]}");
    ASSERT_EQ(answer.records.size(), 1);
    EXPECT_EQ(answer.records[0].title, "a");
}

// A search endpoint whose pages each name their own first record, or repeat one.
class BaiduFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.routes().Get("/", [this](const httplib::Request &req, httplib::Response &res) {
            // Handlers run on the server's threads, so the request list is shared with fetch() and
            // needs the lock.
            std::lock_guard lock(mutex);
            requests.append(QString::fromStdString(req.target));
            // The leading "0" keeps stoi from throwing when pn is missing: "" is read as "0", and
            // "3" as "03", still 3.
            const int pn = std::stoi("0" + req.get_param_value("pn"));
            if (failFrom >= 0 && pn >= failFrom) {
                res.status = 500;
                return;
            }
            if (pn < emptyPages) {
                res.set_content("{\"content\":[]}", "application/json");
                return;
            }
            // With repeatFrom 3, pages 0 to 2 name themselves and page 5 answers "p3" again.
            const int page = repeatFrom >= 0 && pn >= repeatFrom ? repeatFrom : pn;
            res.set_content("{\"content\":[{\"name\":\"p" + std::to_string(page) +
                                "\",\"tel\":\"1\",\"addr\":\"a\"}]}",
                            "application/json");
        });
        base = server.start();
    }

    QStringList fetch(const QString &query, int stopAfterPages = -1)
    {
        HttpClient http;
        int pages = 0;
        problem = fetchBaiduAddress(
            http, base + kPrefix + query,
            [&](const QList<Record> &records) {
                for (const Record &r : records)
                    names.append(r.title);
                // With stopAfterPages 2 the first call compares 1 < 2 and goes on, the second 2 <
                // 2 and stops. A negative value never stops the fetch.
                return stopAfterPages < 0 || ++pages < stopAfterPages;
            },
            [] { return qint64(1700000000); });
        std::lock_guard lock(mutex);
        return requests;
    }

    QString base;
    std::mutex mutex;
    QStringList requests;
    QStringList names;
    QString problem; // what the last fetch said went wrong
    // Pages below this number answer with an empty content list.
    int emptyPages = 0;
    int repeatFrom = -1;
    int failFrom = -1; // pages from this one on answer with status 500
    // Last, so that it stops, and its handlers end, before the data they use goes.
    LocalHttpServer server;
};

TEST_F(BaiduFetchTest, FirstSearchRequestIsFetchedOnce)
{
    const QStringList seen = fetch("&qt=s&searchBox=1&nn=0&pn=0&");
    EXPECT_EQ(seen.size(), 1);
    EXPECT_EQ(names, QStringList{"p0"});
}

TEST_F(BaiduFetchTest, PagingStartsAtPageZeroAndEndsOnFourEqualFirstNames)
{
    repeatFrom = 3;
    const QStringList seen = fetch("&qt=s&pn=1&nn=10&t=1&");
    ASSERT_EQ(seen.size(), 7); // p0 p1 p2 p3, then p3 three more times
    EXPECT_TRUE(seen[0].contains("&pn=0&nn=0&")) << seen[0].toStdString();
    EXPECT_TRUE(seen[1].contains("&pn=1&nn=10&")) << seen[1].toStdString();
    EXPECT_TRUE(seen[0].endsWith("&t=1700000000000")) << seen[0].toStdString();
}

TEST_F(BaiduFetchTest, ThreeEmptyPagesAtTheStartEndThePaging)
{
    emptyPages = 100;
    EXPECT_EQ(fetch("&qt=s&pn=1&nn=10&").size(), 3);
    EXPECT_TRUE(names.isEmpty());
}

TEST_F(BaiduFetchTest, AFailedPageEndsThePagingAndSaysWhy)
{
    failFrom = 2;
    const QStringList seen = fetch("&qt=s&pn=1&nn=10&");
    ASSERT_EQ(seen.size(), 4); // pages 0 and 1, then page 2 twice
    EXPECT_TRUE(seen[3].contains("&pn=2&"));
    EXPECT_EQ(names, QStringList({"p0", "p1"}));
    EXPECT_EQ(problem, QString::fromUtf8("请求失败（HTTP 500）"));

    // The first search alike.
    requests.clear();
    names.clear();
    failFrom = 0;
    // Two requests for one page: a failed first search is tried once more, like a failed later
    // page.
    EXPECT_EQ(fetch("&qt=s&searchBox=1&nn=0&pn=0&").size(), 2);
    EXPECT_EQ(problem, QString::fromUtf8("请求失败（HTTP 500）"));
}

TEST_F(BaiduFetchTest, AtMost81PagesAndAStoppedRunEndsAtOnce)
{
    // Each page has a new name here, so only the page limit can end the fetch: pages 0 to 80.
    // Neither the limit nor a stop by the caller counts as a problem.
    EXPECT_EQ(fetch("&qt=s&pn=1&nn=10&").size(), 81);
    EXPECT_EQ(problem, QString());
    requests.clear();
    names.clear();
    EXPECT_EQ(fetch("&qt=s&pn=1&nn=10&", 2).size(), 2);
    EXPECT_EQ(problem, QString());
}

} // namespace
