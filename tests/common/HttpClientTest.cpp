// The network client and the GET with retry, against a local HTTP server and a local FTP
// server.
#include "common/HttpClient.h"

#include "support/BrokenAnswers.h"
#include "support/LocalFtpServer.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace torvane;
using torvane::test::LocalHttpServer;
using namespace torvane::test;

namespace {

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The routes are set up before the server starts, so no request can come before its
        // handler. The handlers count calls and note request headers in the fixture's members,
        // which the tests read once the client has its answer.
        auto &r = server_.routes();
        r.Get("/ok", [this](const httplib::Request &req, httplib::Response &res) {
            ++okCalls_;
            // A header that wasn't sent reads as an empty string, and the tests use that to check
            // for its absence.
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
            // Just the first call fails. Later ones get a body, so a retry can be told from a
            // single try.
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
            // Four seconds is well past the read timeout and the abort delay used below, so a
            // client that returns sooner must have given up by itself.
            std::this_thread::sleep_for(std::chrono::seconds(4));
            res.set_content("too late", "text/plain");
        });
        r.Get("/latin1", [](const httplib::Request &, httplib::Response &res) {
            // E9 starts a three-byte sequence in UTF-8, but a space follows it, which makes this
            // one byte invalid.
            res.set_content("caf\xE9 ok", "text/plain");
        });
        // The whole resource, or the byte range asked for (206 with Content-Range).
        r.Get("/file", [](const httplib::Request &, httplib::Response &res) {
            // Sixteen bytes, each equal to its own offset as a hex digit, so a range can be
            // checked by eye: 2-5 is "2345".
            res.set_content("0123456789abcdef", "application/octet-stream");
        });
        r.Get("/moved-file",
              [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/file"); });
        // This redirect and the next one leave HTTP, to show that the protocol limit holds for
        // redirect targets as well as for the address asked for.
        r.Get("/to-file", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("file:///etc/hostname");
        });
        r.Get("/to-ftp", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("ftp://127.0.0.1:9/x");
        });
        // "深圳" compressed as the client asks for it, or plain.
        r.Get("/deflated", [this](const httplib::Request &req, httplib::Response &res) {
            lastAcceptEncoding_ = req.get_header_value("Accept-Encoding");
            const QByteArray plain = QByteArray("深圳");
            // The handler answers by what the client offers, so both outcomes of the compression
            // setting can be seen through one address.
            if (lastAcceptEncoding_.find("deflate") == std::string::npos) {
                res.set_content(plain.toStdString(), "text/plain; charset=utf-8");
                return;
            }
            // qCompress writes a four-byte length before the zlib stream that "deflate" is.
            res.set_header("Content-Encoding", "deflate");
            res.set_content(qCompress(plain).mid(4).toStdString(), "text/plain; charset=utf-8");
        });
        // A service gone wrong: answers that never end, trickle, never come, or are too large.
        r.Get("/endless", [this](const httplib::Request &, httplib::Response &res) {
            ++endlessCalls_;
            // The handler is given the leaving flag, so that an answer without an end of its own
            // can stop when the test is over.
            answerEndlessly(res, leaving_);
        });
        r.Get("/trickle", [this](const httplib::Request &, httplib::Response &res) {
            answerTrickling(res, leaving_);
        });
        r.Get("/silent",
              [this](const httplib::Request &, httplib::Response &) { answerNothing(leaving_); });
        r.Get("/large", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string(kLargeBody, ' '), "application/json");
        });
        // Small on the wire, large once decoded.
        r.Get("/deflated-large", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Content-Encoding", "deflate");
            // Three mebibytes of spaces shrink to a small fraction when deflated, so a limit that
            // counted bytes on the wire would let this through.
            res.set_content(qCompress(QByteArray(kLargeBody, ' ')).mid(4).toStdString(),
                            "application/json");
        });
        // Ten megabytes of zeros, deflated to a few kilobytes.
        r.Get("/bomb", [](const httplib::Request &, httplib::Response &res) {
            res.set_header("Content-Encoding", "deflate");
            res.set_content(qCompress(QByteArray(10 * 1024 * 1024, '\0')).mid(4).toStdString(),
                            "application/octet-stream");
        });
        r.Get("/tagged", [this](const httplib::Request &req, httplib::Response &res) {
            lastIfRange_ = req.get_header_value("If-Range");
            // The quotes belong to the tag's value and have to come back unchanged in If-Range.
            res.set_header("ETag", "\"v7\"");
            res.set_header("Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT");
            res.set_content("0123456789abcdef", "application/octet-stream");
        });
        // The address is known only after the start. It has no slash at its end, as the paths
        // bring their own.
        base_ = server_.start();
    }
    // Set before the members are destroyed, so the handlers that wait on it can end and the server
    // can stop.
    void TearDown() override { leaving_ = true; }

    static constexpr qsizetype kLargeBody = 3 * 1024 * 1024;

    QString url(const char *path) const { return base_ + QString::fromLatin1(path); }

    QString base_;
    // The handlers run on the server's threads while the test body runs on its own, hence the
    // atomics.
    std::atomic<int> okCalls_{0}, failCalls_{0}, flakyCalls_{0}, endlessCalls_{0};
    std::atomic<bool> leaving_{false};
    std::string lastReferer_, lastAccept_, lastCookie_, lastAcceptEncoding_, lastIfRange_;
    // Last, so that it stops, and its handlers end, before the data they use goes.
    LocalHttpServer server_;
};

