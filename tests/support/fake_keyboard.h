#pragma once

#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/host_keyboard.h"

namespace zk {

// A keyboard for tests: keys are pressed by hand (or by actions the fake
// clock runs), waits go through the clock.
class FakeKeyboard final : public Keyboard {
  public:
    explicit FakeKeyboard(Clock& clock) : clock_(clock) {}
    void press(KeyCode key) { pushKey(key); }
    void type(std::string_view text);

  protected:
    void pump() override {}
    void waitForInput(int64_t deadlineMs) override { clock_.wait({}, deadlineMs); }

  private:
    Clock& clock_;
};

} // namespace zk
