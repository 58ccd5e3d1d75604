#include "engine/flow.h"

#include <unistd.h>

#include <array>

#include "comm/console.h"
#include "comm/port.h"
#include "common/stops.h"
#include "common/strings.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "platform/termination.h"
#include "script/expansion.h"
#include "script/variables.h"

namespace zk {

namespace {

// An icon that adds its output to what a display left on its way and sends
// both when it drains or waits for a key.
bool joinsQueuedOutput(const IconRecord& icon) {
    return icon.type == ICON_INPUT || icon.type == ICON_CONNECTOR ||
           (icon.type == ICON_DISPLAY && !icon.option(OPT_ABORTABLE));
}

constexpr int32_t SECONDS_PER_DAY = 86400;
constexpr size_t MESSAGE_READ_CHUNK = 4096;

bool messageOptionCrLf(const ConfigRecord& config) {
    return (config.messageOptions[0] & 1) != 0;
}

} // namespace

int32_t leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= text.size()) return 0;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        v = v * 10 + (text[i] - '0');
        if (v > INT32_MAX) return 0;
    }
    return static_cast<int32_t>(negative ? -v : v);
}

Flow::Flow(EngineState& state, ModuleFiles& files, LogSink& log, ScriptContext& script,
           KeyInput& keys, FileUtil& fileUtil, Clock& clock)
    : state_(state), files_(files), log_(log), script_(script), keys_(keys), fileUtil_(fileUtil),
      clock_(clock), loader_{state, files, log} {
    keys_.showMessage = [this](int which) { showBuiltInMessage(which); };
}

void Flow::setHandler(uint8_t type, IconHandler handler) {
    if (type < ICON_TYPE_COUNT) handlers_[type] = std::move(handler);
}

uint16_t Flow::runIcon(int n) {
    if (n < 1 || n > state_.iconCount)
        fatalStop("Module - " + state_.currentModuleName + ", Icon - " + intToStr(n) +
                  " - No such icon in the module!");
    const uint8_t type = state_.icons[n].type;
    // Output a display let go on its way leaves before an icon that may take
    // time or throw queued output away; a display or an input icon adds its
    // own to it and sends both when it drains or waits for a key.
    if (!joinsQueuedOutput(state_.icons[n])) fossilFinishDrain(output().link);
    switch (type) {
    case ICON_CONNECTOR: return state_.icons[n].next;
    case ICON_STOP: return 0;
    case ICON_MODULE: return runModuleIcon(n);
    case ICON_EXIT: return loader_.runExitIcon(n);
    default: break;
    }
    if (type < ICON_TYPE_COUNT && handlers_[type]) return handlers_[type](n);
    // A type the designer never writes (a garbled module), or one this node
    // cannot run: the flow ends, and the log says why.
    log_.writeLog("Error : Module: " + state_.currentModuleName + ", Icon: " + intToStr(n) +
                  (type < ICON_TYPE_COUNT ? " - Icon type " + intToStr(type) + " can`t be run"
                                          : " - Unknown icon type " + intToStr(type)));
    return 0;
}

bool Flow::sessionGoesOn() {
    OutputPath& out = output();
    // The clock goes on between icons as well: a module that loops through
    // icons without a word or a key still has its minutes charged, and a
    // node asked to stop still ends the session. An icon may have waited
    // (a pause): the clock is looked at now.
    out.hooks.clockMayHaveMoved();
    out.hooks.characterHousekeeping();
    return state_.currentIcon != 0 && !terminationRequested() &&
           (!(out.state.ioMode & IO_REMOTE) || fossilCarrier(out.link)) &&
           !out.state.sessionEnded() && out.hooks.minutesLeft() > 0;
}

void Flow::runFlow() {
    do {
        state_.currentIcon = runIcon(state_.currentIcon);
        checkNodeMessages();
    } while (sessionGoesOn());
}

uint16_t Flow::runModuleIcon(int n) {
    // The icon is gone from `icons` once the new module is loaded.
    const IconRecord icon = state_.icons[n];
    const bool call = icon.subtype == 1;
    if (call) loader_.pushProcFrame(icon.next);
    std::string name = expandText(script_, icon.text, icon.separatorChar());
    // The designer sets the packed bit only inside a packed file; without
    // one the name is a module file of its own.
    const bool inPacked = icon.option(OPT_IN_PACKED) && !files_.currentPackedFile.empty();
    // A name the caller can steer (a variable or a function in it) must not
    // stop the node when it names nothing to run: that is refused, logged,
    // and the flow goes on after this icon as if the module had been left.
    if (icon.text.find_first_of("^@") != std::string::npos) {
        const FileKind kind = files_.containerFileKind(name, inPacked, DIR_MODULE);
        if (kind != FileKind::Regular) {
            if (kind == FileKind::Other)
                logNotRegularFile(n, name);
            else
                logMissingFile(n, name);
            if (call) --state_.procLevel;
            return icon.next;
        }
    }
    if (inPacked)
        loader_.loadModule(name, true);
    else
        loader_.enterModuleByName(name);
    return 1;
}

