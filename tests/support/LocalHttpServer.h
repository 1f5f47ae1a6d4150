// An HTTP or HTTPS server on 127.0.0.1 for one test, running on its own thread.
#pragma once

#include "support/TestCertificates.h"

#include <httplib.h>

#include <QString>

#include <chrono>
#include <memory>
#include <thread>

namespace torvane::test {

// A request's text as the server library gives it (UTF-8).
inline QString fromStd(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

enum class Tls { Off, On };

class LocalHttpServer {
public:
    // With Tls::On the server speaks https with the certificate of testCertificates(), which
    // only a client given its authority's file trusts.
    explicit LocalHttpServer(Tls tls = Tls::Off) : tls_(tls == Tls::On)
    {
        if (tls_) {
            const TestCertificates &certificates = testCertificates();
            server_ = std::make_unique<httplib::SSLServer>(
                certificates.certFile.toLocal8Bit().constData(),
                certificates.keyFile.toLocal8Bit().constData());
        } else {
            server_ = std::make_unique<httplib::Server>();
        }
    }
    ~LocalHttpServer() { stop(); }
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    httplib::Server &routes() { return *server_; }
    // Whether the server could be set up (the certificates made and loaded).
    bool isValid() const { return server_->is_valid(); }

    // Binds a free port and serves until stop(); returns the base address.
    QString start()
    {
        if (!server_->is_valid())
            return {};
        port_ = server_->bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        // The socket already listens; wait for the accept loop so stop() cannot race it.
        while (!server_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return base();
    }
    void stop()
    {
        server_->stop();
        if (thread_.joinable())
            thread_.join();
    }
    QString base() const
    {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
            .arg(port_);
    }
    int port() const { return port_; }

private:
    bool tls_ = false;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace torvane::test