TEST_F(HttpClientTest, SuccessReturnsUtf8BodyAndSetsReferer)
{
    HttpClient http;
    http.setHeader("Accept-Language", "zh-cn");
    EXPECT_EQ(httpGetWithRetry(http, url("/ok"), 2).text(), QString::fromUtf8("广州市 ok"));
    // Two attempts were allowed but one was made: a success ends the retrying.
    EXPECT_EQ(okCalls_, 1);
    EXPECT_EQ(lastAccept_, "zh-cn");
    EXPECT_EQ(lastReferer_, "");
    // After a success the client takes the address it has just fetched as the referer of its next
    // request. The first request had none to send.
    EXPECT_EQ(http.referer(), url("/ok"));

    // The next request carries the address of the previous one.
    httpGetWithRetry(http, url("/ok"), 2);
    EXPECT_EQ(lastReferer_, url("/ok").toStdString());
}

TEST_F(HttpClientTest, FailingTwiceMakesExactlyTwoRequestsAndReturnsEmpty)
{
    HttpClient http;
    // A referer set by hand shows that a failed request leaves it alone.
    http.setReferer("before");
    const HttpText answer = httpGetWithRetry(http, url("/fail"), 2);
    EXPECT_FALSE(answer.ok);
    // The server did send a body, "broken", but the GET with retry drops it and keeps the status
    // and the kind of failure.
    EXPECT_EQ(answer.body, QByteArray());
    EXPECT_EQ(answer.failure, HttpFailure::Status);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(failCalls_, 2);
    EXPECT_EQ(http.referer(), "before");
}

TEST_F(HttpClientTest, SecondAttemptCanSucceed)
{
    HttpClient http;
    const HttpText answer = httpGetWithRetry(http, url("/flaky"), 2);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text(), "second time");
    EXPECT_EQ(flakyCalls_, 2);
}

TEST_F(HttpClientTest, AtLeastOneAttemptIsMade)
{
    HttpClient http;
    // Zero attempts are raised to one, so a caller can't end up with no request by passing a bad
    // count.
    EXPECT_FALSE(httpGetWithRetry(http, url("/fail"), 0).ok);
    EXPECT_EQ(failCalls_, 1);
}

TEST_F(HttpClientTest, RedirectIsFollowedOnlyWhenAllowed)
{
    HttpClient http;
    // With redirects off, the 302 itself is the answer and isn't ok. The count of 0 below shows
    // that its target was never contacted, not even by the retry.
    http.setFollowRedirects(false);
    const HttpResponse response = http.get(url("/moved"));
    EXPECT_FALSE(response.ok);
    EXPECT_EQ(response.status, 302);
    EXPECT_FALSE(httpGetWithRetry(http, url("/moved"), 2).ok);
    EXPECT_EQ(okCalls_, 0);

    http.setFollowRedirects(true);
    EXPECT_EQ(httpGetWithRetry(http, url("/moved"), 2).text(), QString::fromUtf8("广州市 ok"));
    EXPECT_EQ(okCalls_, 1);
}

