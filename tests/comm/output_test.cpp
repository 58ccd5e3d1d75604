#include "comm/output.h"

#include <gtest/gtest.h>

#include "comm/console.h"
#include "comm/port.h"
#include "common/config_record.h"
#include "common/stops.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_port.h"

namespace zk {
namespace {

// Records what the later parts would have been asked to do.
struct RecordingHooks : OutputHooks {
    int32_t left = 1000;
    int event = 0;
    std::vector<std::string> calls;
    int keysWaiting = 0;
    std::function<void()> duringRequest;

    int32_t minutesLeft() override { return left; }
    int limitingEvent() override { return event; }
    std::string expandAttributedText(const std::string& text, char) override { return text; }
    void callModule(const std::string& name) override { calls.push_back("module " + name); }
    void runHotkeyCommand(const std::string& c) override { request("hotkey " + c); }
    void runConfigEditor() override { request("config"); }
    void runUserEditor() override { request("user"); }
    void runDesigner() override { request("designer"); }
    void runDosShell() override { request("shell"); }
    bool localKeyWaiting() override { return keysWaiting > 0; }
    void discardLocalKeys() override {
        keysWaiting = 0;
        calls.push_back("discard keys");
    }
    void request(const std::string& what) {
        calls.push_back(what);
        if (duringRequest) duringRequest();
    }
};

struct OutputTest : ::testing::Test {
    FakeClock clock;
    FossilLink link{clock};
    FakePort& port = useFakePort(link);
    VideoMemory video;
    TextWindow window{video};
    ConsoleState cs;
    Console console{cs, video, window, clock};
    AvatarState avatar;
    ConfigRecord config;
    RecordingHooks hooks;
    OutputState state;
    OutputPath out{state, link, avatar, console, config, hooks};

    OutputTest() {
        console.resetConsole();
        state.ioMode = IO_REMOTE | IO_LOCAL;
    }
};

// The per-character hooks: an override runs for every character; the
// defaults are left out once known, and output is the same either way.
TEST_F(OutputTest, ClockAndStatusHooksRunForEveryCharacter) {
    struct CountingHooks : OutputHooks {
        int clockTicks = 0, statusRefreshes = 0;
        void advanceSessionClock() override { ++clockTicks; }
        void refreshStatusLine() override { ++statusRefreshes; }
    } counting;
    OutputPath counted{state, link, avatar, console, config, counting};
    for (char c : std::string("abc"))
        outChar(counted, static_cast<uint8_t>(c));
    EXPECT_EQ(counting.clockTicks, 3);
    EXPECT_EQ(counting.statusRefreshes, 3);

    OutputHooks defaults;
    OutputPath plain{state, link, avatar, console, config, defaults};
    outString(plain, "de");
    EXPECT_EQ(port.takeSent(), "abcde");
    EXPECT_EQ(video.charAt(5, 1), 'e');
}

// The run path: the housekeeping once for each run of a text (at most
// OUTPUT_RUN_BYTES long), with the run's length, and output as outChar's.
TEST_F(OutputTest, ClockAndStatusHooksRunOncePerRun) {
    struct CountingHooks : OutputHooks {
        std::vector<size_t> runs;
        int32_t housekeeping(size_t chars) override {
            runs.push_back(chars);
            return 1000;
        }
    } counting;
    OutputPath counted{state, link, avatar, console, config, counting};
    std::string text(2 * OUTPUT_RUN_BYTES + 88, '.');
    text[0] = 'a';
    text.back() = 'z';
    outString(counted, text);
    EXPECT_EQ(counting.runs, (std::vector<size_t>{OUTPUT_RUN_BYTES, OUTPUT_RUN_BYTES, size_t{88}}));
    EXPECT_EQ(port.takeSent(), text);
    EXPECT_EQ(video.charAt(1, 1), 'a');

    const uint8_t two[] = {'x', 'y'};
    outBytes(counted, two);
    outBytes(counted, {});
    outString(counted, "");
    EXPECT_EQ(counting.runs.size(), 4u);
    EXPECT_EQ(counting.runs.back(), 2u);
    EXPECT_EQ(port.takeSent(), "xy");
}

// A driver with a transmit window (as the telnet modem has) whose carrier
// goes once it took a number of bytes; what it is given once the output
// path could know the carrier gone it reads as modem commands (a byte
// given as it finds the line gone is dropped, as the modem drops it).
class WindowPort final : public PortDriver {
  public:
    WindowPort(size_t windowBytes, size_t carrierBytes)
        : windowBytes_(windowBytes), carrierBytes_(carrierBytes), buffer_(windowBytes) {}
    std::string sent, commands;
    bool open(std::string&) override { return true; }
    void close() override {}
    void setLine(uint8_t) override {}
    uint8_t lineSettings() const override { return 0; }
    uint16_t status() override {
        take();
        return STATUS_ALWAYS | STATUS_TX_ROOM | STATUS_TX_EMPTY | (carrier_ ? STATUS_CARRIER : 0);
    }
    int receive() override { return -1; }
    bool transmit(uint8_t b) override {
        const bool onCall = carrier_;
        take();
        if (!carrier_) {
            if (!onCall) commands += static_cast<char>(b);
            return true;
        }
        sent += static_cast<char>(b);
        take();
        if (carrier_) offer();
        return true;
    }
    void setDtr(bool) override {}
    void purgeOutput() override { take(); }
    void purgeInput() override {}
    void addPollFds(std::vector<pollfd>&) override {}
    void service() override { take(); }
    std::string describe() const override { return "window port"; }

