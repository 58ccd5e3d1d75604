#include "engine/text_display.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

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
// The line is asked for a caller's key at most this often (asking it also
// sends what waits in its buffer, a packet each time); a key it has already
// delivered is seen after every run.
constexpr int64_t ABORT_POLL_MS = 5;

// Whether a key cuts an abortable display short: one at the local keyboard
// (when it is on), or one of the caller's (when the caller is remote).
class AbortWatch {
  public:
    explicit AbortWatch(OutputPath& out) : out_(out) {}

    bool keyAfter() {
        OutputPath& out = out_;
        if ((out.state.ioMode & IO_LOCAL) && out.hooks.localKeyWaiting()) return true;
        if (!(out.state.ioMode & IO_REMOTE)) return false;
        if (fossilInputWaiting(out.link)) return true;
        const int64_t now = out.link.clock.monotonicMs();
        if (now < nextLinePollMs_) return false;
        nextLinePollMs_ = now + ABORT_POLL_MS;
        return fossilDataReady(out.link);
    }

  private:
    OutputPath& out_;
    int64_t nextLinePollMs_ = 0; // at once, the first time
};

// A stretch of the block from `at` that goes out as one run: up to a macro
// code, at most `limit` bytes and, when lines are counted, through the next
// line end.
size_t runLength(std::span<const uint8_t> block, size_t at, size_t limit, bool countLines) {
    const size_t n = std::min(block.size() - at, limit);
    const uint8_t* from = block.data() + at;
    size_t length = n;
    if (const void* code = std::memchr(from, '^', n))
        length = static_cast<size_t>(static_cast<const uint8_t*>(code) - from);
    if (countLines)
        if (const void* lf = std::memchr(from, LINE_FEED, length))
            length = static_cast<size_t>(static_cast<const uint8_t*>(lf) - from) + 1;
    return length;
}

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

    // After the first byte alone (a key typed ahead stops the display as
    // soon as it starts), runs of bytes that need nothing of each other.
    size_t runLimit = 1;
    AbortWatch abort(out);
    // What follows every byte or run sent; the last byte sent is c.
    auto afterSent = [&](uint8_t c) {
        if (sessionMustEnd(out)) {
            result.ended = true;
            return;
        }
        if (abortable) result.stopped = abort.keyAfter();
        if (c == LINE_FEED) ++lines;
        if (pageLength != 0 && lines == pageLength) {
            outString(out, "\r");
            lines = 1;
            ++result.pauses;
            const uint8_t answer = morePrompt(ctx);
            if (answer == 'N') result.quit = true;
            if (answer == 'A') pageLength = 0;
        }
    };

    // A long screen ends as soon as the session must: a caller who hung up
    // or a node asked to stop does not wait for the rest of the file.
    while (!text.streamAtEnd() && !result.stopped && !result.quit && !result.ended) {
        const size_t got = text.streamRead(block);
        if (got == 0) break;
        const std::span<const uint8_t> bytes(block.data(), got);
        for (size_t i = 0; i < got && !result.stopped && !result.quit && !result.ended;) {
            uint8_t c = block[i];
            if (!collecting && pending.empty() && c != '^') {
                // Lines count only for the pauses.
                const size_t n = runLength(bytes, i, runLimit, pagingAsked);
                outBytes(out, bytes.subspan(i, n));
                i += n;
                runLimit = OUTPUT_RUN_BYTES;
                afterSent(block[i - 1]);
                continue;
            }
            ++i;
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
            runLimit = OUTPUT_RUN_BYTES;
            afterSent(c);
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