TEST_F(HttpClientTest, CookiesAreKeptBetweenRequests)
{
    HttpClient http;
    ASSERT_TRUE(http.get(url("/login")).ok);
    ASSERT_TRUE(http.get(url("/ok")).ok);
    // Just the name and value go back to the server. The path attribute steers the client and
    // isn't sent.
    EXPECT_EQ(lastCookie_, "session=abc123");

    // Cookies belong to one client, so a second one starts without them.
    HttpClient other;
    ASSERT_TRUE(other.get(url("/ok")).ok);
    EXPECT_EQ(lastCookie_, "");
}

TEST_F(HttpClientTest, CookiesCanBeTurnedOff)
{
    HttpClient http;
    // Turned off before the login, so the cookie from that answer isn't stored at all.
    http.setKeepCookies(false);
    ASSERT_TRUE(http.get(url("/login")).ok);
    ASSERT_TRUE(http.get(url("/ok")).ok);
    EXPECT_EQ(lastCookie_, "");

    // Turning them off forgets those kept so far.
    HttpClient kept;
    ASSERT_TRUE(kept.get(url("/login")).ok);
    kept.setKeepCookies(false);
    ASSERT_TRUE(kept.get(url("/ok")).ok);
    EXPECT_EQ(lastCookie_, "");
}

TEST_F(HttpClientTest, CompressedAnswersAreDecodedUnlessTurnedOff)
{
    HttpClient http;
    const HttpResponse decoded = http.get(url("/deflated"));
    ASSERT_TRUE(decoded.ok) << decoded.error.toStdString();
    // The offer must really have been sent, or the handler would have answered plainly and the
    // body check would prove nothing.
    EXPECT_NE(lastAcceptEncoding_.find("deflate"), std::string::npos);
    EXPECT_EQ(decoded.body, QByteArray("深圳"));

    // With compression off the header is left out entirely, not sent with an empty value.
    http.setAcceptCompressed(false);
    const HttpResponse plain = http.get(url("/deflated"));
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(lastAcceptEncoding_, "");
    EXPECT_EQ(plain.body, QByteArray("深圳"));
}

// A body past the limit fails the request, counted after decoding, however the server sends it.
class BodyLimitTest : public HttpClientTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(BodyLimitTest, ABodyPastTheLimitIsCutOffAndFails)
{
    HttpClient http;
    HttpRequest request;
    request.url = url(GetParam());
    // The limit is 65,536 bytes for this one request. "/bomb" passes it only after decoding, as
    // its ten mebibytes travel as a few kilobytes, and "/endless" passes it because it never stops
    // sending.
    request.maxBodyBytes = 64 * 1024;
    const HttpResponse answer = http.send(request);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.failure, HttpFailure::SizeLimit);
    // The check allows for a part of the body to be kept, as long as it stays within the limit.
    EXPECT_LE(answer.body.size(), request.maxBodyBytes);
    // Within the limit the same client goes on working.
    EXPECT_TRUE(http.get(url("/ok")).ok);
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodyLimitTest, ::testing::Values("/bomb", "/endless"));

TEST_F(HttpClientTest, ValidatorsAreReadAndIfRangeIsSentWithARange)
{
    HttpClient http;
    const HttpResponse head = http.head(url("/tagged"));
    EXPECT_EQ(head.etag, QStringLiteral("\"v7\""));
    EXPECT_EQ(head.lastModified, QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT"));
    HttpRequest request;
    request.url = url("/tagged");
    request.range = QStringLiteral("2-5");
    // The tag still matches, so the server honours the range. With a changed resource, If-Range
    // would ask for the whole body instead of a piece that doesn't fit the old one.
    request.ifRange = head.etag;
    EXPECT_EQ(http.send(request).body, QByteArray("2345"));
    EXPECT_EQ(lastIfRange_, "\"v7\"");
}

// An https server whose certificate only the test authority vouches for: trusted exactly when
// the client is given that authority's file.
TEST(HttpsClientTest, TrustsAServerOnlyThroughTheGivenAuthority)
{
    ASSERT_TRUE(torvane::test::testCertificates().error.isEmpty());
    LocalHttpServer server(torvane::test::Tls::On);
    server.routes().Get("/x", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("secure", "text/plain");
    });
    const QString base = server.start();
    ASSERT_TRUE(base.startsWith(QStringLiteral("https://")));
    HttpClient http;
    // The handshake fails before there is an HTTP answer, so the check is on completed and not
    // just on ok.
    EXPECT_FALSE(http.get(base + QStringLiteral("/x")).completed);
    http.setCaFile(torvane::test::testCertificates().caFile);
    EXPECT_EQ(http.get(base + QStringLiteral("/x")).body, QByteArray("secure"));
    // An empty path takes the authority away again. The request must fail although the same client
    // has just reached this server.
    http.setCaFile(QString());
    EXPECT_FALSE(http.get(base + QStringLiteral("/x")).completed);
}

