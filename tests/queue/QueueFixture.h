// A case against the throw-away cluster's server, with our tables made afresh; skipped when the
// program runs without such a server.
#pragma once

#include "queue/SharedQueue.h"

#include "support/PostgresServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace torvane::test {

class QueueFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<QueueAddress> server = postgresServer();
        if (!server)
            GTEST_SKIP() << "no PostgreSQL server (run through pg_virtualenv)";
        address = *server;
        emptyQueue(address);
        queue = std::make_unique<SharedQueue>(address);
    }

    QueueAddress address;
    std::unique_ptr<SharedQueue> queue;
};

} // namespace torvane::test
