/*
 * Runs the system icon's three actions and hands back the icon that follows. The icon's text
 * fields are expanded first, then turned into a wait count, a log line or a node number. A wait
 * sleeps in the clock until its deadline and wakes early for keys so that the watch can end it,
 * while a kill request becomes one line in the other node's message file. An unusable count or
 * node number does not stop the script: the wait is skipped, or the request is logged and dropped.
 */
#include "icons/icon_system.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "common/strings.h"
#include "engine/flow.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "platform/host_keyboard.h"
#include "platform/termination.h"
#include "script/expansion.h"
#include "script/number.h"

namespace zk {

namespace {

constexpr int64_t MS_PER_HUNDREDTH = 10;
// After a wake-up on the keyboard that brought no key (a hung-up terminal
// keeps reporting ready), the keyboard is left alone this long.
constexpr int64_t IDLE_KEYBOARD_REST_MS = 200;

} // namespace

void waitHundredths(Clock& clock, int32_t count, const WaitWatch& watch) {
    if (count <= 0) return;
    // Widened before the multiplication: 2000000000 hundredths make 20000000000 ms, more than 32
    // bits hold.
    const int64_t deadline = clock.monotonicMs() + int64_t{count} * MS_PER_HUNDREDTH;
    int64_t keyboardRestUntil = 0;
    while (clock.monotonicMs() < deadline) {
        std::vector<pollfd> fds;
        Keyboard* kb = watch.keyboard;
        // A key already in the buffer keeps the descriptor unread; watching
        // it then would wake us at once, again and again.
        const bool watchKeys = kb && kb->pollFd() >= 0 && !kb->keyPressed() &&
                               clock.monotonicMs() >= keyboardRestUntil;
        if (watchKeys) fds.push_back(pollfd{kb->pollFd(), POLLIN, 0});
        // While the keyboard rests, the sleep ends with the rest instead of the deadline, so that
        // keys are watched again for the remaining time.
        int64_t until = deadline;
        if (kb && !watchKeys && keyboardRestUntil > clock.monotonicMs())
            until = std::min(deadline, keyboardRestUntil);
        int ready = clock.wait(fds, until);
        if (ready > 0 && watchKeys && !kb->keyPressed())
            keyboardRestUntil = clock.monotonicMs() + IDLE_KEYBOARD_REST_MS;
        if (watch.endWait && watch.endWait()) return;
        // A node asked to stop does not sit out a long pause.
        if (terminationRequested()) return;
    }
}

int32_t waitCount(std::string_view expanded) {
    return readInt32(expanded).value_or(0);
}

std::optional<uint16_t> killTargetNode(std::string_view expanded) {
    std::optional<int32_t> v = readInt32(trimBlanks(expanded));
    // The range is checked before the cast, which would turn 70000 into node 4464.
    if (!v || *v < 1 || *v > UINT16_MAX) return std::nullopt;
    return static_cast<uint16_t>(*v);
}

std::string nodeMessageFileName(std::string_view programDir, uint16_t node) {
    return std::string(programDir) + "NODE." + std::to_string(node);
}

void appendKillRequest(FileUtil& files, const std::string& messageFile) {
    files.waitAccessible('W', messageFile);
    DosFile f;
    int rc = openResolved(f, files.paths().resolve(messageFile), OpenMode::Append);
    if (rc != DOS_OK) runtimeFault(rc, "opening " + messageFile);
    rc = f.lock(LockKind::Exclusive);
    if (rc != DOS_OK) runtimeFault(rc, "locking " + messageFile);
    // The line end belongs to the same text, so a single append under the lock writes the whole
    // line.
    std::string line = std::string(KILL_LINE) + "\r\n";
    rc = f.append(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    if (rc != DOS_OK) runtimeFault(rc, "writing " + messageFile);
    (void)f.unlock(); // the close just below gives it up anyway
    rc = f.close();
    if (rc != DOS_OK) runtimeFault(rc, "closing " + messageFile);
}

uint16_t runSystemAction(SystemIconParts& ctx, const IconRecord& icon) {
    const char sep = icon.separatorChar();
    switch (icon.subtype) {
    case SYSTEM_WAIT:
        waitHundredths(ctx.clock, waitCount(expandText(ctx.script, icon.posX, sep)), ctx.watch);
        break;
    case SYSTEM_LOG: ctx.log.writeLog(expandText(ctx.script, icon.text, sep)); break;
    case SYSTEM_KILL_NODE: {
        // The posX field holds the node number here and the count in a wait icon; the expanded
        // text is kept for the log in case it names no node.
        std::string named = expandText(ctx.script, icon.posX, sep);
        std::optional<uint16_t> node = killTargetNode(named);
        if (!node) {
            ctx.log.writeLog("Error : Kill request for node \"" + named + "\" ignored");
            break;
        }
        appendKillRequest(ctx.files, nodeMessageFileName(ctx.programDir, *node));
        break;
    }
    default: break;
    }
    return icon.next;
}

uint16_t runSystemIcon(IconContext& ctx, int n) {
    // Filled by position, so the order must follow the fields of SystemIconParts.
    SystemIconParts parts{ctx.script,   ctx.log,        ctx.clock,
                          ctx.fileUtil, ctx.programDir, ctx.waitWatch};
    return runSystemAction(parts, iconAt(ctx, n));
}

} // namespace zk
