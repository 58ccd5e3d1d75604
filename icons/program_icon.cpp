/*
 * Runs an outside program for the caller, charges the minutes it took and puts the screen back in
 * order. The command is expanded and split, the drop files are written, the caller's level is
 * checked, and only then does the program run between two clock readings. A refused level skips
 * just the run: the door return is still read and the screen options still apply. A missing file
 * is logged and skips all of that.
 */
#include "icons/program_icon.h"

#include "icons/user_data_icon.h"

#include "common/config_record.h"
#include "engine/flow.h"
#include "external/door_command.h"
#include "external/program_host.h"
#include "script/expansion.h"
#include "script/loaders.h"

namespace zk {

namespace {

constexpr int32_t SECONDS_PER_DAY = 86400;
// Bits of the icon's options, free to combine: 0x44 waits for a key first and clears the screen
// after it.
constexpr uint8_t OPTION_SWAP = 0x01;
constexpr uint8_t OPTION_WAIT_KEY = 0x04;
constexpr uint8_t OPTION_CLEAR_SCREEN = 0x40;

void setActivity(IconContext& ctx, const char* activity) {
    ctx.nodeStatus.nodeRecord().activity = activity;
    ctx.nodeStatus.writeNodeStatus();
}

} // namespace

// A start later than the end means midnight passed: 86100 to 300 becomes -300 to 300, which is 600
// seconds or 10 minutes. A remainder under a minute is not charged.
int32_t doorMinutes(int32_t start, int32_t end) {
    while (start > end)
        start -= SECONDS_PER_DAY;
    return (end - start) / 60;
}

uint16_t runProgramIcon(IconContext& ctx, int n) {
    const IconRecord icon = iconAt(ctx, n);
    ProgramHost& host = ctx.programs;
    OutputPath& out = ctx.flow.output();
    DropFiles& drop = host.dropFiles();

    // 1-2.
    drop.clearDoorReturn();
    ProgramCommand cmd = splitCommand(expandText(ctx.script, icon.text, icon.separatorChar()));

    // An empty name is no file (a directory search for it would find the
    // whole directory).
    if (cmd.program.empty() || !ctx.fileUtil.fileExists(cmd.program)) {
        // 3.
        ctx.flow.logMissingFile(n, cmd.program);
    } else {
        // 4-5.
        drop.write(host.dropFileValues());
        (void)host.environment().set("DORINFO", ctx.script.config.systemPath);
        applyBatchRule(cmd, ctx.paths, ctx.fileUtil, host.environment());

        if (!ctx.flow.callerHasLevel(icon.requiredLevel)) {
            // 6.
            ctx.flow.showBuiltInMessage(MSG_NO_SECURITY);
            ctx.log.writeLog("Not enough sec to execute : " + cmd.program + " " + cmd.parameters);
        } else {
            // 7.
            setActivity(ctx, ACTIVITY_DOOR);
            ctx.log.writeLog("Executing : " + cmd.program + " " + cmd.parameters);
            // Read before the output drains, so that wait counts as the caller's time too.
            const int32_t start = ctx.clock.now().secondsOfDay();
            host.waitOutputDrained();
            host.runProgram(cmd.program, cmd.parameters, icon.options & OPTION_SWAP);
            // 8.
            const int32_t end = ctx.clock.now().secondsOfDay();
            ctx.script.currentUser.timeLeft -= doorMinutes(start, end);
            // The variable store gets the reduced figure as well, so scripts see the time left
            // after the door.
            loadTimeLeft(ctx.script.store, ctx.script.currentUser.timeLeft);
            setActivity(ctx, ACTIVITY_BROWSING);
        }
        // 9.
        drop.readDoorReturn(ctx.script, icon.separatorChar());

        // 10.
        if (icon.options & OPTION_WAIT_KEY)
            while (ctx.flow.keys().readCallerKey() == 0) {
            }
        if (icon.options & OPTION_CLEAR_SCREEN) {
            outString(out, "\x1b[2J");
        } else {
            // A cursor left below the session window is pulled up to its last row before the
            // window is restored.
            const int row = std::min(out.console.cursorRow(), host.sessionWindowBottom());
            outGotoXY(out, static_cast<int16_t>(out.console.cursorColumn()),
                      static_cast<int16_t>(row));
            host.restoreSessionWindow();
        }
    }

    // 11.
    if (out.console.cursorRow() > 24)
        outGotoXY(out, static_cast<int16_t>(out.console.cursorColumn()), 24);
    ctx.userData.refreshStatusLine();
    return icon.next;
}

} // namespace zk
