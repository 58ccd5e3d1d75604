#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "node/node.h"
#include "platform/clock.h"
#include "platform/host_keyboard.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_keyboard.h"
#include "tests/support/fake_port.h"

namespace zk {

// A node on a fake line whose modem answers "OK", with a keyboard the test
// presses keys on.
struct FakeNode {
    explicit FakeNode(const SettingsResult& settings) : keyboard(clock) {
        options.echoScreenLines = false;
        options.keyboard = &keyboard;
        options.portFactory = [this](uint16_t, std::string&) {
            auto p = std::make_unique<FakePort>();
            port = p.get();
            port->carrier = false;
            // A modem in command mode: each command ends in CR and is
            // answered; once a call is connected, bytes are the caller's.
            port->onTransmit = [this](uint8_t b) {
                if (b == '\r' && !port->carrier) port->pushInput("\r\nOK\r\n");
            };
            return std::unique_ptr<PortDriver>(std::move(p));
        };
        node = std::make_unique<Node>(clock, settings, options);
        // A node that should have ended (a lost key, a wait that never ends)
        // fails its test instead of running on for ever.
        clock.schedule(RUN_LIMIT_MS, [] { throw std::runtime_error("the fake node still runs"); });
    }
    static constexpr int64_t RUN_LIMIT_MS = 2LL * 24 * 3600 * 1000;
    // A caller rings; the modem's answer command brings carrier up.
    void ringAndConnectOnAnswer() {
        port->setRing(true);
        port->onTransmit = [this, prev = port->onTransmit](uint8_t b) {
            prev(b);
            const std::string& s = port->sent;
            if (s.size() >= 4 && s.compare(s.size() - 4, 4, "ATA\r") == 0) {
                port->setRing(false);
                port->setCarrier(true);
            }
        };
    }
    // The screen holds text somewhere on rows 1..25.
    bool screenShows(const std::string& text) {
        for (int row = 1; row <= 25; ++row) {
            std::string line;
            for (int col = 1; col <= 80; ++col)
                line += static_cast<char>(node->video().charAt(col, row));
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    FakeClock clock;
    FakeKeyboard keyboard;
    NodeOptions options;
    FakePort* port = nullptr;
    std::unique_ptr<Node> node;
};

// A board in a temporary directory, the current directory while a test runs.
class NodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zk-node-XXXXXX";
        root = mkdtemp(tmpl);
        std::filesystem::create_directories(root + "/BBS");
        auto bytes = encodeConfigRecord(defaultConfigRecord("C:\\BBS\\", "John Doe", "Hollow"));
        std::ofstream(root + "/BBS/ZELKOR.CFG", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::ofstream(root + "/BBS/LIMITS.ZK");
        old = std::filesystem::current_path();
        std::filesystem::current_path(root + "/BBS");
        settings.settings.drives.drives['C'] = root;
    }
    void TearDown() override {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(root);
    }
    std::string text(Node& node, int row, int from, int to) {
        std::string s;
        for (int c = from; c <= to; ++c)
            s += static_cast<char>(node.video().charAt(c, row));
        return s;
    }
    std::string root;
    std::filesystem::path old;
    SettingsResult settings;
};

} // namespace zk