// A CA file of our own replaces the system's authorities: a server only they vouch for is not
// trusted beside it.
TEST(HttpsClientTest, ACaFileReplacesTheSystemsAuthorities)
{
    ASSERT_TRUE(torvane::test::testCertificates().error.isEmpty());
    // The test authority stands for the system's, in a folder of hashed certificates.
    QTemporaryDir system;
    ASSERT_TRUE(QFile::copy(torvane::test::testCertificates().caFile, system.filePath("ca.pem")));
    // OpenSSL finds an authority in a folder by a file name made from the hash of its subject. The
    // rehash command makes those names, and without them the copied certificate wouldn't be found.
    ASSERT_TRUE(
        torvane::test::detail::runOpenssl({"rehash", system.path()}, system.path()).isEmpty());
    // Another authority, which vouches for no server here.
    QTemporaryDir elsewhere;
    // Makes a self-signed certificate under another name, valid for a day. The key is left without
    // a passphrase so that the command doesn't stop to ask for one.
    const QString other = torvane::test::detail::runOpenssl(
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other.key", "-out",
         "other.pem", "-days", "1", "-subj", "/CN=Other CA"},
        elsewhere.path());
    ASSERT_TRUE(other.isEmpty()) << other.toStdString();
    LocalHttpServer server(torvane::test::Tls::On);
    server.routes().Get("/x", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("secure", "text/plain");
    });
    const QString base = server.start();
    HttpClient http;
    // The first argument, left empty here, would name a file of authorities. The folder alone
    // stands in for the system's.
    http.setSystemAuthorities({}, QFile::encodeName(system.path()));
    // This must succeed first. Otherwise the refusal below could come from a folder that never
    // worked, not from the replacement.
    EXPECT_EQ(http.get(base + QStringLiteral("/x")).body, QByteArray("secure"))
        << "the system's authorities are trusted without a file of our own";
    http.setCaFile(elsewhere.filePath("other.pem"));
    EXPECT_FALSE(http.get(base + QStringLiteral("/x")).completed);
}

TEST_F(HttpClientTest, RangeAnswerGivesItsRangeLengthAndFinalAddress)
{
    HttpClient http;
    // Starts at -1, which no byte count can be, so a progress callback that is never called shows
    // up.
    qint64 received = -1;
    HttpRequest request;
    // Asks through a redirect, so the range has to be sent again to the new address.
    request.url = url("/moved-file");
    request.range = QStringLiteral("2-5");
    request.onProgress = [&](qint64 bytes) { received = bytes; };
    const HttpResponse part = http.send(request);
    ASSERT_TRUE(part.ok) << part.error.toStdString();
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, QByteArray("2345"));
    EXPECT_EQ(part.contentRange, QStringLiteral("bytes 2-5/16"));
    // Both ends of a range count, so 2-5 is 5 - 2 + 1 = 4 bytes. The total of 16 appears only in
    // the content range.
    EXPECT_EQ(part.contentLength, 4);
    EXPECT_EQ(part.effectiveUrl, url("/file"));
    EXPECT_EQ(received, 4);

    // The next request of the same client asks for the whole resource again.
    const HttpResponse whole = http.get(url("/file"));
    // The range belonged to the one request. Had it stayed with the client, this would be a 206
    // with four bytes.
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), 16);
    EXPECT_EQ(whole.contentRange, QString());
}

TEST_F(HttpClientTest, HeadGivesTheLengthWithoutTheBody)
{
    HttpClient http;
    const HttpResponse answer = http.head(url("/file"));
    ASSERT_TRUE(answer.ok);
    // The length comes from the header alone, since a HEAD answer has no body.
    EXPECT_EQ(answer.contentLength, 16);
    EXPECT_TRUE(answer.body.isEmpty());
    EXPECT_EQ(http.get(url("/file")).body.size(), 16); // the next GET has its body again
}