  private:
    // Takes back what the window holds; the carrier goes when its time came.
    void take() {
        if (window.limit)
            sent.append(reinterpret_cast<const char*>(buffer_.data()),
                        static_cast<size_t>(window.put - buffer_.data()));
        window.put = window.limit = nullptr;
        window.carrier = false;
        window.carrierCredit = 0;
        if (sent.size() >= carrierBytes_) carrier_ = false;
    }
    void offer() {
        window.clearSpecials();
        window.markSpecial(255); // goes by call, as telnet's 255
        window.put = buffer_.data();
        window.limit = buffer_.data() + windowBytes_;
        window.carrier = true;
        window.carrierCredit = static_cast<uint32_t>(windowBytes_);
    }
    size_t windowBytes_, carrierBytes_;
    std::vector<uint8_t> buffer_;
    bool carrier_ = true;
};

// A carrier that goes in the middle of a run stops the caller's share
// exactly where outChar byte by byte stops it, and nothing reaches the
// modem's command mode; the sysop's screen shows the whole run.
TEST(OutputRuns, CarrierLostInARunStopsTheLineWhereOutCharStopsIt) {
    struct Case {
        size_t windowBytes, carrierBytes;
        bool avatar;
    };
    const Case cases[] = {
        {16, 1, false}, {16, 5, false},    {16, 16, false},    {16, 17, false}, {16, 40, false},
        {4, 37, false}, {256, 100, false}, {256, 1000, false}, {16, 40, true},  {256, 100, true},
    };
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += static_cast<char>(i % 37 == 36 ? 255 : 'A' + i % 26);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
    for (const Case& c : cases) {
        std::string sent[2], commands[2];
        for (int byRun = 0; byRun < 2; ++byRun) {
            FakeClock clock;
            FossilLink link{clock};
            auto owned = std::make_unique<WindowPort>(c.windowBytes, c.carrierBytes);
            WindowPort& port = *owned;
            link.driver = std::move(owned);
            ASSERT_TRUE(fossilInit(link));
            VideoMemory video;
            TextWindow window{video};
            ConsoleState cs;
            Console console{cs, video, window, clock};
            console.resetConsole();
            AvatarState avatar;
            setAvatarOn(avatar, c.avatar);
            ConfigRecord config;
            OutputHooks hooks;
            OutputState state;
            state.ioMode = IO_REMOTE | IO_LOCAL;
            state.watchCarrier(true);
            OutputPath out{state, link, avatar, console, config, hooks};
            if (byRun)
                outBytes(out, bytes);
            else
                for (uint8_t b : bytes)
                    outChar(out, b);
            fossilOutputDrained(link);
            sent[byRun] = port.sent;
            commands[byRun] = port.commands;
            EXPECT_EQ(state.callerHungUp(), c.carrierBytes <= text.size())
                << c.windowBytes << "/" << c.carrierBytes << " by run " << byRun;
            EXPECT_EQ(video.charAt(1, 1), 'A');
        }
        EXPECT_EQ(sent[1], sent[0]) << c.windowBytes << "/" << c.carrierBytes;
        EXPECT_EQ(commands[0], "");
        EXPECT_EQ(commands[1], "") << c.windowBytes << "/" << c.carrierBytes;
    }
}

TEST_F(OutputTest, GotoWrapsColumnsAndScrollsBelowRow24) {
    struct Case {
        int16_t column, row;
        const char* sent;
    };
    const Case cases[] = {
        {85, 3, "\x1b[4;5H"},  {1, 26, "\r\n\r\n\x1b[24;1H"},   {10, 5, "\x1b[5;10H"},
        {0, -2, "\x1b[-2;0H"}, {161, 24, "\r\n\r\n\x1b[24;1H"},
    };
    for (const Case& c : cases) {
        port.takeSent();
        outGotoXY(out, c.column, c.row);
        EXPECT_EQ(port.takeSent(), c.sent) << c.column << "," << c.row;
    }
}

TEST(ColourPrefix, FullTable) {
    // [current bright, blink][wanted neither, bright, blink, both]
    const char* expected[4][4] = {
        {"", "1;", "5;", "1;5;"},
        {"0;", "", "0;5;", "5;"},
        {"0;", "0;1;", "", "1;"},
        {"0;", "0;1;", "0;5;", ""},
    };
    const uint8_t wanted[4] = {4, 4 + 8, 4 + 16, 4 + 24};
    for (int cur = 0; cur < 4; ++cur)
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(colourPrefix(wanted[w], cur & 1, cur & 2), expected[cur][w]) << cur << w;
}

TEST_F(OutputTest, ForegroundSendsOnlyTheNeededAttributeCodes) {
    outForeground(out, 14);
    EXPECT_EQ(port.takeSent(), "\x1b[1;33m");
    outBackground(out, 1);
    EXPECT_EQ(port.takeSent(), "\x1b[44m");
    // The reset clears the blue background, which is sent again.
    outForeground(out, 7);
    EXPECT_EQ(port.takeSent(), "\x1b[0;37m\x1b[44m");
    EXPECT_EQ(cs.background, 1);
    outForeground(out, 28);
    EXPECT_EQ(port.takeSent(), "\x1b[1;5;31m");
    outForeground(out, 28);
    EXPECT_EQ(port.takeSent(), "\x1b[31m");
}

TEST_F(OutputTest, AttributedTexts) {
    struct Case {
        std::string text;
        std::string sent;
    };
    const std::string setUp = "\x1b[37m\x1b[40m";
    const Case cases[] = {
        {"", setUp + setUp},
        {"A", setUp + setUp}, // a trailing odd character is not shown
        {std::string("A\x07"
                     "B\x07",
                     4),
         setUp + "AB" + setUp},
        // Yellow on blue, then back: the final reset re-sends the blue
        // background it cleared, then black.
        {"A\x1e", setUp + "\x1b[1;33m\x1b[44mA\x1b[0;37m\x1b[44m\x1b[40m"},
        // Blinking bright red: "0;1m" comes first once blink is on.
        {"X\x8cY\x0c", setUp + "\x1b[1;5;31mX\x1b[0;1m\x1b[31mY" + "\x1b[0;37m\x1b[40m"},
        // The same on blue: the "0;1" reset cleared the blue, so it follows.
        {"X\x9cY\x1c",
         setUp + "\x1b[1;5;31m\x1b[44mX\x1b[0;1m\x1b[31m\x1b[44mY" + "\x1b[0;37m\x1b[44m\x1b[40m"},
        {"X\x9cZ\x9a", setUp + "\x1b[1;5;31m\x1b[44mX\x1b[0;1m\x1b[5;32m\x1b[44mZ" +
                           "\x1b[0;37m\x1b[44m\x1b[40m"},
    };
    for (const Case& c : cases) {
        console.resetConsole();
        port.takeSent();
        outAttributed(out, c.text, false);
        EXPECT_EQ(port.takeSent(), c.sent);
    }
}

TEST_F(OutputTest, AbortableTextStopsAtALocalKeyAndPurges) {
    hooks.keysWaiting = 1;
    outAttributed(out, attributedText("Hello", 7), true);
    EXPECT_EQ(port.takeSent(), "\x1b[37m\x1b[40m\x1b[37m\x1b[40m");
    EXPECT_EQ(port.outputPurges, 1);
}

TEST_F(OutputTest, LocalOnlyOutputNeverReachesThePort) {
    state.ioMode = IO_LOCAL;
    outString(out, "Hi");
    EXPECT_EQ(port.sent, "");
    EXPECT_EQ(video.charAt(1, 1), 'H');
    EXPECT_EQ(video.charAt(2, 1), 'i');
}

// After carrier loss the line is a modem in command mode: the rest of the
// screen must not reach it (a stray "A/" answered the next caller), while
// the sysop's screen still shows it.
TEST_F(OutputTest, CarrierLossIsNotedAndTheRestReachesOnlyTheLocalScreen) {
    state.watchCarrier(true);
    outChar(out, 'a');
    EXPECT_FALSE(state.sessionEnded());
    port.setCarrier(false);
    outString(out, "bA/\r");
    EXPECT_TRUE(state.sessionEnded());
    EXPECT_TRUE(state.callerHungUp());
    EXPECT_EQ(port.sent, "a");
    EXPECT_EQ(video.charAt(2, 1), 'b');
    EXPECT_EQ(video.charAt(3, 1), 'A');
}

TEST_F(OutputTest, KillRequestStopsOutput) {
    link.killRequested = 1;
    EXPECT_THROW(outChar(out, 'x'), KillStop);
    EXPECT_THROW(outString(out, ""), KillStop);
    EXPECT_EQ(port.sent, "");
}

TEST_F(OutputTest, OneWarningAtTwoMinutesAndOneAtOne) {
    config.msgTimeRunningOut = attributedText("T", 7);
    config.msgEventWarning = attributedText("E", 7);
    hooks.left = 2;
    outChar(out, 'a');
    const std::string warning = "\x1b[37m\x1b[40mT\x1b[37m\x1b[40m\r\n";
    EXPECT_EQ(port.takeSent(), warning + "a");
    outChar(out, 'b');
    EXPECT_EQ(port.takeSent(), "b");
    hooks.left = 1;
    hooks.event = 3;
    config.messageOptions[0] = 1;
    outChar(out, 'c');
    EXPECT_EQ(port.takeSent(), "\r\n\x1b[37m\x1b[40mE\x1b[37m\x1b[40m\r\nc");
    // A module configured for the message is called instead.
    hooks.left = 2;
    config.messageModules[MSG_EVENT_WARNING] = "EVWARN";
    outChar(out, 'd');
    EXPECT_EQ(port.takeSent(), "\r\nd");
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"module EVWARN"});
}

