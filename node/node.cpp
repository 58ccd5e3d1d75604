/*
 * Runs one node from start-up to exit code. The constructor wires the parts together, run calls
 * startUp and then callCycle, and every stop raised below them as an exception is caught in run
 * and turned into a screen message and an exit code. After that the exit handler closes the port
 * and marks the node record, the exit chain runs, and the node number is released. portOpen_,
 * configLoaded_ and state_.eventNumber carry what has been reached so far, so the way out undoes
 * and reports only what applies.
 */
#include "node/node.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

#include "common/stops.h"
#include "common/strings.h"
#include "icons/user_data_icon.h"
#include "node/command_line.h"
#include "node/sysop_keys.h"
#include "node/version.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "script/loaders.h"

namespace zk {

namespace {

// The filled square of code page 437, put into the text as one raw byte.
constexpr uint8_t SQUARE = 254;
constexpr int LIGHT_GREY = 7;
constexpr int BLACK = 0;
constexpr int LIGHT_RED_BLINK = 28;

std::string squareLine(std::string_view text) {
    return std::string(1, static_cast<char>(SQUARE)) + std::string(text);
}

} // namespace

// The callbacks given to presentingClock_ reach terminal_, which stands later in this list.
// Creating them only captures this; terminal_ has to exist by the time the clock calls them.
Node::Node(Clock& clock, SettingsResult settings, NodeOptions options)
    : presentingClock_(
          clock, [this] { present(); }, [this] { return terminal_.display().redrawFd(); }),
      settings_(std::move(settings.settings)), settingsError_(std::move(settings.error)),
      options_(std::move(options)), paths_(settings_.drives),
      link_(presentingClock_, options_.portFactory ? options_.portFactory : ownPortFactory()),
      clock_(presentingClock_, link_), files_(paths_, clock_), window_(video_), draw_(video_),
      lines_(window_, options_.echoScreenLines), log_(paths_, files_, clock_),
      terminal_(options_.useTerminal, options_.keyboard, video_, clock_, options_.sysopLinkFd),
      nodeStatus_(paths_, clock_), moduleFiles_(config_.config, paths_),
      programs_(SysopProgramsServices{clock_, link_, portOpen_, paths_, files_, terminal_, video_,
                                      window_, log_, config_, state_, users_, engine_, session_,
                                      runner_, icons_}),
      runner_(SessionRunnerServices{clock_, video_, terminal_, config_.config, users_.currentUser,
                                    cycle_, programs_, session_}),
      scriptHost_(link_, portOpen_, terminal_, window_, state_.programDir),
      session_(SessionServices{clock_, link_, video_, window_, terminal_.keyboard(), config_.config,
                               log_, files_, engine_, moduleFiles_, users_.currentUser,
                               users_.currentLimits, runner_.clock.inactivityLimit, runner_,
                               scriptHost_}),
      userDataHost_(runner_), icons_(session_, IconServices{paths_, state_.programDir,
                                                            WaitWatch{&terminal_.keyboard(),
                                                                      [this] {
                                                                          // The check is made for its effect alone; the wait
                                                                          // gets the same false each time.
                                                                          fossilCheckKill(link_);
                                                                          return false;
                                                                      }},
                                                            users_, nodeStatus_, userDataHost_,
                                                            state_.nodeNumber, programs_}),
      calls_(CallCycleServices{link_, clock_, terminal_, video_, window_, lines_, log_, files_,
                               config_, state_, cycle_, runner_.events, runner_.status,
                               session_.output, session_.store, users_, nodeStatus_, programs_}) {
    terminal_.keyboard().setKeyListener([this](KeyCode key) { onLocalKey(key); });
    session_.console.setBeforePause([this] { present(); });
    // A kill request leaves through the KillStop handler in run, whatever the node was doing.
    link_.killHook = [] { killStop(); };
    programs_.setComspec(settings_.comspec);
}

// The backends of the host settings for this node's ports: its own where it
// has them. Called when the port is opened, once the node number is known.
PortDriverFactory Node::ownPortFactory() {
    // The node number is read when the port is opened, not when this factory is made; in the
    // constructor startUp has not set it yet. The ports are replaced in a copy, so settings_ keeps
    // the host's full settings.
    return [this](uint16_t port, std::string& reason) {
        HostSettings own = settings_;
        own.ports = settings_.portsFor(state_.nodeNumber);
        return portDriverFactory(own, presentingClock_)(port, reason);
    };
}

int Node::run(std::span<const std::string> params) {
    int code = 0;
    std::optional<RuntimeFault> fault;
    try {
        // Two nested blocks are needed: a fault raised in the bad_alloc handler is not seen by the
        // other handlers of the same try, only by those of the outer one. Running out of memory is
        // thus reported like any other runtime fault.
        try {
            startUp(params);
            callCycle();
            code = 0;
            // Events are numbered from 1 and stored from 0: event 3 exits with the error level of
            // events[2], which tells the calling program which event to run.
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
        // Copied, because the report is made after this handler has ended.
        fault = r;
        code = r.number;
    }
    // The lock goes last, so no other node can take this number while the port is being closed and
    // the node record written.
    exitHandler(fault);
    exitChain_.run();
    nodeLock_.release();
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

    // 3. The start-up lines.
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.line(ACTIVATING_LINE);
    if (multitasker_.desqviewPresent) lines_.line(desqviewLine(multitasker_.desqviewVersion));
    if (multitasker_.windowsPresent) lines_.line(multitasker_.windowsVersionText + " detected.");
    lines_.line("Please wait...");
    // An error in the host settings was kept since the constructor until here, where the start-up
    // lines are out and run can catch the stop and show it.
    if (!settingsError_.empty()) fatalStop(settingsError_);

    // 4. The configuration; the node number is not known yet, so "^MS" shows 0.
    loadConfig(config_, state_.startDir, 0, files_);
    loadConfigValues(session_.store, config_.config, 0);
    // Set only after a load that passed its checks; the exit handler writes the node record only
    // when this is true.
    configLoaded_ = true;
    nodeStatus_.systemPath = config_.config.systemPath;

    // 6. The command tail.
    std::vector<std::string> args(params.begin(), params.end());
    state_.commandTail = buildCommandTail(args);

    // 8. Values from the configuration and the program.
    runner_.status.statusColumn = 1;
    runner_.status.statusRow = 1;
    loadBoardValues(session_.store, config_.config);
    state_.waitingTitle = WAITING_TITLE;

    // 9.
    state_.commandTail = finishCommandTail(state_.commandTail);
    state_.eventNumber = 0;
    state_.nodeNumber = 1;
    // A stored value too large for seconds counts as the largest limit.
    const int32_t minutes = std::clamp(config_.config.inactivityMinutes, 0, INT32_MAX / 60);
    // Without the clamp the product could overflow: the largest minutes let through, 35791394,
    // give 2147483640 seconds, just within an int32_t. Ten minutes give 600.
    runner_.clock.inactivityLimit = minutes * 60;

    // 10.
    if (!files_.fileExists(withBackslash(config_.config.systemPath) + LIMITS_FILE_NAME))
        fatalStop("No limits file defined!");

    // 11-13.
    SwitchSettings sw = readSwitches(state_.commandTail);
    // A bad node number stops the node in local mode too, while a bad baud rate matters only when
    // a port will be used.
    if (sw.error == SwitchError::BadNodeNumber) fatalStop("Bad node number!!!");
    state_.nodeNumber = sw.nodeNumber;
    nodeStatus_.nodeNumber = sw.nodeNumber;
    // Needs the system path and the final node number, and comes before callCycle opens the port
    // or writes its log lines.
    holdNodeNumber();
    if (sw.localMode) {
        state_.localMode = true;
        log_.localMode = true;
    } else {
        if (sw.error == SwitchError::BadBaudRate) fatalStop("Baud rate error!!!");
        state_.presetConnection = sw.presetConnection;
        state_.presetBaud = sw.presetBaud;
    }

    resetUserVariables(session_.store);
}

// Two nodes with one number would write the same node record and message
// file: the number is held for the whole run.
void Node::holdNodeNumber() {
    const std::string name = withBackslash(config_.config.systemPath) + NODE_LOCK_FILE_NAME;
    int err = DOS_OK;
    // A refusal with err still DOS_OK means that another node holds the number; any other err
    // means the lock file itself could not be used.
    if (nodeLock_.acquire(paths_.resolve(name).host, state_.nodeNumber, err)) return;
    if (err != DOS_OK) runtimeFault(err, "opening " + name);
    fatalStop("Node " + intToStr(state_.nodeNumber) + " is already running!");
}

// Takes one of three ways: a single local session, a single session for a caller already
// connected, or the waiting loop. Only the last initialises the modem. Except for a port failure
// and a shutdown from the waiting screen, each way runs closingSequence before it returns.
void Node::callCycle() {
    if (state_.localMode) {
        // 12. One local session, nothing drawn, no port, nothing logged.
        cycle_.localLoginRequested = true;
        session_.output.ioMode = IO_LOCAL;
        runner_.status.statusLineOn = true;
        if (startSession()) {
            runSession();
            endSession();
            // A forced event that shortened the session is what the program leaves for.
            state_.eventNumber = runner_.events.eventNumber;
        }
        closingSequence(false);
        return;
    }

    // 14. The waiting screen.
    drawWaitingScreen(draw_, window_, state_.nodeNumber, state_.waitingTitle);
    cycle_.waitingScreenActive = true;
    present();
    log_.writeLog("");
    log_.writeLog("Zelkor Activated");

    // 15. The port.
    fossilSelectPort(link_, config_.config.comPort);
    if (!fossilInit(link_)) {
        // The waiting screen is given up before the stop, so that the message does not land inside
        // its window.
        cycle_.waitingScreenActive = false;
        window_.wholeScreen();
        window_.clear();
        // The reason goes below the message too, not only into the log.
        const std::string com = "COM" + intToStr(config_.config.comPort) + ": ";
        // The prefix is added only where the driver's text lacks it, so a reason never starts with
        // "COM1: COM1: ".
        const std::string reason =
            link_.failure.rfind(com, 0) == 0 ? link_.failure : com + link_.failure;
        log_.writeLog("Error : " + reason);
        log_.writeLog("Error : Fossil not loaded !");
        log_.writeLog("");
        // showFatal prints this below the fatal message.
        fatalDetail_ = reason;
        fatalStop("Fossil not loaded !");
    }
    // From here on the exit handler must close the port, however the run ends.
    portOpen_ = true;
    log_.writeLog("Port : COM" + intToStr(config_.config.comPort) + " " + link_.driver->describe());
    lines_.echoOnly("Port : COM" + intToStr(config_.config.comPort) + " " +
                    link_.driver->describe());

    // 16-17.
    state_.screenSave.assign(VideoMemory::BYTES, 0);
    const int32_t rate = state_.presetConnection ? state_.presetBaud : config_.config.portSpeed;
    // The rate parameter is 16 bits wide. A configured 115200 is passed as 65535; a plain cast
    // would wrap it to 49664.
    fossilSetLine(link_, static_cast<uint16_t>(rate > 65535 ? 65535 : rate), 0, 1, 8);

    // 18. A caller already on the line: one session.
    if (state_.presetConnection) {
        // Even when no session comes about, the closing sequence still follows: there is no
        // waiting screen to go back to.
        if (startSession()) {
            runSession();
            endSession();
            state_.eventNumber = runner_.events.eventNumber;
        }
        closingSequence(false);
        return;
    }
    // Reached only without a preset connection, so no initialisation commands go out into a live
    // call.
    calls_.initModem();

    // 19. Waiting and sessions until Alt-X or an event.
    for (;;) {
        WaitOutcome outcome = calls_.waitForCall();
        if (outcome == WaitOutcome::Event) {
            closingSequence(false);
            return;
        }
        if (!startSession()) return; // Alt-X: shut down
        runSession();
        endSession();
        // A request to end made during a call waits until the session has been closed properly.
        if (cycle_.exitRequested) { // asked to end during the call
            closingSequence(true);
            return;
        }
        // Each call may leave the modem in another state, so it gets its init string again, and a
        // second to act on it, before the next wait.
        fossilSendCommand(link_, config_.config.modemInit);
        calls_.pauseMs(1000);
    }
}

// The port is closed here only after Alt-X; otherwise it stays open until the exit handler. Writes
// the closing lines, logs the end, plays the animation and last names the event the node exits
// for.
void Node::closingSequence(bool afterAltX) {
    if (afterAltX) {
        if (portOpen_) fossilDeinit(link_);
        // Keeps the exit handler from closing the port a second time.
        portOpen_ = false;
        window_.wholeScreen();
        window_.clear();
    }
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

    // The local way never fills this buffer.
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
    // The index runs from 1 to 15 and wraps to 1, so entry 0 is not used. "Zelkor V2.05" has 11
    // characters besides the blank; with the extra step after each pass that makes 12, so a pass
    // that began at 1 is followed by one that begins at 13, then at 10. That shift moves the
    // bright band along the text.
    static constexpr int COLOURS[16] = {7, 7, 7, 7, 8, 8, 8, 8, 15, 15, 15, 15, 8, 8, 8, 8};
    const std::string text = WAITING_TITLE;
    // Column 3, since the square and a blank take the first two. Row 1 holds because
    // closingSequence clears the screen before it writes its lines.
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
            // A blank shows no foreground colour, so it uses up no step.
            if (c != ' ') {
                window_.setColours(COLOURS[index], BLACK);
                advance();
            }
            window_.write(static_cast<uint8_t>(c));
        }
        // Shown before the pause, or the step would not be seen while it lasts.
        present();
        clock_.pauseMs(200);
        advance();
    }
    draw_.cursorRestore();
    // Back below the four closing lines, so later output does not overwrite them.
    window_.gotoXY(1, 5);
}