void Flow::runModuleNested(std::string_view name) {
    std::string shortName = cutTo(name, FRAME_NAME_CAPACITY);
    loader_.pushProcFrame(0);
    std::string expanded =
        cutTo(expandText(script_, shortName, output().config.separatorChar()), FRAME_NAME_CAPACITY);
    loader_.enterModuleByName(expanded);
    state_.currentIcon = 1;
    runFlow();
}

void Flow::checkNodeMessages() {
    const int32_t t = now();
    while (state_.lastMessageCheck > t)
        state_.lastMessageCheck -= SECONDS_PER_DAY;
    if (t - state_.lastMessageCheck <= MESSAGE_CHECK_INTERVAL) return;
    if (state_.nodeMessageFile.empty() || !fileUtil_.fileExists(state_.nodeMessageFile)) return;
    state_.lastMessageCheck = t;

    OutputPath& out = output();
    fileUtil_.waitAccessible('W', state_.nodeMessageFile);
    ResolvedPath path = fileUtil_.paths().resolve(state_.nodeMessageFile);
    std::unique_ptr<DosFile> held = fileUtil_.makeFile();
    DosFile& file = *held;
    // A FIFO or a device in its place is never read (it could hold the node).
    if (openRegular(file, path, OpenMode::ReadWrite) != 0) return;
    // Held while it is read and erased, so no line appended meanwhile is lost.
    if (int err = file.lock(LockKind::Exclusive); err != DOS_OK)
        runtimeFault(err, "locking " + state_.nodeMessageFile);
    bool kill = false;
    std::string line;
    std::array<uint8_t, MESSAGE_READ_CHUNK> buf{};
    // A flood of lines must not hold a session that has to end.
    for (uint64_t at = 0; !kill && !sessionMustEnd(out);) {
        size_t got = 0;
        // A failed read must not go on to erase the lines not read.
        if (int err = file.readAt(at, buf, got); err != DOS_OK)
            runtimeFault(err, "reading " + state_.nodeMessageFile);
        if (got == 0) break;
        at += got;
        for (size_t i = 0; i < got && !kill && !sessionMustEnd(out); ++i) {
            uint8_t b = buf[i];
            if (b == 10) continue;
            if (b != 13) {
                if (line.size() < MAX_TEXT) line += static_cast<char>(b);
                continue;
            }
            if (line == KILL_LINE) {
                kill = true;
                break;
            }
            outString(out, "\n\r\x1B[K" + expandText(script_, line, out.config.separatorChar()));
            line.clear();
        }
    }
    ::unlink(path.host.c_str());
    file.closeQuietly(); // only read, and gone already
    if (kill) {
        state_.currentIcon = 0;
        return;
    }
    outString(out, "\n\rPress any key...");
    keys_.readCallerKey();
    outString(out, "\x1B[0m");
}

void Flow::positionCursor(const IconRecord& icon) {
    auto coordinate = [&](const std::string& field) -> int32_t {
        if (field.empty()) return 0;
        std::string text =
            field[0] == '^' ? readVariable(script_, field, icon.separatorChar()) : field;
        return leadingNumber(text);
    };
    const int32_t x = coordinate(icon.posX);
    const int32_t y = coordinate(icon.posY);
    OutputPath& out = output();
    // The local screen shows the same output, so its cursor is the caller's.
    if (x != 0 && y != 0)
        outGotoXY(out, static_cast<int16_t>(x), static_cast<int16_t>(y));
    else if (x != 0)
        outGotoXY(out, static_cast<int16_t>(x), static_cast<int16_t>(out.console.cursorRow()));
    else if (y != 0)
        outGotoXY(out, static_cast<int16_t>(out.console.cursorColumn()), static_cast<int16_t>(y));
    else if (messageOptionCrLf(out.config))
        outString(out, "\r\n");
}

bool Flow::callerHasLevel(uint16_t required) const {
    return static_cast<int64_t>(script_.callerLevel()) >= static_cast<int64_t>(required);
}

void Flow::showBuiltInMessage(const std::string& message, const std::string& module) {
    if (!module.empty()) {
        runModuleNested(module);
        return;
    }
    OutputPath& out = output();
    if (messageOptionCrLf(out.config)) outString(out, "\r\n");
    outAttributed(out, expandAttributedText(script_, message, out.config.separatorChar()), false);
}

void Flow::showBuiltInMessage(int which) {
    const ConfigRecord& c = output().config;
    showBuiltInMessage(c.builtInMessage(which), c.messageModules[static_cast<size_t>(which)]);
}

void Flow::logMissingFile(int n, std::string_view name) {
    log_.writeLog("Error : Module: " + state_.currentModuleName + ", Icon: " + intToStr(n) +
                  " - File not found - " + upperCase(name));
}

void Flow::logNotRegularFile(int n, std::string_view name) {
    log_.writeLog("Error : Module: " + state_.currentModuleName + ", Icon: " + intToStr(n) +
                  " - Not a regular file - " + upperCase(name));
}

void Flow::prepareSession(const std::string& nodeMessageFile) {
    state_.nodeMessageFile = nodeMessageFile;
    if (fileUtil_.fileExists(nodeMessageFile)) {
        fileUtil_.waitAccessible('W', nodeMessageFile);
        ::unlink(fileUtil_.paths().resolve(nodeMessageFile).host.c_str());
    }
    state_.lastMessageCheck = now();
    state_.procLevel = 0;
}

} // namespace zk
