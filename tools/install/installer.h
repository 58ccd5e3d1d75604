#pragma once

// The installer's flow: the title screen, the Basic Definitions, the
// board's directories, unpacking, the integrity check, the default
// ZELKOR.CFG and the manual. main runs the configuration editor after it.

#include <array>
#include <functional>
#include <span>
#include <string>

#include "common/config_record.h"
#include "common/files.h"
#include "common/screen_draw.h"
#include "platform/clock.h"
#include "platform/text_window.h"
#include "tools/install/checksum.h"
#include "tools/install/marquee.h"
#include "ui/ui_keys.h"

namespace zk {

// The default configuration of a new board: the configuration's defaults
// with the built-in messages and the paging prompt shaded.
ConfigRecord installerConfigRecord(const std::string& boardPath, const std::string& sysopName,
                                   const std::string& boardName);

// A text of plain characters made an attributed text whose shades run
// 8, 7, 15, 7, 8, ... from both ends towards the middle.
std::string shadedText(std::string_view plain);

// What the installer runs on: the screen, its keys and clock (the clock
// whose ticks move the marquees), and whether the palette can be faded.
struct InstallerScreen {
    ScreenDraw& draw;
    TextWindow& window;
    UiKeys& keys;
    Clock& clock;          // every wait goes through it
    TickingClock& ticking; // the timer ticks under it
    std::function<void()> present;
    bool fade = false;
};

// Where the installer is in its work, for the report of a run-time error:
// the step and the item of it (the file being unpacked or checked).
struct InstallerPlace {
    int step = 0;
    int item = 0;
};

// Ends the installation early: the terminal went away or the program was
// asked to end while a question was open.
struct InstallStopped {};

class Installer {
  public:
    Installer(InstallerScreen screen, FileUtil& files, std::span<const CheckFile> checkFiles);

    // Everything up to and including the manual. 0 when done; 1 when the
    // archive could not be unpacked ("Error in ZKPRO205.ZK_ !!!" shown). A
    // run-time error is thrown as RuntimeFault; place() says where.
    int run();

    // The board directory as stored in the configuration, ending in "\".
    const std::string& boardPath() const { return config_.systemPath; }
    const InstallerPlace& place() const { return place_; }

  private:
    void titleScreen();
    void fadeIn();
    void basicDefinitions();
    std::string askPath();
    bool confirmPath(const std::string& path);
    void makeDirectories();
    bool unpack();
    void integrityCheck();
    void writeConfiguration();
    void showManual();
    bool editText(int x, int y, int w, std::string& text);
    // A key as the BIOS gives it: ASCII, or 0 and then the scan code.
    uint8_t readKey();

    InstallerScreen screen_;
    FileUtil& files_;
    std::span<const CheckFile> checkFiles_;
    Marquees marquees_;
    ConfigRecord config_;
    InstallerPlace place_;
    std::array<uint8_t, VideoMemory::BYTES> titleSaved_{};
    int pendingScan_ = -1;
};

// The report of a run-time error, as the exit handler writes it: two lines
// for a full disk (101), otherwise the number and the place.
std::string installErrorReport(int number, const InstallerPlace& place);

} // namespace zk
