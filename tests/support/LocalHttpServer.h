// An HTTP server on 127.0.0.1 for one test, running on its own thread.
#pragma once

#include <httplib.h>

#include <QString>

#include <chrono>
#include <thread>

namespace torvane::test {

// A request's text as the server library gives it (UTF-8).
inline QString fromStd(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

class LocalHttpServer {
public:
    LocalHttpServer() = default;
    ~LocalHttpServer() { stop(); }
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    httplib::Server &routes() { return server_; }

    // Binds a free port and serves until stop(); returns the base address.
    QString start()
    {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The socket already listens; wait for the accept loop so stop() cannot race it.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return base();
    }
    void stop()
    {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    int port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace torvane::test
