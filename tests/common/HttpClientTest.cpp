// The HTTP client and the GET with retry, against a local server.
#include "common/HttpClient.h"

#include "support/LocalHttpServer.h"

#include <QElapsedTimer>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace torvane;
using torvane::test::LocalHttpServer;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto &r = server_.routes();
        r.Get("/ok", [this](const httplib::Request &req, httplib::Response &res) {
            ++okCalls_;
            lastReferer_ = req.get_header_value("Referer");
            lastAccept_ = req.get_header_value("Accept-Language");
            lastCookie_ = req.get_header_value("Cookie");
            res.set_content("广州市 ok", "text/plain; charset=utf-8");
        });
        r.Get("/fail", [this](const httplib::Request &, httplib::Response &res) {
            ++failCalls_;
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        r.Get("/flaky", [this](const httplib::Request &, httplib::Response &res) {
            if (++flakyCalls_ == 1) {
                res.status = 503;
                return;
            }
            res.set_content("second time", "text/plain");
        });
        r.Get("/moved",
              [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/ok"); });
        r.Get("/login", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Set-Cookie", "session=abc123; Path=/");
            res.set_content("welcome", "text/plain");
        });
        r.Get("/slow", [](const httplib::Request &, httplib::Response &res) {
            std::this_thread::sleep_for(std::chrono::seconds(4));
            res.set_content("too late", "text/plain");
        });
        r.Get("/latin1", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("caf\xE9", "text/plain");
        });
        base_ = server_.start();
    }

    QString url(const char *path) const { return base_ + QString::fromLatin1(path); }

    QString base_;
    std::atomic<int> okCalls_{0}, failCalls_{0}, flakyCalls_{0};
    std::string lastReferer_, lastAccept_, lastCookie_;
    // Last, so that it stops, and its handlers end, before the data they use goes.
    LocalHttpServer server_;
};

TEST_F(HttpClientTest, SuccessReturnsUtf8BodyAndSetsReferer)
{
    HttpClient http;
    http.setHeader("Accept-Language", "zh-cn");
    EXPECT_EQ(httpGetWithRetry(http, url("/ok"), 2), QString::fromUtf8("广州市 ok"));
    EXPECT_EQ(okCalls_, 1);
    EXPECT_EQ(lastAccept_, "zh-cn");
    EXPECT_EQ(lastReferer_, "");
    EXPECT_EQ(http.referer(), url("/ok"));

    // The next request carries the address of the previous one.
    httpGetWithRetry(http, url("/ok"), 2);
    EXPECT_EQ(lastReferer_, url("/ok").toStdString());
}

TEST_F(HttpClientTest, FailingTwiceMakesExactlyTwoRequestsAndReturnsEmpty)
{
    HttpClient http;
    http.setReferer("before");
    EXPECT_EQ(httpGetWithRetry(http, url("/fail"), 2), QString());
    EXPECT_EQ(failCalls_, 2);
    EXPECT_EQ(http.referer(), "before");
}

TEST_F(HttpClientTest, SecondAttemptCanSucceed)
{
    HttpClient http;
    EXPECT_EQ(httpGetWithRetry(http, url("/flaky"), 2), "second time");
    EXPECT_EQ(flakyCalls_, 2);
}

TEST_F(HttpClientTest, AtLeastOneAttemptIsMade)
{
    HttpClient http;
    EXPECT_EQ(httpGetWithRetry(http, url("/fail"), 0), QString());
    EXPECT_EQ(failCalls_, 1);
}

TEST_F(HttpClientTest, RedirectIsFollowedOnlyWhenAllowed)
{
    HttpClient http;
    http.setFollowRedirects(false);
    const HttpResponse response = http.get(url("/moved"));
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(httpGetWithRetry(http, url("/moved"), 2), QString());
    EXPECT_EQ(okCalls_, 0);

    http.setFollowRedirects(true);
    EXPECT_EQ(httpGetWithRetry(http, url("/moved"), 2), QString::fromUtf8("广州市 ok"));
    EXPECT_EQ(okCalls_, 1);
}

TEST_F(HttpClientTest, CookiesAreKeptBetweenRequests)
{
    HttpClient http;
    ASSERT_TRUE(http.get(url("/login")).ok);
    ASSERT_TRUE(http.get(url("/ok")).ok);
    EXPECT_EQ(lastCookie_, "session=abc123");

    HttpClient other;
    ASSERT_TRUE(other.get(url("/ok")).ok);
    EXPECT_EQ(lastCookie_, "");
}

TEST_F(HttpClientTest, ReadTimeoutEndsAStalledRequest)
{
    HttpClient http;
    http.setReadTimeoutMs(1000);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(httpGetWithRetry(http, url("/slow"), 1), QString());
    // The server answers after 4 s; the client gave up well before.
    EXPECT_LT(clock.elapsed(), 3800);
}

TEST_F(HttpClientTest, BodyThatIsNotUtf8CountsAsFailure)
{
    HttpClient http;
    EXPECT_EQ(httpGetWithRetry(http, url("/latin1"), 2), QString());
    EXPECT_EQ(http.referer(), QString());
}

TEST_F(HttpClientTest, RefusedConnectionFailsQuietly)
{
    const int port = server_.port();
    server_.stop();
    HttpClient http;
    const HttpResponse response = http.get(QStringLiteral("http://127.0.0.1:%1/ok").arg(port));
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error.isEmpty());
}

TEST_F(HttpClientTest, AbortedClientMakesNoRequest)
{
    HttpClient http;
    http.abort();
    EXPECT_FALSE(http.get(url("/ok")).ok);
    EXPECT_EQ(okCalls_, 0);
}

TEST_F(HttpClientTest, AbortFromAnotherThreadEndsARunningRequest)
{
    HttpClient http;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        http.abort();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(http.get(url("/slow")).ok);
    aborter.join();
    EXPECT_LT(clock.elapsed(), 3800);
}

TEST_F(HttpClientTest, HeadersCanBeReplacedAndRemoved)
{
    HttpClient http;
    http.setHeader("Accept-Language", "en");
    http.setHeader("accept-language", "zh-cn");
    EXPECT_EQ(http.header("Accept-Language"), "zh-cn");
    ASSERT_TRUE(http.get(url("/ok")).ok);
    EXPECT_EQ(lastAccept_, "zh-cn");
    http.setHeader("Accept-Language", "");
    ASSERT_TRUE(http.get(url("/ok")).ok);
    EXPECT_EQ(lastAccept_, "");
}

} // namespace
