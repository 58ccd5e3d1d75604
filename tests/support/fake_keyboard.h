#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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
    // A key the terminal has sent but the keyboard has not read yet: it
    // enters the buffer (and reaches the listener) at the next look.
    void arrive(KeyCode key) { arrived_.push_back(key); }

  protected:
    void pump() override {
        for (KeyCode k : arrived_)
            pushKey(k);
        arrived_.clear();
    }
    void waitForInput(int64_t deadlineMs) override { clock_.wait({}, deadlineMs); }

  private:
    Clock& clock_;
    std::vector<KeyCode> arrived_;
};

} // namespace zk
