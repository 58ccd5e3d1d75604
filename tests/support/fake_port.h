#pragma once

// A port driver for tests: the test pushes bytes in as if the caller typed
// them, reads back what was sent, and switches carrier and ring by hand.
//
//   FakeClock clock;
//   FossilLink link(clock);
//   FakePort& port = useFakePort(link); // and fossilInit(link) is done
//   port.pushInput("JOHN\r");
//   ... code under test ...
//   EXPECT_EQ(port.takeSent(), "Hello JOHN");
//   port.setCarrier(false); // the caller hangs up
//
// With a FakeClock, port events can be scheduled: clock.schedule(5000,
// [&] { port.pushInput("x"); }) makes a key arrive during a wait.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comm/port.h"

namespace zk {

class FakePort final : public PortDriver {
  public:
    // --- what the test controls ---
    // Bytes as if from the caller (or the modem).
    void pushInput(std::string_view bytes) {
        for (char c : bytes)
            input.push_back(static_cast<uint8_t>(c));
    }
    void setCarrier(bool on) { carrier = on; }
    void setRing(bool on) { ring = on; }

    bool carrier = true;
    bool ring = false;
    // open() fails with this reason when it is not empty.
    std::string openFailure;
    // Lowering DTR drops the carrier (as a modem set to hang up on DTR).
    bool dtrHangsUp = true;
    // Output held "in the buffer" until drainOutput(); with autoDrain the
    // buffer is always empty.
    bool autoDrain = true;
    // The next n transmits are refused (a full buffer); -1: refuse all.
    int refuseTransmits = 0;
    // Called with every byte the driver took (to script a modem's answers).
    std::function<void(uint8_t)> onTransmit;
    // The window size the caller's side reported, if any.
    std::optional<CallerWindow> window;

    // --- what the test reads ---
    std::string sent;          // every byte taken, in order
    std::deque<uint8_t> input; // not yet read
    size_t pendingOutput = 0;  // bytes "in the buffer" (autoDrain off)
    bool dtr = false;
    bool isOpen = false;
    uint8_t settings = 0;
    std::vector<bool> dtrChanges; // every setDtr call
    int outputPurges = 0;
    int inputPurges = 0;
    size_t purgedOutput = 0; // bytes still "in the buffer" when it was purged
    int openCalls = 0;
    int closeCalls = 0;
    int services = 0; // service() calls: each one a write and a read on a real line

    std::string takeSent() {
        std::string s;
        s.swap(sent);
        return s;
    }
    void drainOutput() { pendingOutput = 0; }

    // --- PortDriver ---
    bool open(std::string& reason) override;
    void close() override;
    void setLine(uint8_t s) override { settings = s; }
    uint8_t lineSettings() const override { return settings; }
    uint16_t status() override;
    int receive() override;
    bool transmit(uint8_t b) override;
    void setDtr(bool on) override;
    void purgeOutput() override {
        ++outputPurges;
        purgedOutput += pendingOutput;
        pendingOutput = 0;
    }
    void purgeInput() override {
        ++inputPurges;
        input.clear();
    }
    void addPollFds(std::vector<pollfd>&) override {}
    void service() override { ++services; }
    std::string describe() const override { return "fake port"; }
    std::optional<CallerWindow> callerWindow() const override { return window; }
    PortStats stats() const override;

  private:
    uint64_t written_ = 0;
};

// Puts a FakePort into link and initialises the link with it.
FakePort& useFakePort(FossilLink& link);

} // namespace zk
