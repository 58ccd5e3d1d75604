/*
 * Provides the shared fixture for the script tests: a variable store, records, a settable clock
 * and a fake host, joined in one ScriptContext and built afresh for each test.
 */
#pragma once

#include "platform/clock.h"
#include "script/script_context.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

namespace zk::test {

class FakeHost final : public ScriptHost {
  public:
    bool inputWaiting() override { return waiting; }
    CursorPosition localCursor() override { return cursor; }
    std::string programDirectory() override { return directory; }

    bool waiting = false;
    CursorPosition cursor{12, 5};
    std::string directory = "C:\\BBS\\";
};

// A store with its records, wired as the node wires them.
class ScriptTest : public ::testing::Test {
  protected:
    VariableStore store;
    UserRecord user;
    LimitRecord limits;
    ConfigRecord config;
    FakeClock clock{DateTime{2026, 12, 21, 1, 9, 5, 30, 0}};
    FakeHost host;
    // Has to stay last: members are built in the order of declaration, and ctx takes the ones
    // above.
    ScriptContext ctx{store, user, limits, config, clock, host};
};

} // namespace zk::test
