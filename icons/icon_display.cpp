/*
 * Shows one icon's text or file after checking the caller's level, then waits for a key if the
 * icon asks for it. A caller below the level gets the security message instead, and the flow still
 * goes on to next. The subtype picks between attributed text, a file from the text directory, and
 * plain text sent through the output path in colours taken from the icon.
 */
#include "icons/icon_display.h"

#include "comm/output.h"
#include "comm/port.h"
#include "common/config_record.h"
#include "engine/flow.h"
#include "engine/key_input.h"
#include "engine/module_files.h"
#include "engine/text_display.h"
#include "icons/icon_input.h"
#include "script/expansion.h"

namespace zk {

namespace {

void showPlainText(IconContext& ctx, const IconRecord& icon) {
    OutputPath& out = ctx.flow.output();
    const char sep = icon.separatorChar();
    ctx.flow.positionCursor(icon);
    if (!icon.foreColorText.empty())
        outForeground(out, colourFromField(ctx.script, icon.foreColorText, sep));
    // An empty field leaves the current colour alone. The mask keeps a background within 0 to 7,
    // so 12 becomes 4.
    if (!icon.backColorText.empty())
        outBackground(
            out, static_cast<uint8_t>(colourFromField(ctx.script, icon.backColorText, sep) & 7));
    const bool abortable = icon.option(OPT_ABORTABLE);
    const std::string text = expandText(ctx.script, icon.body, sep);
    if (!abortable) {
        outString(out, text);
    } else {
        // A local key stops it before the next character.
        for (char c : text) {
            if (out.hooks.localKeyWaiting()) break;
            outChar(out, static_cast<uint8_t>(c));
        }
    }
    // Only a remote caller has a line with output still queued. After a key press the queue is
    // purged first, since waiting for it to drain would send the very text the key was meant to
    // cut off.
    if (out.state.ioMode & IO_REMOTE) {
        if (abortable && out.hooks.localKeyWaiting()) fossilPurgeOutput(out.link);
        if (abortable)
            fossilWaitOutputDrained(out.link);
        else
            fossilDrainSoon(out.link);
    }
}

} // namespace

uint16_t runDisplayIcon(IconContext& ctx, int n) {
    // A copy: a module run while the icon waits may reload the icons.
    const IconRecord icon = ctx.flow.state().icons[static_cast<size_t>(n)];
    const char sep = icon.separatorChar();
    if (!ctx.flow.callerHasLevel(icon.requiredLevel)) {
        ctx.flow.showBuiltInMessage(MSG_NO_SECURITY);
        return icon.next;
    }

    switch (icon.subtype) {
    case DISPLAY_TEXT:
        ctx.flow.positionCursor(icon);
        outAttributed(ctx.flow.output(), expandAttributedText(ctx.script, icon.body, sep),
                      icon.option(OPT_ABORTABLE));
        break;
    case DISPLAY_FILE: {
        const std::string name = expandText(ctx.script, icon.text, sep);
        const bool inPacked = icon.option(OPT_IN_PACKED);
        // A missing file shows nothing, logs nothing and waits for nothing;
        // a directory counts as missing. A FIFO or a device is refused the
        // same way, with a line in the log.
        const FileKind kind = ctx.files.containerFileKind(name, inPacked, DIR_TEXT);
        if (kind == FileKind::Other) ctx.flow.logNotRegularFile(n, name);
        if (kind != FileKind::Regular) return icon.next;
        // Resets the attributes so the file does not start in leftover colours; the same sequence
        // afterwards keeps the file's own colours from reaching later output.
        outString(ctx.flow.output(), "\x1b[0m");
        TextDisplayContext text{ctx.script, ctx.flow.output(), ctx.files, ctx.paths,
                                ctx.flow.keys()};
        const int pageLength = icon.option(OPT_PAUSE) ? ctx.script.currentUser.pageLength : 0;
        showTextFile(text, name, icon.option(OPT_ABORTABLE), pageLength, inPacked);
        outString(ctx.flow.output(), "\x1b[0m");
        break;
    }
    case DISPLAY_PLAIN: showPlainText(ctx, icon); break;
    default: break;
    }

    // An extended key arrives as 0 followed by its scan code, so the 0 alone does not end the
    // wait.
    if (icon.option(OPT_WAIT_KEY))
        while (ctx.flow.keys().readCallerKey() == 0) {
        }
    return icon.next;
}

} // namespace zk