TEST_F(HttpClientTest, ANonSuccessStatusIsACompletedTransferThatIsNotOk)
{
    HttpClient http;
    const HttpResponse answer = http.get(url("/fail"));
    // Completed means that an answer arrived in full, and ok means that its status was a success
    // too. Here the error page's body is kept, unlike in the GET with retry.
    EXPECT_TRUE(answer.completed);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, QByteArray("broken"));
}

// Addresses of other protocols, asked for or redirected to, are refused.
class HttpClientProtocolTest : public HttpClientTest,
                               public ::testing::WithParamInterface<const char *> {};

TEST_P(HttpClientProtocolTest, OnlyHttpAndHttpsAreSpoken)
{
    const QString address = QString::fromLatin1(GetParam());
    HttpClient http;
    // A parameter that starts with a slash is a path on the test server, which redirects
    // elsewhere. The other one is a full address and is asked for directly.
    const HttpResponse answer = http.get(address.startsWith(u'/') ? base_ + address : address);
    EXPECT_FALSE(answer.completed);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.body.isEmpty());
    EXPECT_FALSE(answer.error.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Addresses, HttpClientProtocolTest,
                         ::testing::Values("file:///etc/hostname", "/to-file", "/to-ftp"));

TEST_F(HttpClientTest, ReadTimeoutEndsAStalledRequest)
{
    HttpClient http;
    // One second against a handler that waits four. A single attempt is made below, so the time
    // measured isn't the sum of two.
    http.setReadTimeoutMs(1000);
    QElapsedTimer clock;
    clock.start();
    const HttpText answer = httpGetWithRetry(http, url("/slow"), 1);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.failure, HttpFailure::TimeLimit);
    // The server answers after 4 s; the client gave up well before.
    EXPECT_LT(clock.elapsed(), 3800);
}

TEST_F(HttpClientTest, BodyThatIsNotUtf8LosesOnlyItsBadBytes)
{
    // One byte that is not UTF-8 becomes U+FFFD; the rest of the answer stays.
    HttpClient http;
    const HttpText answer = httpGetWithRetry(http, url("/latin1"), 2);
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text(), QString::fromUtf8("caf\uFFFD ok"));
    // The bytes in the body have been repaired too, not just the text made from them.
    EXPECT_TRUE(answer.body.isValidUtf8());
    // The answer counts as a success in spite of the bad byte, so the referer moves on.
    EXPECT_EQ(http.referer(), url("/latin1"));
}

// The limits of a request: its whole time, and the size of its body.
struct LimitCase {
    // Becomes part of the test's name through the generator below, so it must be unique and hold
    // no spaces or dashes.
    const char *name;
    const char *path;
    int timeLimitMs;     // 0: none
    qint64 bodyLimit;    // 0: none
    HttpFailure failure; // None: the answer is taken in whole
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const LimitCase &c, std::ostream *os)
{
    *os << c.name;
}

class HttpLimitTest : public HttpClientTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(HttpLimitTest, EndsTheRequestAtItsLimit)
{
    const LimitCase &c = GetParam();
    HttpClient http;
    // Both limits are set on the client here, whereas the body limit test above sets one on a
    // single request.
    http.setTimeLimitMs(c.timeLimitMs);
    http.setBodyLimit(c.bodyLimit);
    const HttpResponse answer = http.get(url(c.path));
    EXPECT_EQ(answer.failure, c.failure) << answer.error.toStdString();
    EXPECT_EQ(answer.ok, c.failure == HttpFailure::None);
    if (c.failure == HttpFailure::None) {
        // The whole body has to be there. One case sets the limit to exactly 3 MiB, the body's own
        // size, so the limit itself is still allowed and only a larger body fails.
        EXPECT_EQ(answer.body.size(), kLargeBody);
    } else {
        EXPECT_FALSE(answer.error.isEmpty());
        // Nothing of a body cut short is kept.
        if (c.failure == HttpFailure::SizeLimit) {
            EXPECT_TRUE(answer.body.isEmpty());
        }
    }
}

constexpr qint64 kMiB = 1024 * 1024;