TEST_F(OutputTest, FirstRequestRunsInTheFrameAndTheOthersAreDropped) {
    config.msgSysopBusy = attributedText("Wait", 7);
    outString(out, "\x1b[5;10H");
    port.takeSent();
    state.sysop.ask(SysopProgram::ConfigEditor);
    state.sysop.ask(SysopProgram::DosShell);
    // A request raised while another runs is lost as well.
    hooks.duringRequest = [&] { state.sysop.ask(SysopProgram::Designer); };
    outChar(out, 'x');
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"config", "discard keys"}));
    for (SysopProgram p :
         {SysopProgram::DosShell, SysopProgram::Designer, SysopProgram::ConfigEditor})
        EXPECT_FALSE(state.sysop.asked(p));
    EXPECT_FALSE(state.sysop.busy());
    EXPECT_EQ(port.inputPurges, 1);
    EXPECT_EQ(port.outputPurges, 1);
    // The message, then colours and cursor back, the message blanked out.
    const std::string expected = std::string("x") + "\x1b[37m\x1b[40mWait\x1b[37m\x1b[40m" +
                                 "\x1b[37m\x1b[40m\x1b[5;11H    \x1b[4D";
    EXPECT_EQ(port.takeSent(), expected);
    outChar(out, 'y');
    EXPECT_EQ(port.takeSent(), "y");
}

TEST_F(OutputTest, HotkeyRequestUsesTheWaitModuleAndIsCleared) {
    config.messageModules[MSG_SYSOP_BUSY] = "BUSY";
    state.sysop.askHotkeyCommand("DOOR.BAT");
    state.sysop.ask(SysopProgram::UserEditor);
    outChar(out, 'x');
    EXPECT_EQ(hooks.calls,
              (std::vector<std::string>{"module BUSY", "hotkey DOOR.BAT", "discard keys"}));
    EXPECT_TRUE(state.sysop.hotkeyCommand().empty());
    EXPECT_FALSE(state.sysop.asked(SysopProgram::UserEditor));
}

TEST(CaseConversion, OnlyAsciiLettersChange) {
    for (int c = 0; c < 256; ++c) {
        uint8_t b = static_cast<uint8_t>(c);
        uint8_t up = (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : b;
        uint8_t low = (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : b;
        EXPECT_EQ(upCaseChar(b), up);
        EXPECT_EQ(lowCaseChar(b), low);
    }
}

} // namespace
} // namespace zk
