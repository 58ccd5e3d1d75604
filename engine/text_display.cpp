#include "engine/text_display.h"

#include <array>

#include "comm/console.h"
#include "comm/output.h"
#include "comm/port.h"
#include "common/config_record.h"
#include "engine/key_input.h"
#include "engine/module_files.h"
#include "script/variables.h"

namespace zk {

namespace {

constexpr uint8_t LINE_FEED = 10;
constexpr int LAST_COLUMN = 80;

struct Colours {
    uint8_t fore;
    uint8_t back;
};

Colours consoleColours(const OutputPath& out) {
    const ConsoleState& s = out.console.state();
    return {static_cast<uint8_t>(s.foreground), static_cast<uint8_t>(s.background & 7)};
}

void setColours(OutputPath& out, Colours c) {
    outForeground(out, c.fore);
    outBackground(out, c.back);
}

// Draws the codes whose line is done (or whose row the cursor has left);
// the others keep waiting.
void drawPendingCodes(OutputPath& out, std::vector<PendingCode>& pending, uint8_t c) {
    if (pending.empty()) return;
    const int column = out.console.cursorColumn();
    const int row = out.console.cursorRow();
    const Colours before = consoleColours(out);
    bool drawn = false;
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->row == row && c != LINE_FEED && column != LAST_COLUMN) {
            ++it;
            continue;
        }
        outGotoXY(out, static_cast<int16_t>(it->col), static_cast<int16_t>(it->row));
        const Colours now = consoleColours(out);
        if (it->fore != now.fore) outForeground(out, static_cast<uint8_t>(it->fore));
        if (it->back != consoleColours(out).back)
            outBackground(out, static_cast<uint8_t>(it->back));
        outString(out, it->valueText);
        it = pending.erase(it);
        drawn = true;
    }
    if (!drawn) return;
    setColours(out, before);
    outGotoXY(out, static_cast<int16_t>(column), static_cast<int16_t>(row));
}

} // namespace

uint8_t morePrompt(TextDisplayContext& ctx) {
    OutputPath& out = ctx.out;
    uint8_t answer = 0;
    for (;;) {
        const Colours before = consoleColours(out);
        const std::string& module = out.config.messageModules[MSG_MORE_PROMPT];
        if (!module.empty())
            out.hooks.callModule(module);
        else
            outAttributed(out,
                          out.hooks.expandAttributedText(out.config.msgMorePrompt,
                                                         out.config.separatorChar()),
                          false);
        setColours(out, before);
        uint8_t key = upCaseChar(ctx.keys.readCallerKey());
        if (key == KEY_ENTER || key == NO_KEY) key = 'Y';
        if (key == 'Y' || key == 'N' || key == 'A') {
            answer = key;
            break;
        }
    }
    outString(out, "\r\x1b[K");
    return answer;
}

TextFileResult showTextFile(TextDisplayContext& ctx, std::string_view name, bool abortable,
                            int pageLength, bool inPacked) {
    OutputPath& out = ctx.out;
    TextFileResult result;
    ModuleFiles text(out.config, ctx.paths);
    text.currentPackedFile = ctx.files.currentPackedFile;
    // Gone or replaced since the look: nothing to show.
    if (!text.openStream(name, inPacked, DIR_TEXT)) return result;

    const bool pagingAsked = pageLength != 0;
    const char separator = out.config.separatorChar();
    int lines = 0;
    std::string code;
    bool collecting = false;
    std::vector<PendingCode> pending;
    std::array<uint8_t, TEXT_BLOCK_SIZE> block{};

    // A long screen ends as soon as the session must: a caller who hung up
    // or a node asked to stop does not wait for the rest of the file.
    while (!text.streamAtEnd() && !result.stopped && !result.quit && !result.ended) {
        const size_t got = text.streamRead(block);
        if (got == 0) break;
        for (size_t i = 0; i < got && !result.stopped && !result.quit && !result.ended; ++i) {
            uint8_t c = block[i];
            if ((collecting || c == '^') && code.size() < 3) {
                code += static_cast<char>(c);
                c = ' ';
                collecting = true;
            } else if (code.size() == 3) {
                code += static_cast<char>(c);
                c = ' ';
                if (pending.size() < MAX_PENDING_CODES) {
                    const ConsoleState& s = out.console.state();
                    PendingCode p;
                    p.col = static_cast<uint16_t>(out.console.cursorColumn() - 3);
                    p.row = static_cast<uint16_t>(out.console.cursorRow());
                    p.fore = s.foreground;
                    p.back = s.background;
                    p.valueText =
                        readVariable(ctx.script, code, separator).substr(0, PENDING_VALUE_CAPACITY);
                    pending.push_back(std::move(p));
                }
                code.clear();
                collecting = false;
            }

            drawPendingCodes(out, pending, c);
            outChar(out, c);
            if (sessionMustEnd(out)) {
                result.ended = true;
                break;
            }

            if (abortable)
                result.stopped = ((out.state.ioMode & IO_LOCAL) && out.hooks.localKeyWaiting()) ||
                                 ((out.state.ioMode & IO_REMOTE) && fossilDataReady(out.link));

            if (c == LINE_FEED) ++lines;
            if (pageLength != 0 && lines == pageLength) {
                outString(out, "\r");
                lines = 1;
                ++result.pauses;
                const uint8_t answer = morePrompt(ctx);
                if (answer == 'N') result.quit = true;
                if (answer == 'A') pageLength = 0;
            }
        }
        // The pause at the end of every block (for a short file, at its end).
        if (pagingAsked && lines > 1 && !result.ended) {
            outString(out, "\r\n");
            lines = 1;
            ++result.pauses;
            morePrompt(ctx);
        }
    }

    if (out.state.ioMode & IO_REMOTE) {
        // Whatever is still queued is of no use to a call that ends.
        if (result.stopped || result.ended) fossilPurgeOutput(out.link);
        if (!result.ended) fossilWaitOutputDrained(out.link);
    }
    text.closeStream();
    return result;
}

} // namespace zk