// Clears the screen first, since the stop may come from the waiting screen or the middle of a
// session. Only the heading blinks; the text and the optional detail are in the normal colour.
void Node::showFatal(const std::string& text) {
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.wholeScreenCleared();
    lines_.setColours(LIGHT_RED_BLINK, BLACK);
    lines_.line("Zelkor terminated!");
    lines_.line();
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.line(squareLine(" Fatal Error - " + text));
    if (!fatalDetail_.empty()) lines_.line("  " + fatalDetail_);
}

void Node::showKill() {
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.wholeScreenCleared();
    lines_.line("Process killed!");
    // ioMode still tells how the last session was connected; the port itself is closed only
    // afterwards, in the exit handler.
    if (session_.output.ioMode & IO_REMOTE) lines_.line("Warning: Modem may still be connected!!!");
}

// Called on every way out that run catches, with a fault only for runtime errors. Fatal stops and
// kills have shown their own message by then. Faults and fatal stops raised during the clean-up
// are swallowed, so that the first fault is still reported and run can go on to release the lock.
void Node::exitHandler(const std::optional<RuntimeFault>& fault) {
    try {
        // The port goes first; if closing it fails, the node record is not marked.
        if (!state_.localMode && portOpen_) fossilDeinit(link_);
        portOpen_ = false;
        // Without a configuration there is no system directory to write to.
        if (configLoaded_) nodeStatus_.markWaiting();
    } catch (const RuntimeFault&) {
        // Already on the way out; the first fault is the one reported.
    } catch (const FatalStop&) {
    }
    if (!fault) return;
    // The report is written before the screen is touched, so it does not depend on the display.
    writeCrashReport(*fault);
    lines_.setColours(LIGHT_GREY, BLACK);
    lines_.wholeScreenCleared();
    // Full disk and lack of memory get plain words; other faults show the number, the place and
    // the name of the current script module, which is text the sysop can pass on.
    if (fault->number == RTE_DISK_WRITE) {
        lines_.write("Zelkor reports\r\nDisk is full!");
    } else if (fault->number == RTE_OUT_OF_MEMORY) {
        lines_.write("Zelkor reports\r\nNot enough memory!");
    } else {
        std::string module = engine_.currentModuleName;
        lines_.write("Zelkor reports\r\nAn unknown error occurred! ( #" + intToStr(fault->number) +
                     " at " + fault->where + " )" + module);
    }
    lines_.line();
}

