/*
 * Runs other programs from within the node and puts the session back afterwards. The sysop's
 * editors, designer and shell go through sysopProgram onto the local terminal; hotkey commands and
 * runProgram use a pty that is joined to the session by a NodeDoorLine. Both ways meet in
 * runChild, which starts the child, waits for it and then sets the session clock and the minutes
 * back. Work that belongs to one program, such as reloading the configuration, is done after
 * runChild and may replace what it restored.
 */
#include "node/sysop_programs.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "common/stops.h"
#include "common/strings.h"
#include "engine/engine_state.h"
#include "engine/session_parts.h"
#include "external/door_command.h"
#include "external/door_io.h"
#include "external/launcher.h"
#include "icons/session_icons.h"
#include "node/door_line.h"
#include "node/session_runner.h"
#include "script/expansion.h"
#include "script/loaders.h"
#include "script/number.h"
#include "script/variables.h"
#include "users/limits.h"
#include "users/user_session.h"

namespace zk {

namespace {

constexpr const char* CONFIG_PROGRAM = "ZKConfig.EXE";
constexpr const char* DESIGN_PROGRAM = "ZKDesign.EXE";
constexpr int32_t SECONDS_PER_DAY = 86400;

} // namespace

SysopPrograms::SysopPrograms(const SysopProgramsServices& services)
    : s_(services), env_(ChildEnvironment::ofProcess()) {}

// Without a setting, the name is joined directly to the program directory, which must bring its
// own trailing separator.
void SysopPrograms::setComspec(const std::string& fromSettings) {
    std::string comspec = fromSettings;
    if (comspec.empty()) comspec = programHostDirectory() + "command";
    (void)env_.set("COMSPEC", comspec);
}

// Each call destroys the object made before, so a reference from an earlier call must not be kept.
DropFiles& SysopPrograms::dropFiles() {
    // The system directory is the configuration's, which a reload may change.
    drop_ = std::make_unique<DropFiles>(s_.files, s_.node.startDir, s_.config.config.systemPath);
    return *drop_;
}

DropFileValues SysopPrograms::dropFileValues() {
    // The zk:: is needed: within the class the plain name would find this method, which takes no
    // arguments.
    return zk::dropFileValues(s_.session.script, s_.users.currentUserRecord,
                              s_.session.output.carrierWatched(), s_.node.nodeNumber,
                              s_.runner.callerEmulation);
}

void SysopPrograms::waitOutputDrained() {
    // Waits just when the port is open and output goes to the remote side.
    if (s_.portOpen && (s_.session.output.ioMode & IO_REMOTE)) fossilWaitOutputDrained(s_.link);
}

int SysopPrograms::sessionWindowBottom() {
    return s_.runner.status.sessionWindowBottom;
}

void SysopPrograms::restoreSessionWindow() {
    const int x = s_.window.whereX(), y = s_.window.whereY();
    const int bottom = s_.runner.status.sessionWindowBottom;
    s_.window.define(1, 1, 80, bottom);
    // If the bar was switched on meanwhile, the bottom went from 25 to 24, and a cursor on row 25
    // is brought up to 24.
    s_.window.gotoXY(x, std::min(y, bottom));
}

void SysopPrograms::runProgram(const std::string& program, const std::string& parameters, bool) {
    // Nothing is swapped out here: a child simply runs beside the node.
    runChild(program, parameters, Where::Pty);
}

void SysopPrograms::runChild(const std::string& program, const std::string& parameters,
                             Where where) {
    // The caller sees everything shown so far before the program starts.
    fossilFinishDrain(s_.link);
    SessionClock& sc = s_.runner.clock;
    // How far the current minute had run: a mark at 36000 and a clock at 36020 give 20 seconds.
    const int32_t remembered = s_.clock.now().secondsOfDay() - sc.minuteMark;
    const int32_t minutesBefore = s_.runner.timeLeft();

    // Stays as it is when findProgram finds nothing, so the script still gets a result in "^EC0".
    uint16_t result = LAUNCH_NOT_FOUND;
    if (auto found = findProgram(s_.paths, program, env_)) {
        ChildSpec spec;
        spec.host = found->host;
        spec.argv0 = found->name;
        spec.args = splitCommandTail(parameters);
        spec.env = env_.entries();
        spec.workingDir = s_.paths.resolve(s_.node.startDir).host;
        if (where == Where::Pty) {
            NodeDoorLine line(s_.clock, s_.link, s_.portOpen, s_.terminal, s_.session, s_.runner);
            result = runOnPty(std::move(spec), line, s_.clock).result;
        } else if (s_.terminal.hasTerminal()) {
            // The child has the terminal between these two calls; takeBack has to follow on every
            // path that handed it over.
            s_.terminal.handOver();
            result = runOnTerminal(std::move(spec), s_.clock);
            s_.terminal.takeBack();
        } else {
            // Headless, the sysop's keys never arrive; a request made anyway
            // has no screen to show the program on.
            s_.log.writeLog("No terminal to run " + program + " on");
            result = LAUNCH_REFUSED | 5;
        }
    }
    // The script sees a signed 16-bit number: 65535 becomes "-1".
    assignVariable(s_.session.script, "^EC0", ' ', intToStr(static_cast<int16_t>(result)));

    // The session clock stands where it would have had no time passed: the
    // one who ran the program charges its minutes. (During a door it ran on,
    // so that the limits could end the door.)
    sc.secondsOfDay = s_.clock.now().secondsOfDay();
    // The same distance as before the run: ending at 36500 with 20 remembered puts the mark at
    // 36480. It may be negative after midnight: 5 - 20 = -15 is still 20 seconds back.
    sc.minuteMark = sc.secondsOfDay - remembered;
    if (sc.minuteMark < -SECONDS_PER_DAY) sc.minuteMark += SECONDS_PER_DAY;
    sc.chargePending = -1;
    if (s_.runner.running) {
        // Ticks during the run may have charged minutes, so the old count goes back into both the
        // user record and the script's store.
        s_.runner.timeLeft() = minutesBefore;
        loadTimeLeft(s_.session.store, minutesBefore);
    }
}

void SysopPrograms::runHotkeyCommand(const std::string& command) {
    const SavedScreen saved = saveScreen();

    // 2-4.
    const char sep = s_.config.config.separatorChar();
    const std::string text = expandText(s_.session.script, command, sep);
    DropFiles& drop = dropFiles();
    // Removed before the run, so that a return file found afterwards comes from this program.
    drop.clearDoorReturn();
    ProgramCommand cmd = splitCommand(text);
    s_.log.writeLog("Hotkeys active " + cmd.program + " " + cmd.parameters);

    // 5. An empty name is no file (a search for it would find the directory).
    if (!cmd.program.empty() && s_.files.fileExists(cmd.program)) {
        drop.write(dropFileValues());
        (void)env_.set("DORINFO", s_.config.config.systemPath);
        applyBatchRule(cmd, s_.paths, s_.files, env_);
        s_.window.wholeScreen();
        s_.window.clear();
        runChild(cmd.program, cmd.parameters, Where::Pty);
        // This must follow runChild, which has just put the old minutes back; the time the program
        // returned would otherwise be lost.
        if (drop.doorReturnExists()) {
            drop.readDoorReturn(s_.session.script, sep);
            UserRecord& u = s_.users.currentUser;
            const std::pair<const char*, int32_t*> counters[] = {
                {"^TL0", &u.timeLeft},  {"^KL0", &u.kbLeft}, {"^FU0", &u.filesUp},
                {"^FD0", &u.filesDown}, {"^KU0", &u.kbUp},   {"^KD0", &u.kbDown},
            };
            for (const auto& [code, field] : counters)
                if (auto v = readInt32(readVariable(s_.session.script, code, sep))) *field = *v;
            loadTimeLeft(s_.session.store, u.timeLeft);
        }
    }

    restoreScreen(saved);
}

// 1. The keys typed so far are not the program's; the screen and cursor are
// kept for after it.
SysopPrograms::SavedScreen SysopPrograms::saveScreen() {
    s_.terminal.keyboard().discardKeys();
    const auto bytes = s_.video.bytes();
    return SavedScreen{std::vector<uint8_t>(bytes.begin(), bytes.end()), s_.window.whereX(),
                       s_.window.whereY()};
}

// 6. The session's window, cursor and screen back; what was typed and asked
// for meanwhile is dropped.
void SysopPrograms::restoreScreen(const SavedScreen& saved) {
    // The bottom row is taken from the present state and not from the saved one, as the bar may
    // have been switched during the run.
    s_.window.define(1, 1, 80, s_.runner.status.sessionWindowBottom);
    s_.window.gotoXY(saved.column, saved.row);
    std::copy(saved.screen.begin(), saved.screen.end(), s_.video.bytes().begin());
    s_.video.touch();
    s_.terminal.keyboard().discardKeys();
    s_.session.output.sysop.dropPrograms();
}

// The two member pointers are the steps that differ: prepare runs before the screen is cleared,
// and followUp while the saved screen is still held back. A program that lacks one of the steps
// passes nothing.
void SysopPrograms::sysopProgram(const std::string& program, const std::string& parameters,
                                 void (SysopPrograms::*prepare)(),
                                 void (SysopPrograms::*followUp)()) {
    const SavedScreen saved = saveScreen();
    // 2-4.
    (this->*prepare)();
    s_.window.wholeScreen();
    s_.window.clear();
    runChild(program, parameters, Where::Terminal);
    // 5.
    (this->*followUp)();
    restoreScreen(saved);
    s_.terminal.present();
}

std::string SysopPrograms::systemProgram(const char* name) const {
    return withBackslash(s_.config.config.systemPath) + name;
}

void SysopPrograms::rememberCaller() {
    // The name is copied before the user's session is ended, as reidentify needs it to find the
    // caller again. An empty name means nobody is identified, and then no session is ended.
    rememberedName_ = s_.users.currentUser.name;
    if (!rememberedName_.empty())
        endUserSession(s_.users, s_.icons.usersCtx, s_.runner.events.eventTakenMinutes);
}

void SysopPrograms::reidentify() {
    UsersState& u = s_.users;
    // Full allowances replace the minutes that runChild restored; identifying the user or loading
    // the limits comes after that.
    u.currentUser.timeLeft = u.currentLimits.timeAllowance;
    u.currentUser.kbLeft = u.currentLimits.kbAllowance;
    if (!rememberedName_.empty()) {
        u.currentUser.name = rememberedName_;
        identifyUser(u, s_.icons.usersCtx, s_.runner.callerEmulation);
    } else {
        loadLimits(u, s_.icons.usersCtx, u.currentUser);
    }
    u.isNewUser = false;
    setSlot(s_.session.store, BuiltIn::NU, "?");
    // Comes last because it cuts the minutes set above for a coming event; the caller is not told.
    s_.runner.limitTimeForEvents(false);
}

void SysopPrograms::configFollowUp() {
    // The connect rate of the call on line outlives the reload.
    const int32_t speed = s_.config.config.portSpeed;
    loadConfig(s_.config, s_.node.startDir, s_.node.nodeNumber, s_.files);
    if (s_.runner.running) s_.config.config.portSpeed = speed;
    // The upper bound keeps the product in 32 bits: INT32_MAX / 60 is 35791394. A negative setting
    // counts as 0, and 5 minutes become 300 seconds.
    const int32_t minutes = std::clamp(s_.config.config.inactivityMinutes, 0, INT32_MAX / 60);
    s_.runner.clock.inactivityLimit = minutes * 60;
    // Follows the reload, so the caller is identified again with the new configuration in place.
    reidentify();
}

void SysopPrograms::designerFollowUp() {
    // Without a current module there is nothing to load again.
    if (!s_.engine.currentModuleName.empty()) s_.session.flow.loader().reloadCurrentModule();
}

void SysopPrograms::checkComspec() {
    const std::string comspec = env_.get("COMSPEC");
    // Stops the node before the screen is cleared for a shell that could not start. The empty name
    // is tested apart, since a file search might match the directory.
    if (comspec.empty() || !s_.files.fileExists(comspec)) fatalStop(NO_COMSPEC_MESSAGE);
    s_.window.setColours(7, 0);
}

void SysopPrograms::runConfigEditor() {
    sysopProgram(systemProgram(CONFIG_PROGRAM), "", &SysopPrograms::rememberCaller,
                 &SysopPrograms::configFollowUp);
}

void SysopPrograms::runUserEditor() {
    // The record number is put into the parameter before rememberCaller runs and ends the user's
    // session.
    sysopProgram(systemProgram(CONFIG_PROGRAM), "-U" + intToStr(s_.users.currentUserRecord),
                 &SysopPrograms::rememberCaller, &SysopPrograms::reidentify);
}

void SysopPrograms::runDesigner() {
    std::string module = s_.engine.currentModuleName;
    const size_t cut = module.find_last_of('\\');
    // The designer gets the bare module name: "MENUS\MAIN" becomes "MAIN", and a name without a
    // backslash is passed whole.
    if (cut != std::string::npos) module = module.substr(cut + 1);
    sysopProgram(systemProgram(DESIGN_PROGRAM), module, &SysopPrograms::nothing,
                 &SysopPrograms::designerFollowUp);
}

void SysopPrograms::runDosShell() {
    sysopProgram(env_.get("COMSPEC"), "", &SysopPrograms::checkComspec, &SysopPrograms::nothing);
}

} // namespace zk