// The trickle case needs a limit on the whole time: bytes keep arriving, so a timeout between
// reads might never run out. In the decoded case the few bytes on the wire stay under 1 MiB and
// the 3 MiB they decode to do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpLimitTest,
    ::testing::Values(
        LimitCase{"EndlessBodyEndsAtTheSizeLimit", "/endless", 0, kMiB, HttpFailure::SizeLimit},
        LimitCase{"AnnouncedLargerBodyIsRefused", "/large", 0, kMiB, HttpFailure::SizeLimit},
        LimitCase{"CompressedBodyCountsDecoded", "/deflated-large", 0, kMiB,
                  HttpFailure::SizeLimit},
        LimitCase{"BodyOfTheLimitsSizeIsTaken", "/large", 0, 3 * kMiB, HttpFailure::None},
        LimitCase{"TrickleEndsAtTheTimeLimit", "/trickle", 1000, 0, HttpFailure::TimeLimit},
        LimitCase{"SilenceEndsAtTheTimeLimit", "/silent", 1000, 0, HttpFailure::TimeLimit},
        // A client without limits (the updater's) takes what comes.
        LimitCase{"NoLimitsByDefault", "/large", 0, 0, HttpFailure::None}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, EveryAttemptHasTheLimitsAndTheLastFailureIsGiven)
{
    HttpClient http;
    http.setBodyLimit(kMiB);
    const HttpText answer = httpGetWithRetry(http, url("/endless"), 2);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.failure, HttpFailure::SizeLimit);
    EXPECT_TRUE(answer.body.isEmpty());
    // A body that is too large counts as a failed attempt like others, so the second attempt is
    // still made.
    EXPECT_EQ(endlessCalls_, 2);
    // The limits stay with the client.
    EXPECT_EQ(http.get(url("/endless")).failure, HttpFailure::SizeLimit);
}

TEST_F(HttpClientTest, RefusedConnectionFailsQuietly)
{
    // The port is read while the server still runs. Once it is stopped, nothing listens there and
    // the connection is refused.
    const int port = server_.port();
    server_.stop();
    HttpClient http;
    const HttpResponse response = http.get(QStringLiteral("http://127.0.0.1:%1/ok").arg(port));
    EXPECT_FALSE(response.ok);
    // No answer came at all, so the status stays 0, unlike the 500 of a server that did answer.
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.error.isEmpty());
    EXPECT_EQ(response.failure, HttpFailure::Transfer);
}

TEST_F(HttpClientTest, AbortedClientMakesNoRequest)
{
    HttpClient http;
    // The abort comes before there is a request to end. It stays in force, and the count of 0
    // shows that the server wasn't contacted.
    http.abort();
    EXPECT_FALSE(http.get(url("/ok")).ok);
    EXPECT_EQ(okCalls_, 0);
}

TEST_F(HttpClientTest, AbortFromAnotherThreadEndsARunningRequest)
{
    HttpClient http;
    std::thread aborter([&] {
        // The delay lets the request get under way, so the abort meets a running transfer and not
        // an idle client.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        http.abort();
    });
    QElapsedTimer clock;
    clock.start();
    const HttpResponse answer = http.get(url("/slow"));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.failure, HttpFailure::Aborted);
    // Joined before the client goes out of scope, since the thread holds a reference to it.
    aborter.join();
    // The handler needs four seconds, so returning sooner means that the abort cut the wait short.
    EXPECT_LT(clock.elapsed(), 3800);
}

TEST_F(HttpClientTest, ClearedAbortLetsRequestsRunAgain)
{
    HttpClient http;
    http.abort();
    EXPECT_FALSE(http.get(url("/ok")).ok);
    // An abort holds until it is cleared. The single call counted below is the one made after this
    // line.
    http.clearAbort();
    EXPECT_FALSE(http.isAborted());
    EXPECT_TRUE(http.get(url("/ok")).ok);
    EXPECT_EQ(okCalls_, 1);
}

TEST_F(HttpClientTest, HeadersCanBeReplacedAndRemoved)
{
    HttpClient http;
    http.setHeader("Accept-Language", "en");
    // Header names are compared without regard to case, so this replaces the first value and
    // doesn't add a second header.
    http.setHeader("accept-language", "zh-cn");
    EXPECT_EQ(http.header("Accept-Language"), "zh-cn");
    ASSERT_TRUE(http.get(url("/ok")).ok);
    EXPECT_EQ(lastAccept_, "zh-cn");
    // An empty value removes the header, and the server then sees none.
    http.setHeader("Accept-Language", "");
    ASSERT_TRUE(http.get(url("/ok")).ok);
    EXPECT_EQ(lastAccept_, "");
}

