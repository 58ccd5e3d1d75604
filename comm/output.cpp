/*
 * Sends the node's output to the caller's line, the local console or both, as ioMode says. Text
 * goes through outString(), which cuts it into runs for outBytes(); there housekeeping, carrier
 * and time are checked before the sinks get the run, and waiting sysop requests are served after
 * it. The colour and cursor functions build ANSI sequences, send them down this same path and take
 * the present colours from the console's state. Time warnings and sysop requests write output
 * themselves and so re-enter outBytes(), which is why both mark the state before their first
 * output.
 */
#include "comm/output.h"

#include <algorithm>

#include "comm/console.h"
#include "comm/port.h"
#include "common/config_record.h"

namespace zk {

void outString(OutputPath& out, std::string_view s) {
    fossilCheckKill(out.link);
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    // If OUTPUT_RUN_BYTES were 100, 250 characters would go as 100, 100 and 50. The checks in
    // outBytes() are thus repeated during a long text. An empty string makes no run.
    for (size_t i = 0; i < s.size(); i += OUTPUT_RUN_BYTES)
        outBytes(out, std::span(bytes + i, std::min(OUTPUT_RUN_BYTES, s.size() - i)));
}

void outBytes(OutputPath& out, std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    OutputState& s = out.state;
    fossilCheckKill(out.link);
    const int32_t left = out.hooks.outputHousekeeping(bytes.size());
    const bool lineLost = noteCarrierLoss(out);
    checkTimeWarning(out, left);
    bool remote = (s.ioMode & IO_REMOTE) && !lineLost;
    const bool local = (s.ioMode & IO_LOCAL) != 0;
    // While the carrier is watched, a transmit count below the run's size means it dropped on the
    // way. The local console still gets the whole run.
    if (remote && !out.avatar.avatarOn && out.avatar.filterState == FILTER_TRANSPARENT) {
        // ANSI passes unchanged: the caller's share needs nothing of the
        // console's, so each sink takes the run whole.
        if (!s.carrierWatched())
            fossilTransmitBytes(out.link, bytes);
        else if (fossilTransmitWhileCarrier(out.link, bytes) < bytes.size())
            s.carrierLost();
        if (local) out.console.consoleBytes(bytes);
    } else {
        // The Avatar filter reads the console's state as each byte left it.
        for (size_t i = 0; i < bytes.size(); ++i) {
            // The first byte is covered by the check before the loop. Once the carrier is gone,
            // remote stays false for the rest of the run while the console carries on.
            if (remote && i > 0 && noteCarrierLoss(out)) remote = false;
            // Must come before consoleChar(): the other way round, the filter would see a state
            // already changed by this same byte.
            if (remote) remoteChar(out.avatar, out.console, out.link, bytes[i]);
            if (local) out.console.consoleChar(bytes[i]);
        }
    }
    // Served after the run, so the busy message and the program's output don't land in the middle
    // of it.
    if (s.sysop.waiting()) serveSysopRequests(out);
}

void showTimeWarning(OutputPath& out, int32_t left) {
    OutputState& s = out.state;
    // Set first: the warning is output itself and comes back through here.
    s.lastWarnedMinutes = left;
    const int which = out.hooks.limitingEvent() != 0 ? MSG_EVENT_WARNING : MSG_TIME_RUNNING_OUT;
    const std::string& module = out.config.messageModules[static_cast<size_t>(which)];
    // A configured module replaces the built-in text, including the optional line end before it.
    // The line end after the warning is sent in both cases.
    if (!module.empty()) {
        out.hooks.callModule(module);
    } else {
        if (out.config.messageOptions[0] & 1) outString(out, "\r\n");
        outAttributed(out,
                      out.hooks.expandAttributedText(out.config.builtInMessage(which),
                                                     out.config.separatorChar()),
                      false);
    }
    outString(out, "\r\n");
}

void serveSysopRequests(OutputPath& out) {
    SysopRequests& r = out.state.sysop;
    if (!r.waiting()) return;
    // The first that applies: a hotkey command, then the programs in this order.
    static constexpr SysopProgram ORDER[] = {SysopProgram::ConfigEditor, SysopProgram::UserEditor,
                                             SysopProgram::Designer, SysopProgram::DosShell};
    const bool hotkey = !r.hotkeyCommand().empty();
    SysopProgram program = SysopProgram::ConfigEditor;
    if (!hotkey)
        for (SysopProgram p : ORDER)
            if (r.asked(p)) {
                program = p;
                break;
            }

    r.setBusy(true);
    // Colours and cursor are taken before the busy message is shown, so the position saved is
    // where that message begins. The blanking at the end relies on this.
    const uint8_t savedFg = static_cast<uint8_t>(out.console.state().foreground);
    const uint8_t savedBg = static_cast<uint8_t>(out.console.state().background);
    const int16_t column = static_cast<int16_t>(out.console.cursorColumn());
    const int16_t row = static_cast<int16_t>(out.console.cursorRow());

    const std::string& waitModule = out.config.messageModules[MSG_SYSOP_BUSY];
    const bool useModule = !waitModule.empty();
    if (useModule)
        out.hooks.callModule(waitModule);
    else
        outAttributed(
            out,
            out.hooks.expandAttributedText(out.config.msgSysopBusy, out.config.separatorChar()),
            false);

    if (hotkey) {
        out.hooks.runHotkeyCommand(r.hotkeyCommand());
    } else {
        switch (program) {
        case SysopProgram::ConfigEditor: out.hooks.runConfigEditor(); break;
        case SysopProgram::UserEditor: out.hooks.runUserEditor(); break;
        case SysopProgram::Designer: out.hooks.runDesigner(); break;
        case SysopProgram::DosShell: out.hooks.runDosShell(); break;
        }
    }

    // Purge before restoring: done later, it could throw away the colour and cursor sequences that
    // follow.
    fossilPurgeInput(out.link);
    fossilPurgeOutput(out.link);
    outForeground(out, savedFg);
    outBackground(out, savedBg);
    outGotoXY(out, column, row);
    if (!useModule) {
        // Blank the message out and step back over it.
        const size_t n = out.config.msgSysopBusy.size() / 2;
        // The message has two bytes per cell, so n is half its size: 40 bytes give 20 spaces and a
        // move 20 columns back.
        outString(out, std::string(n, ' ') + "\x1b[" + std::to_string(n) + "D");
    }
    // Dropped only now, because the command text was still needed for the run above.
    if (hotkey) r.dropHotkeyCommand();
    out.hooks.discardLocalKeys();
    // Programs asked for meanwhile are dropped with the rest.
    r.setBusy(false);
    r.dropPrograms();
}

void outGotoXY(OutputPath& out, int16_t column, int16_t row) {
    // Column 165 of row 3 becomes column 5 of row 5. Row 26 sends two line ends and then addresses
    // row 24. Values below 1 are passed on unchanged.
    int c = column, r = row;
    while (c > 80) {
        c -= 80;
        ++r;
    }
    // Row 25 is the status line: below row 24 the screen scrolls instead.
    while (r > 24) {
        outString(out, "\r\n");
        --r;
    }
    outString(out, "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H");
}

std::string colourPrefix(uint8_t fg, bool bright, bool blink) {
    // [current: neither, bright, blink, both][wanted: the same order]
    static const char* const TABLE[4][4] = {
        {"", "1;", "5;", "1;5;"},
        {"0;", "", "0;5;", "5;"},
        {"0;", "0;1;", "", "1;"},
        {"0;", "0;1;", "0;5;", ""},
    };
    // Both indexes are 0 to 3, bright counting 1 and blink 2. An attribute can be added by its own
    // code, but taking one away needs a reset and then whatever is to remain: from bright to blink
    // is TABLE[1][2], "0;5;".
    const int current = (bright ? 1 : 0) + (blink ? 2 : 0);
    const int wanted = ((fg & COLOUR_BRIGHT) ? 1 : 0) + ((fg & COLOUR_BLINK) ? 2 : 0);
    return TABLE[current][wanted];
}

// The remainder by 8 leaves the plain colour, as the prefix already carries bright and blink.
// Foreground 12 uses colour entry 4 and, with neither attribute on, the prefix "1;".
std::string foregroundSequence(uint8_t fg, bool bright, bool blink) {
    return "\x1b[" + colourPrefix(fg, bright, blink) +
           std::to_string(30 + ANSI_COLOUR_ORDER[fg % 8]) + "m";
}

std::string backgroundSequence(uint8_t bg) {
    return "\x1b[" + std::to_string(40 + ANSI_COLOUR_ORDER[bg & 7]) + "m";
}

void outForeground(OutputPath& out, uint8_t fg) {
    const ConsoleState& cs = out.console.state();
    // Copied before sending: cs refers to the live console state, which the sequence itself can
    // change. The comparison afterwards shows whether the background was lost.
    const uint16_t background = cs.background;
    outString(out, foregroundSequence(fg, cs.bright != 0, cs.blink != 0));
    // A "0;" reset cleared the background as well.
    if (cs.background != background) outBackground(out, static_cast<uint8_t>(background));
}

void outBackground(OutputPath& out, uint8_t bg) {
    outString(out, backgroundSequence(bg));
}

void outCellColours(OutputPath& out, CellColours& now, uint8_t attr) {
    // Attribute 0x9E gives foreground 14 plus COLOUR_BLINK and background 1. Bit 7 is blink here,
    // so the background has only three bits.
    const int fg = (attr & 15) + ((attr & 0x80) ? COLOUR_BLINK : 0);
    const int bg = (attr >> 4) & 7;
    if (fg != now.foreground) {
        if (out.console.state().blink) {
            outString(out, "\x1b[0;1m");
            // The reset took the background with it.
            now.background = out.console.state().background;
        }
        now.foreground = fg;
        outForeground(out, static_cast<uint8_t>(fg));
    }
    // Compared after the foreground step, because a reset there puts the console's present
    // background into now, and the wanted one may then have to be sent again.
    if (bg != now.background) {
        now.background = bg;
        outBackground(out, static_cast<uint8_t>(bg));
    }
}

void outAttributed(OutputPath& out, std::string_view text, bool abortable) {
    // Matches the two colours sent next, so leading cells in 7 on 0 need no further codes.
    CellColours now{7, 0};
    outForeground(out, 7);
    outBackground(out, 0);
    std::string run;
    // Text holds pairs of character and attribute. A last character without an attribute is not
    // sent.
    for (size_t i = 0; i + 1 < text.size();) {
        if (abortable && out.hooks.localKeyWaiting()) break;
        const char attr = text[i + 1];
        outCellColours(out, now, static_cast<uint8_t>(attr));
        // The cells after it in the same colours need no codes: one run,
        // unless a local key must be able to stop it before each.
        run.clear();
        // Two cells in attribute 7 and one in 12 go out as a run of two and a run of one. For
        // abortable text the loop ends after one cell, which brings back the key test above.
        do {
            run += text[i];
            i += 2;
        } while (!abortable && i + 1 < text.size() && text[i + 1] == attr);
        outString(out, run);
    }
    if (out.state.ioMode & IO_REMOTE) {
        // Comes before the colour reset below, so only the text still queued is dropped and the
        // caller ends up in 7 on 0.
        if (abortable && out.hooks.localKeyWaiting()) fossilPurgeOutput(out.link);
        if (abortable)
            fossilWaitOutputDrained(out.link);
        else
            fossilDrainSoon(out.link);
    }
    outForeground(out, 7);
    outBackground(out, 0);
}

} // namespace zk
