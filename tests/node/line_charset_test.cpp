// The caller's character set, found as the call comes up.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/e2e/harness.h"
#include "tests/node/fake_node.h"
#include "tools/zkdesign/module_source.h"

namespace zk {
namespace {

// The carriage return puts the cursor in column 1; then come the three UTF-8 bytes of one box
// character and the request for the cursor's position. A terminal that reads UTF-8 draws one
// character and reports column 2 (ESC[1;2R). One that reads single bytes draws three and reports
// column 4 (ESC[1;4R).
constexpr const char* PROBE = "\r\xe2\x94\x80\x1b[6n";

// The connect screen's top left corner (CP437 218) on the line.
bool sentUtf8Corner(const std::string& sent) {
    return sent.find("\xe2\x94\x8c") != std::string::npos;
}
bool sentCp437Corner(const std::string& sent) {
    // 0xDA is 218. It does not occur in the UTF-8 corner's bytes E2 94 8C, so one corner cannot
    // satisfy both checks.
    return sent.find('\xDA') != std::string::npos;
}

// A flow that waits for keys for ever, with a box character in its prompt.
const char* const LOOP = R"(
icon 1 input key
  foreColorText = "15"
  backColorText = "0"
  body = "Key ║ "
  varName = "^KY0"
  next = 1
)";

class LineCharsetTest : public NodeTest {
  protected:
    void SetUp() override {
        NodeTest::SetUp();
        std::filesystem::create_directories(root + "/BBS/MODULE");
        CompiledModule m = compileModuleSource(LOOP, "MAIN.zks");
        std::ofstream(root + "/BBS/MODULE/MAIN.ZKM", std::ios::binary)
            .write(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size());
        e2e::writeDefaultLimits(root + "/BBS/LIMITS.ZK");
    }
};

// Each case plays one call on a fresh node in the fake clock's time: the ring at 5 s, F8 at 60 s
// to end the call, Alt-X at 120 s so that run() returns.
TEST_F(LineCharsetTest, CallersCharacterSetIsAskedAtAnswerTimeUnlessForced) {
    struct Case {
        const char* name;
        const char* reply; // the terminal's answer to the probe; null: none
        CharsetChoice choice;
        bool probed, utf8;
    } cases[] = {
        {"UTF-8 terminal: one column", "\x1b[1;2R", CharsetChoice::Auto, true, true},
        {"CP437 terminal: three columns", "\x1b[1;4R", CharsetChoice::Auto, true, false},
        {"silent terminal", nullptr, CharsetChoice::Auto, true, false},
        {"a late answer to an earlier question first", "\x1b[9;1R\x1b[1;2R", CharsetChoice::Auto,
         true, true},
        {"forced CP437", "\x1b[1;2R", CharsetChoice::Cp437, false, false},
        {"forced UTF-8", nullptr, CharsetChoice::Utf8, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeNode n(settings);
        int64_t connectScreenAt = -1, answeredAt = -1;
        n.clock.schedule(5000, [&] {
            n.ringAndConnectOnAnswer();
            n.port->charsetChoice = c.choice;
            // The handler already on the port is copied into prev before the assignment replaces
            // it. It must still run, because the carrier comes up inside it: comparing the carrier
            // before and after the call gives the moment of the answer.
            n.port->onTransmit = [&, prev = n.port->onTransmit](uint8_t b) {
                const bool wasUp = n.port->carrier;
                prev(b);
                if (!wasUp && n.port->carrier) answeredAt = n.clock.monotonicMs();
                const std::string& s = n.port->sent;
                // Only the tail of the sent bytes is compared, so the reply goes in when the probe
                // has just gone out and not again for every later byte.
                if (c.reply && s.size() >= std::strlen(PROBE) &&
                    s.compare(s.size() - std::strlen(PROBE), std::strlen(PROBE), PROBE) == 0)
                    n.port->pushInput(c.reply);
                if (connectScreenAt < 0 && (sentUtf8Corner(s) || sentCp437Corner(s)))
                    connectScreenAt = n.clock.monotonicMs();
            };
        });
        n.clock.schedule(60000, [&] { n.keyboard.press({0, scan::F1 + 7}); }); // F8
        n.clock.schedule(120000, [&] { n.keyboard.press({0, scan::ALT_X}); });
        EXPECT_EQ(n.node->run(std::vector<std::string>{}), 0);
        const std::string& sent = n.port->sent;
        EXPECT_EQ(sent.find(PROBE) != std::string::npos, c.probed);
        // Exactly one of the two corners must be there, which also means connectScreenAt has been
        // set by the time it is used below.
        EXPECT_EQ(sentUtf8Corner(sent), c.utf8);
        EXPECT_EQ(sentCp437Corner(sent), !c.utf8);
        // The prompt comes from the module, after the connect screen, so the choice must still
        // hold by then. The double bar is 0xBA in CP437.
        EXPECT_NE(sent.find(c.utf8 ? "Key ║ " : "Key \xBA "), std::string::npos);
        // Asking takes no time beyond the node's two pauses of a second
        // between the carrier and the connect screen.
        ASSERT_GE(answeredAt, 0);
        EXPECT_LE(connectScreenAt - answeredAt, 2000);
    }
}

} // namespace
} // namespace zk
