#include "node/node.h"

#include <cstdio>
#include <new>

#include "common/stops.h"
#include "common/strings.h"
#include "node/command_line.h"
#include "node/version.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"

namespace zk {

namespace {

constexpr uint8_t SQUARE = 254;
constexpr int LIGHT_GREY = 7;
constexpr int BLACK = 0;
constexpr int LIGHT_RED_BLINK = 28;

std::string squareLine(std::string_view text) {
    return std::string(1, static_cast<char>(SQUARE)) + std::string(text);
}

} // namespace

Node::Node(Clock& clock, SettingsResult settings, bool echoScreenLines)
    : clock_(clock), settings_(std::move(settings.settings)),
      settingsError_(std::move(settings.error)), paths_(settings_.drives), files_(paths_, clock_),
      window_(video_), draw_(video_), lines_(window_, echoScreenLines),
      log_(paths_, files_, clock_), nodeStatus_(paths_, clock_) {}

int Node::run(std::span<const std::string> params) {
    int code = 0;
    std::optional<RuntimeFault> fault;
    try {
        try {
            startUp(params);
            closingSequence(false);
            code = 0;
            if (state_.eventNumber != 0)
                code = config_.config.events[state_.eventNumber - 1].errorLevel;
        } catch (const std::bad_alloc&) {
            runtimeFault(RTE_OUT_OF_MEMORY, "allocating memory");
        }
    } catch (const ProgramHalt& h) {
        code = h.code;
    } catch (const FatalStop& f) {
        showFatal(f.text);
        code = 1;
    } catch (const KillStop&) {
        showKill();
        code = 0;
    } catch (const RuntimeFault& r) {
        fault = r;
        code = r.number;
    }
    exitHandler(fault);
    exitChain_.run();
    return code;
}

void Node::startUp(std::span<const std::string> params) {
    // Unit start-up: the screen, the multitaskers.
    draw_.initScreenUnit();
    detectDesqview(multitasker_);
    detectWindows(multitasker_);

    // 1-2. The exit handler runs from main's frame (run); the directories.
    state_.programDir = programDirectory(paths_);
    state_.startDir = paths_.currentDirectory();
    log_.startDir = state_.startDir;
    state_.waitingScreenShown = false;

    // 3. The start-up lines.
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.line(ACTIVATING_LINE);
    if (multitasker_.desqviewPresent) lines_.line(desqviewLine(multitasker_.desqviewVersion));
    if (multitasker_.windowsPresent) lines_.line(multitasker_.windowsVersionText + " detected.");
    lines_.line("Please wait...");
    if (!settingsError_.empty()) fatalStop(settingsError_);

    // 4. The configuration; the node number is not known yet, so "^MS" shows 0.
    loadConfig(config_, state_.startDir, 0, files_);
    configLoaded_ = true;
    nodeStatus_.systemPath = config_.config.systemPath;

    // 6. The command tail.
    std::vector<std::string> args(params.begin(), params.end());
    state_.commandTail = buildCommandTail(args);

    // 8. Values from the configuration and the program.
    state_.statusColumn = 1;
    state_.statusRow = 1;
    state_.sysopNameValue = config_.config.sysopName;
    state_.boardNameValue = config_.config.boardName;
    state_.boardPhoneValue = config_.config.boardPhone;
    state_.identificationValue = IDENTIFICATION_TEXT;
    state_.waitingTitle = WAITING_TITLE;

    // 9.
    state_.commandTail = finishCommandTail(state_.commandTail);
    state_.eventNumber = 0;
    state_.nodeNumber = 1;
    state_.inactivityLimitSeconds = config_.config.inactivityMinutes * 60;

    // 10.
    if (!files_.fileExists(withBackslash(config_.config.systemPath) + LIMITS_FILE_NAME))
        fatalStop("No limits file defined!");

    // 11-13.
    SwitchSettings sw = readSwitches(state_.commandTail);
    if (sw.error == SwitchError::BadNodeNumber) fatalStop("Bad node number!!!");
    state_.nodeNumber = sw.nodeNumber;
    nodeStatus_.nodeNumber = sw.nodeNumber;
    if (sw.localMode) {
        state_.localMode = true;
        log_.localMode = true;
    } else {
        if (sw.error == SwitchError::BadBaudRate) fatalStop("Baud rate error!!!");
        state_.presetConnection = sw.presetConnection;
        state_.presetBaud = sw.presetBaud;
    }

    // The waiting screen, the port and the sessions come with the call cycle.
    lines_.line("The call cycle is not built yet: no session is run.");
}

void Node::closingSequence(bool afterAltX) {
    if (afterAltX) {
        if (hooks_.releasePort) hooks_.releasePort();
        window_.wholeScreen();
        window_.clear();
    }
    state_.waitingScreenShown = false;
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.wholeScreenCleared();
    lines_.line(squareLine(" Zelkor V2.05 DeActivated"));
    lines_.line(squareLine(" All interrupts released"));
    lines_.line(squareLine(" Modem control discharged"));
    lines_.line(squareLine(" All file handles released"));
    lines_.line();
    log_.writeLog("");
    log_.writeLog("Zelkor DeActivated");
    log_.writeLog("");

    colourAnimation();

    if (!state_.localMode) state_.screenSave.clear();
    if (state_.eventNumber != 0) {
        lines_.setColours(LIGHT_GREY, BLACK);
        lines_.line("Exiting for event #" + intToStr(state_.eventNumber));
        lines_.line("Error Level " +
                    intToStr(config_.config.events[state_.eventNumber - 1].errorLevel));
    }
}

// "Zelkor V2.05" of the first closing line shimmers for ten cycles.
void Node::colourAnimation() {
    static constexpr int COLOURS[16] = {7, 7, 7, 7, 8, 8, 8, 8, 15, 15, 15, 15, 8, 8, 8, 8};
    const std::string text = WAITING_TITLE;
    const int column = 3;
    const int row = 1;
    draw_.cursorHide();
    int index = 1;
    auto advance = [&] {
        if (++index == 16) index = 1;
    };
    for (int cycle = 0; cycle < 10; ++cycle) {
        window_.gotoXY(column, row);
        for (char c : text) {
            if (c != ' ') {
                window_.setColours(COLOURS[index], BLACK);
                advance();
            }
            window_.write(static_cast<uint8_t>(c));
        }
        if (hooks_.presentScreen) hooks_.presentScreen();
        clock_.pauseMs(200);
        advance();
    }
    draw_.cursorRestore();
    window_.gotoXY(1, 5);
}

void Node::showFatal(const std::string& text) {
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.wholeScreenCleared();
    lines_.setColours(LIGHT_RED_BLINK, BLACK);
    lines_.line("Zelkor terminated!");
    lines_.line();
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.line(squareLine(" Fatal Error - " + text));
}

void Node::showKill() {
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.wholeScreenCleared();
    lines_.line("Process killed!");
    if (hooks_.remoteConnected && hooks_.remoteConnected())
        lines_.line("Warning: Modem may still be connected!!!");
}

void Node::exitHandler(const std::optional<RuntimeFault>& fault) {
    try {
        if (!state_.localMode && hooks_.releasePort) hooks_.releasePort();
        // Without a configuration there is no system directory to write to.
        if (configLoaded_) nodeStatus_.markWaiting();
    } catch (const RuntimeFault&) {
        // Already on the way out; the first fault is the one reported.
    } catch (const FatalStop&) {
    }
    if (!fault) return;
    writeCrashReport(*fault);
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.wholeScreenCleared();
    if (fault->number == RTE_DISK_WRITE) {
        lines_.write("Zelkor reports\r\nDisk is full!");
    } else if (fault->number == RTE_OUT_OF_MEMORY) {
        lines_.write("Zelkor reports\r\nNot enough memory!");
    } else {
        std::string module = hooks_.runningModule ? hooks_.runningModule() : std::string();
        lines_.write("Zelkor reports\r\nAn unknown error occurred! ( #" + intToStr(fault->number) +
                     " at " + fault->where + " )" + module);
    }
    lines_.line();
}

void Node::writeCrashReport(const RuntimeFault& fault) {
    const std::string line = "Runtime error #" + intToStr(fault.number) + " at " + fault.where;
    ResolvedPath path = paths_.resolve(CRASH_FILE_NAME);
    DosFile file;
    int err = openResolved(file, path, OpenMode::Append);
    if (err == DOS_OK) {
        file.lock(LockKind::Exclusive);
        std::string text = line + "\r\n";
        err = file.append({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        file.close();
    }
    // The report must not be lost with the process: say where it could not go.
    if (err != DOS_OK)
        std::fprintf(stderr, "zelkor: %s could not be written (DOS error %d): %s\n",
                     path.host.c_str(), err, line.c_str());
}

} // namespace zk
