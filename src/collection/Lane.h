// What a driver and the controller need of a browser lane; a test can record the calls instead.
#pragma once

#include <QString>

namespace torvane {

class Lane {
public:
    virtual ~Lane() = default;
    // Navigates the main frame to the address.
    virtual void loadUrl(const QString &url) = 0;
    // Shows the HTML text in the main frame under the given address.
    virtual void loadHtml(const QString &html, const QString &baseUrl) = 0;
    // Runs a script in the main frame.
    virtual void runScript(const QString &script) = 0;
};

// A lane for runs whose source loads no page.
class NullLane : public Lane {
public:
    void loadUrl(const QString &) override {}
    void loadHtml(const QString &, const QString &) override {}
    void runScript(const QString &) override {}
};

} // namespace torvane
