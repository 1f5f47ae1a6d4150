// Lets a test state that Qt warnings are expected while an object of this type lives.
#pragma once

namespace torvane::test {

class ExpectQtWarnings {
public:
    ExpectQtWarnings();
    ~ExpectQtWarnings();
    ExpectQtWarnings(const ExpectQtWarnings &) = delete;
    ExpectQtWarnings &operator=(const ExpectQtWarnings &) = delete;
};

} // namespace torvane::test
