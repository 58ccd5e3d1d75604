#include "ui/edit_field.h"

#include <algorithm>
#include <array>

#include "common/strings.h"

namespace zk {

namespace {

constexpr uint8_t CTRL_P = 16;

// The field as it stands: the working text, the cursor, the modes.
struct FieldState {
    std::string text;
    size_t cursor = 0;
    bool fresh = true;
    bool overwrite = false;
};

void drawField(ScreenDraw& draw, int x, int y, int w, const FieldColours& c, const FieldState& s) {
    const uint8_t attr =
        s.fresh ? attributeOf(c.idleFg, c.idleBg) : attributeOf(c.editFg, c.editBg);
    VideoMemory& video = draw.video();
    for (int i = 0; i < w; ++i) {
        const int column = x + i;
        if (column < 1 || column > VideoMemory::COLUMNS) continue;
        const uint8_t ch =
            static_cast<size_t>(i) < s.text.size() ? static_cast<uint8_t>(s.text[i]) : FIELD_FILL;
        video.put(column, y, ch, attr);
    }
    // Past the last character the cursor waits on the field's last cell.
    const int at = std::min<int>(static_cast<int>(s.cursor), std::max(w - 1, 0));
    video.setCursor(std::clamp(x + at, 1, VideoMemory::COLUMNS), y);
}

void typeChar(FieldState& s, size_t w, uint8_t ch) {
    if (s.fresh) {
        s.text.clear();
        s.cursor = 0;
    }
    const bool room = s.text.size() < w;
    if (!room && !(s.overwrite && s.cursor < w)) return;
    if (s.overwrite && s.cursor < s.text.size())
        s.text[s.cursor] = static_cast<char>(ch);
    else
        s.text.insert(s.cursor, 1, static_cast<char>(ch));
    ++s.cursor;
}

} // namespace

FieldResult editField(ScreenDraw& draw, UiKeys& keys, int x, int y, int w,
                      const FieldColours& colours, std::string& text,
                      const FieldExitKeys& exitKeys) {
    const size_t width = static_cast<size_t>(std::max(w, 0));
    FieldState s;
    s.text = text.substr(0, width);
    draw.cursorInsertShape();
    drawField(draw, x, y, w, colours, s);
    FieldResult result;
    for (;;) {
        const KeyCode key = keys.read();
        if (key.ascii == 27) {
            result = {false, key};
            break;
        }
        if (key.ascii == 13) {
            text = s.text;
            result = {true, key};
            break;
        }
        if (exitKeys && exitKeys(key)) {
            text = s.text;
            result = {true, key};
            break;
        }
        if (key == CTRL_ENTER_KEY) {
            typeChar(s, width, 13);
        } else if (key.ascii == CTRL_P) {
            const size_t at = s.cursor;
            const uint8_t start = at < s.text.size() ? static_cast<uint8_t>(s.text[at]) : 0;
            // The picker hides the cursor; the field's shape comes back after.
            if (auto picked = pickCharacter(draw, keys, start)) typeChar(s, width, *picked);
            if (s.overwrite)
                draw.cursorRestore();
            else
                draw.cursorInsertShape();
        } else if (key.ascii == 8) {
            if (s.cursor > 0) s.text.erase(--s.cursor, 1);
        } else if (key.ascii != 0) {
            typeChar(s, width, key.ascii);
        } else {
            switch (key.scan) {
            case scan::HOME: s.cursor = 0; break;
            case scan::END: s.cursor = s.text.size(); break;
            case scan::LEFT:
                if (s.cursor > 0) --s.cursor;
                break;
            case scan::RIGHT:
                if (s.cursor < s.text.size()) ++s.cursor;
                break;
            case scan::DELETE:
                if (s.cursor < s.text.size()) s.text.erase(s.cursor, 1);
                break;
            case scan::INSERT:
                s.overwrite = !s.overwrite;
                if (s.overwrite)
                    draw.cursorRestore();
                else
                    draw.cursorInsertShape();
                break;
            default: break;
            }
        }
        s.fresh = false;
        drawField(draw, x, y, w, colours, s);
    }
    draw.cursorHide();
    return result;
}

std::optional<uint8_t> pickCharacter(ScreenDraw& draw, UiKeys& keys, uint8_t start) {
    VideoMemory& video = draw.video();
    std::array<uint8_t, VideoMemory::BYTES> saved{};
    copyScreen(video.bytes(), saved, saved.size());
    const int savedColumn = video.cursorColumn(), savedRow = video.cursorRow();
    const uint8_t savedStart = video.cursorStart(), savedEnd = video.cursorEnd();
    const int savedFg = draw.textFg, savedBg = draw.textBg;

    draw.drawBox(3, 2, 32, 18, 15, 7, 1, "", true);
    draw.cursorHide();
    const uint8_t plain = attributeOf(8, 7);
    const uint8_t current = attributeOf(15, 0);
    int column = start % 16, row = start / 16;
    std::optional<uint8_t> chosen;
    for (;;) {
        const int code = column + 16 * row;
        for (int c = 0; c < 256; ++c)
            video.put(4 + 2 * (c % 16), 4 + c / 16, static_cast<uint8_t>(c),
                      c == code ? current : plain);
        draw.setTextColours(8, 7);
        std::string line = "Char:";
        line += static_cast<char>(code);
        line += " Number:" + intToStr(code) + "," + hexStr(code) + "    ";
        draw.writeAt(4, 3, line);

        const KeyCode key = keys.read();
        if (key.ascii == 13) {
            chosen = static_cast<uint8_t>(code);
            break;
        }
        if (key.ascii == 27) break;
        if (key.ascii != 0) continue;
        switch (key.scan) {
        case scan::LEFT: column = std::max(column - 1, 0); break;
        case scan::RIGHT: column = std::min(column + 1, 15); break;
        case scan::UP: row = std::max(row - 1, 0); break;
        case scan::DOWN: row = std::min(row + 1, 15); break;
        default: break;
        }
    }
    copyScreen(saved, video.bytes(), saved.size());
    video.touch();
    video.setCursor(savedColumn, savedRow);
    video.setCursorShape(savedStart, savedEnd);
    draw.textFg = savedFg;
    draw.textBg = savedBg;
    return chosen;
}

} // namespace zk