// The keyboard handler's work: a key raises the sysop's request and stays
// in the buffer.
void Node::onLocalKey(KeyCode key) {
    applySysopKey(
        {session_.output, link_.killRequested, runner_.status, config_.config.hotkeyCommands}, key);
}

// Appends one line for the fault to the crash file. The DOS error numbers are checked by hand here
// instead of raising a fault, because this already runs while one is being reported.
void Node::writeCrashReport(const RuntimeFault& fault) {
    const std::string line = "Runtime error #" + intToStr(fault.number) + " at " + fault.where;
    ResolvedPath path = paths_.resolve(CRASH_FILE_NAME);
    DosFile file;
    int err = openResolved(file, path, OpenMode::Append);
    if (err == DOS_OK) {
        (void)file.lock(LockKind::Exclusive); // one append goes in whole even unlocked
        // Built as one string and written by one call, so line and line end stay together.
        std::string text = line + "\r\n";
        err = file.append({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        // An error on closing counts as a failed write too, but does not hide an earlier one.
        if (int closed = file.close(); err == DOS_OK) err = closed;
    }
    // The report must not be lost with the process: say where it could not go.
    if (err != DOS_OK)
        std::fprintf(stderr, "zelkor: %s could not be written (DOS error %d): %s\n",
                     path.host.c_str(), err, line.c_str());
}

} // namespace zk