// ---- FTP ----

class FtpClientTest : public ::testing::Test {
protected:
    // The folder that the server offers. The client's own files go to the other one, so a download
    // can't be mistaken for its source.
    test::TempDir root;
    test::TempDir local;
    // 200,004 bytes. The different ending makes a file that was resumed at the wrong offset, or
    // cut short, compare as unequal.
    QByteArray content = QByteArray(200000, 'x') + QByteArray("tail");
    std::unique_ptr<test::LocalFtpServer> ftp;

    void SetUp() override
    {
        QDir().mkpath(root.file(QStringLiteral("pub/dir")));
        root.write(QStringLiteral("pub/dir/data.bin"), content);
        // The server writes the commands it receives to a log, and the tests use it to see what
        // was really asked for.
        ftp = std::make_unique<test::LocalFtpServer>(root.path(), QStringLiteral("bob"),
                                                     QStringLiteral("s3cret"),
                                                     root.file(QStringLiteral("commands.log")));
        // Port 0 means that the server didn't start. The assertion ends the set-up here, with the
        // server's own error as the message.
        ASSERT_NE(ftp->port(), 0) << ftp->error().toStdString();
    }
    // The password is the one part that varies, so the same address serves for the good login and
    // the refused one.
    FtpAddress address(const QString &password) const
    {
        return {QStringLiteral("bob"),       password,
                QStringLiteral("127.0.0.1"), QString::number(ftp->port()),
                QStringLiteral("/pub/dir"),  QStringLiteral("data.bin")};
    }
};

TEST_F(FtpClientTest, GivesTheSizeWithoutTransferringTheFile)
{
    HttpClient client;
    const FtpResponse size = client.ftpFileSize(address(QStringLiteral("s3cret")));
    ASSERT_TRUE(size.ok) << size.error.toStdString();
    EXPECT_EQ(size.remoteSize, content.size());
    // No RETR means that no content was requested. The USER check after it shows that commands do
    // reach the log, so the absence means something.
    EXPECT_FALSE(ftp->commands().contains(QStringLiteral("RETR data.bin")));
    EXPECT_TRUE(ftp->commands().contains(QStringLiteral("USER bob")));
}

TEST_F(FtpClientTest, RetrieveResumesAtTheSizeOfThePartialFile)
{
    local.write(QStringLiteral("data.bin"), content.left(1000));
    QFile target(local.file(QStringLiteral("data.bin")));
    // Opened for appending, so the 1,000 bytes already there are kept and new ones go after them.
    ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Append));
    HttpClient client;
    qint64 total = 0;
    qint64 size = 0;
    // The size of the target decides where to resume. With 1,000 bytes present the client sends
    // "REST 1000" and fetches the other 199,004.
    const FtpResponse done = client.ftpRetrieve(
        address(QStringLiteral("s3cret")), target, [&](qint64 bytes) { total = bytes; },
        [&](qint64 bytes) { size = bytes; });
    target.close();
    ASSERT_TRUE(done.ok) << done.error.toStdString();
    // Progress counts from the start of the file, not from the resume point, so it ends at 200,004
    // and matches the size reported by the other callback.
    EXPECT_EQ(total, content.size());
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(local.read(QStringLiteral("data.bin")), content);
    EXPECT_TRUE(ftp->commands().contains(QStringLiteral("REST 1000")));

    // A complete file is not fetched again.
    ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Append));
    EXPECT_TRUE(client.ftpRetrieve(address(QStringLiteral("s3cret")), target).ok);
    // The count of 1 is the RETR of the first call. The second finds the file complete and
    // succeeds without another.
    EXPECT_EQ(ftp->commands().count(QStringLiteral("RETR data.bin")), 1);
}

TEST_F(FtpClientTest, WrongPasswordFails)
{
    QFile target(local.file(QStringLiteral("data.bin")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly | QIODevice::Append));
    HttpClient client;
    const FtpResponse refused = client.ftpRetrieve(address(QStringLiteral("wrong")), target);
    EXPECT_FALSE(refused.ok);
    EXPECT_FALSE(refused.error.isEmpty());
    // A refused login must leave the target empty, or a later try would resume after bytes that
    // aren't part of the file.
    EXPECT_EQ(target.size(), 0);
}

} // namespace
