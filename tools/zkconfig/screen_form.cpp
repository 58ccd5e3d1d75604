/*
 * Draws the editor's pages on the text screen and runs their key loops. runForm and runList share
 * one cycle: draw the frame, the visible rows and the help line, wait for one key, act on it, and
 * draw everything again. Values and lines are fetched through callbacks on each pass, so a change
 * shows up at the next redraw without further notice. What a key does to the data lies in the
 * callbacks of the rows, the list page and the hooks; the loops themselves keep only the cursor,
 * the first visible row and whether the message row survives the next redraw.
 */
#include "tools/zkconfig/screen_form.h"

#include <algorithm>

namespace zk {

namespace {

// 22 - 3 - 1 = 18 rows, screen rows 4 to 21, between the top and bottom edges of the frame.
constexpr int VISIBLE = FORM_BOTTOM - FORM_TOP - 1;

// Blanks the full row first, so a short text leaves nothing of a longer one behind it, and cuts
// the text at the screen's width.
void writeLine(ScreenDraw& draw, int row, int fg, int bg, const std::string& text) {
    draw.fillArea(1, row, VideoMemory::COLUMNS, row, fg, bg, ' ');
    draw.setTextColours(fg, bg);
    draw.writeAt(1, row, text.substr(0, VideoMemory::COLUMNS));
}

// A value cut to its place, with "»" when there is more.
std::string cutValue(const std::string& text, int width) {
    // With width 48, a text of 48 characters is shown whole; one of 60 becomes its first 47 and
    // the mark, again 48. The width must be at least 1.
    if (static_cast<int>(text.size()) <= width) return text;
    return text.substr(0, static_cast<size_t>(width - 1)) + '\xAF';
}

// The label area covers columns 3 to 28 and the value area 29 to 77. Only the label takes the bar
// colours when chosen; the value keeps its own. A row without a value function gets an empty value
// area.
void drawRow(EditorScreen& s, const FormRow& row, int screenRow, bool chosen) {
    const UiTheme& t = s.theme;
    const int fg = chosen ? t.barFg : t.boxFg, bg = chosen ? t.barBg : t.boxBg;
    s.draw.fillArea(LABEL_COLUMN - 1, screenRow, VALUE_COLUMN - 2, screenRow, fg, bg, ' ');
    s.draw.setTextColours(fg, bg);
    // At most 30 - 4 - 2 = 24 characters, which keeps a long label out of the value area.
    s.draw.writeAt(LABEL_COLUMN, screenRow, row.label.substr(0, VALUE_COLUMN - LABEL_COLUMN - 2));
    s.draw.fillArea(VALUE_COLUMN - 1, screenRow, VALUE_COLUMN + VALUE_WIDTH - 1, screenRow,
                    t.valueFg, t.valueBg, ' ');
    const std::string v = row.value ? row.value() : std::string();
    if (row.attributed) {
        // Bytes i and i + 1 make one cell, so 96 bytes fill the 48 columns. An odd byte at the end
        // has no attribute and is not drawn. The cells go straight to video memory because each
        // brings its own colours.
        for (size_t i = 0; i + 1 < v.size() && static_cast<int>(i / 2) < VALUE_WIDTH; i += 2)
            s.draw.video().put(VALUE_COLUMN + static_cast<int>(i / 2), screenRow,
                               static_cast<uint8_t>(v[i]), static_cast<uint8_t>(v[i + 1]));
    } else {
        s.draw.setTextColours(t.valueFg, t.valueBg);
        s.draw.writeAt(VALUE_COLUMN, screenRow, cutValue(v, VALUE_WIDTH));
    }
}

bool isPrintable(KeyCode key) {
    return key.ascii >= 32 && key.ascii != 127;
}

// Moves the cursor of a list or form by a key; false for other keys.
bool moveBy(KeyCode key, int& at, int count) {
    // Cursor keys arrive with ascii 0 and a scan code. An empty list is turned away here, as END
    // would otherwise set the cursor to -1. Moves stop at either end and do not wrap: PAGE_UP from
    // 5 gives 0.
    if (key.ascii != 0 || count == 0) return false;
    switch (key.scan) {
    case scan::UP: at = std::max(at - 1, 0); return true;
    case scan::DOWN: at = std::min(at + 1, count - 1); return true;
    case scan::PAGE_UP: at = std::max(at - VISIBLE, 0); return true;
    case scan::PAGE_DOWN: at = std::min(at + VISIBLE, count - 1); return true;
    case scan::HOME: at = 0; return true;
    case scan::END: at = count - 1; return true;
    default: return false;
    }
}

// Scrolls just far enough to keep the cursor visible. With 18 rows, at 20 and first 0, it returns
// 20 - 18 + 1 = 3, and the cursor stands on the last visible row.
int firstShown(int at, int first) {
    if (at < first) return at;
    if (at >= first + VISIBLE) return at - VISIBLE + 1;
    return first;
}

} // namespace

// The test for ascii 0 tells the Alt combination from a plain typed "s".
bool isSaveKey(KeyCode key) {
    return key.ascii == 0 && (key.scan == scan::F10 || key.scan == letterScanCode('s'));
}

void drawPage(EditorScreen& s, const std::string& title) {
    const UiTheme& t = s.theme;
    // The message row is left to the messages.
    s.draw.fillArea(1, 2, VideoMemory::COLUMNS, LONG_EDIT_ROW, t.deskFg, t.deskBg, 177);
    s.draw.drawBox(2, FORM_TOP, 77, FORM_BOTTOM - FORM_TOP, t.boxFg, t.boxBg, 2, title, false);
    // The fill above also covers the long-edit row, so that row is blanked again afterwards.
    s.draw.fillArea(1, LONG_EDIT_ROW, VideoMemory::COLUMNS, LONG_EDIT_ROW, t.deskFg, t.deskBg, ' ');
}

void showHelp(EditorScreen& s, const std::string& text) {
    writeLine(s.draw, HELP_ROW, s.theme.barFg, s.theme.barBg, " " + text);
}

void showError(EditorScreen& s, const std::string& text) {
    writeLine(s.draw, MESSAGE_ROW, s.theme.alertFg, s.theme.alertBg, " " + text);
}

void showNote(EditorScreen& s, const std::string& text) {
    writeLine(s.draw, MESSAGE_ROW, s.theme.boxFg, s.theme.deskBg, " " + text);
}

void clearMessage(EditorScreen& s) {
    writeLine(s.draw, MESSAGE_ROW, s.theme.deskFg, s.theme.deskBg, "");
}

void runForm(EditorScreen& s, const std::string& title, const std::vector<FormRow>& rows,
             const PageHooks& hooks, int start) {
    const int count = static_cast<int>(rows.size());
    // A start outside the rows is pulled to the nearest one; with no rows the cursor is 0, and the
    // loop must not index rows.
    int at = std::clamp(start, 0, std::max(count - 1, 0));
    int first = 0;
    // Set after an action that may have written to the message row: the text then survives the
    // next redraw and is cleared by the one after the following key.
    bool keepMessage = false;
    for (;;) {
        drawPage(s, title);
        first = firstShown(at, first);
        for (int i = first; i < count && i < first + VISIBLE; ++i)
            drawRow(s, rows[static_cast<size_t>(i)], FORM_TOP + 1 + i - first, i == at);
        if (count > 0) showHelp(s, rows[static_cast<size_t>(at)].help);
        if (hooks.extra) hooks.extra(s);
        if (!keepMessage) clearMessage(s);
        keepMessage = false;
        s.draw.cursorHide();
        const KeyCode key = s.keys.read();
        // Esc leaves at once without saving or asking.
        if (key.ascii == 27) return;
        if (isSaveKey(key)) {
            // The page's own save comes first, then the one of the whole screen; with neither the
            // key does nothing.
            if (hooks.save) {
                hooks.save(s);
                keepMessage = true;
            } else if (s.save) {
                s.save(s);
                keepMessage = true;
            }
            continue;
        }
        if (moveBy(key, at, count)) continue;
        if (count == 0) continue;
        const FormRow& row = rows[static_cast<size_t>(at)];
        if (!row.edit) {
            // Only Enter and printable keys count as an attempt to edit; other keys on a fixed row
            // are ignored without a message.
            if (key.ascii == 13 || isPrintable(key)) {
                showError(s, row.label + " cannot be changed here");
                keepMessage = true;
            }
            continue;
        }
        // The row's place on the screen, not its index: at 20 with first 3 gives 3 + 1 + 20 - 3 =
        // 21. Enter opens the value as it is, while a typed character is handed on as the first
        // key of the edit.
        const ValuePlace place{VALUE_COLUMN, FORM_TOP + 1 + at - first, VALUE_WIDTH};
        if (key.ascii == 13)
            row.edit(s, place, std::nullopt);
        else if (isPrintable(key))
            row.edit(s, place, key);
        else
            continue;
        // An edit leaves its verdict on the message row.
        keepMessage = true;
    }
}

int runList(EditorScreen& s, const ListPage& page, int start, const PageHooks& hooks) {
    int at = start;
    int first = 0;
    bool keepMessage = false;
    for (;;) {
        // Asked anew on each pass, because a key handler may have added or removed items; the
        // cursor is then pulled back into range. An empty list gives 0, so a caller cannot tell it
        // from the first item by the result.
        const int count = page.count();
        at = std::clamp(at, 0, std::max(count - 1, 0));
        drawPage(s, page.title);
        const UiTheme& t = s.theme;
        s.draw.setTextColours(t.hotFg, t.boxBg);
        s.draw.writeAt(LABEL_COLUMN - 1, FORM_TOP + 1, page.header.substr(0, 75));
        // One row less for the header.
        const int visible = VISIBLE - 1;
        if (at < first) first = at;
        if (at >= first + visible) first = at - visible + 1;
        for (int i = first; i < count && i < first + visible; ++i) {
            const int row = FORM_TOP + 2 + i - first;
            const bool chosen = i == at;
            const int fg = chosen ? t.barFg : t.boxFg, bg = chosen ? t.barBg : t.boxBg;
            s.draw.fillArea(LABEL_COLUMN - 1, row, 77, row, fg, bg, ' ');
            s.draw.setTextColours(fg, bg);
            s.draw.writeAt(LABEL_COLUMN - 1, row, cutValue(page.line(i), 75));
        }
        if (count == 0) {
            s.draw.setTextColours(t.boxFg, t.boxBg);
            s.draw.writeAt(LABEL_COLUMN, FORM_TOP + 3, "(none)");
        }
        showHelp(s, page.help);
        if (hooks.extra) hooks.extra(s);
        if (!keepMessage) clearMessage(s);
        keepMessage = false;
        s.draw.cursorHide();
        const KeyCode key = s.keys.read();
        // Unlike the form, a list does not fall back on the screen's own save; without a hook the
        // key is passed on to the page.
        if (isSaveKey(key) && hooks.save) {
            hooks.save(s);
            keepMessage = true;
            continue;
        }
        if (key.ascii == 0 && count > 0) {
            int moved = at;
            const bool paging = key.scan == scan::PAGE_UP || key.scan == scan::PAGE_DOWN;
            // Paging is handled before moveBy, whose step is the form's 18 rows and would skip an
            // item here.
            if (paging) {
                moved = key.scan == scan::PAGE_UP ? std::max(at - visible, 0)
                                                  : std::min(at + visible, count - 1);
                at = moved;
                continue;
            }
            if (moveBy(key, moved, count)) {
                at = moved;
                continue;
            }
        }
        // The page sees the key before Esc is tested, so it can act on Esc too. It may also have
        // written a message, hence keepMessage.
        if (page.key && page.key(s, at, key)) return at;
        keepMessage = true;
        if (key.ascii == 27) return at;
    }
}

} // namespace zk
