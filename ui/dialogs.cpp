#include "ui/dialogs.h"

#include <algorithm>

namespace zk {

namespace {

constexpr std::string_view COLOUR_NAMES[16] = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light gray",    "dark gray", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white",
};

// The length of a menu text without its "/" marks.
int shownLength(std::string_view text) {
    return static_cast<int>(text.size() - std::count(text.begin(), text.end(), '/'));
}

// The hot letter of a menu text, upper-cased; 0 when it has none.
uint8_t hotLetter(std::string_view text) {
    size_t at = text.find('/');
    if (at == std::string_view::npos || at + 1 >= text.size()) return 0;
    uint8_t c = static_cast<uint8_t>(text[at + 1]);
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

uint8_t upper(uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

// A frame centred on the screen for lines of text.
struct Centred {
    int x, y, w, h;
};
Centred centred(int innerWidth, int innerRows) {
    const int w = std::min(innerWidth + 3, 77);
    const int h = innerRows + 1;
    return {(VideoMemory::COLUMNS - w) / 2, (VideoMemory::ROWS - h) / 2, w, h};
}

void writeCut(ScreenDraw& draw, int column, int row, std::string_view text, int width) {
    draw.writeAt(column, row, text.substr(0, static_cast<size_t>(std::max(width, 0))));
}

} // namespace

SavedScreen::SavedScreen(ScreenDraw& draw)
    : draw_(draw), column_(draw.video().cursorColumn()), row_(draw.video().cursorRow()),
      start_(draw.video().cursorStart()), end_(draw.video().cursorEnd()) {
    copyScreen(draw.video().bytes(), bytes_, bytes_.size());
}

SavedScreen::~SavedScreen() {
    VideoMemory& v = draw_.video();
    copyScreen(bytes_, v.bytes(), bytes_.size());
    v.touch();
    v.setCursor(column_, row_);
    v.setCursorShape(start_, end_);
}

MenuResult runMenu(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme, int x, int y,
                   std::string_view title, const std::vector<std::string>& items, int start,
                   const std::function<bool(KeyCode)>& exitKeys) {
    int width = static_cast<int>(title.size()) + 4;
    for (const std::string& item : items)
        width = std::max(width, shownLength(item) + 4);
    const int count = static_cast<int>(items.size());
    draw.drawBox(x, y, width + 1, count + 1, theme.boxFg, theme.boxBg, 2, title, true);
    draw.cursorHide();
    int at = std::clamp(start, 0, std::max(count - 1, 0));
    for (;;) {
        for (int i = 0; i < count; ++i) {
            const bool chosen = i == at;
            const int fg = chosen ? theme.barFg : theme.boxFg;
            const int bg = chosen ? theme.barBg : theme.boxBg;
            draw.fillArea(x + 1, y + 1 + i, x + width, y + 1 + i, fg, bg, ' ');
            draw.writeHotText(x + 2, y + 1 + i, fg, bg, chosen ? fg : theme.hotFg,
                              items[static_cast<size_t>(i)]);
        }
        const KeyCode key = keys.read();
        if (exitKeys && exitKeys(key)) return {at, key};
        if (key.ascii == 27) return {-1, key};
        if (key.ascii == 13) return {at, key};
        // Alt with the letter does as the letter (so does Esc typed just
        // before it, which the terminal cannot tell apart).
        uint8_t letter = upper(key.ascii);
        if (key.ascii == 0)
            for (uint8_t c = 'A'; c <= 'Z'; ++c)
                if (letterScanCode(c) == key.scan) letter = c;
        if (letter != 0) {
            for (int i = 0; i < count; ++i)
                if (hotLetter(items[static_cast<size_t>(i)]) == letter) return {i, key};
            if (key.ascii != 0) continue;
        }
        switch (key.scan) {
        case scan::UP: at = at > 0 ? at - 1 : count - 1; break;
        case scan::DOWN: at = at + 1 < count ? at + 1 : 0; break;
        case scan::HOME:
        case scan::PAGE_UP: at = 0; break;
        case scan::END:
        case scan::PAGE_DOWN: at = count - 1; break;
        default: break;
        }
    }
}

// Lines longer than width broken at blanks (or anywhere, for a long word).
static std::vector<std::string> wrapLines(const std::vector<std::string>& lines, size_t width) {
    std::vector<std::string> out;
    for (std::string line : lines) {
        while (line.size() > width) {
            size_t cut = line.rfind(' ', width);
            if (cut == std::string::npos || cut == 0) cut = width;
            out.push_back(line.substr(0, cut));
            line = line.substr(line[cut] == ' ' ? cut + 1 : cut);
        }
        out.push_back(line);
    }
    return out;
}

void showMessage(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme, std::string_view title,
                 const std::vector<std::string>& given) {
    SavedScreen saved(draw);
    const std::vector<std::string> lines = wrapLines(given, 72);
    int width = static_cast<int>(title.size()) + 2;
    for (const std::string& l : lines)
        width = std::max(width, static_cast<int>(l.size()));
    const std::string hint = "Press any key";
    width = std::max(width, static_cast<int>(hint.size()));
    Centred c = centred(width, static_cast<int>(lines.size()) + 2);
    draw.drawBox(c.x, c.y, c.w, c.h, theme.alertFg, theme.alertBg, 2, title, true);
    draw.cursorHide();
    for (size_t i = 0; i < lines.size(); ++i)
        writeCut(draw, c.x + 2, c.y + 1 + static_cast<int>(i), lines[i], c.w - 3);
    writeCut(draw, c.x + 2, c.y + c.h - 1, hint, c.w - 3);
    keys.read();
}

Answer askYesNo(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme, std::string_view question,
                bool allowCancel) {
    SavedScreen saved(draw);
    const std::string hint = allowCancel ? "Y)es  N)o  Esc: back" : "Y)es  N)o";
    const int width = std::max(static_cast<int>(question.size()), static_cast<int>(hint.size()));
    Centred c = centred(width, 3);
    draw.drawBox(c.x, c.y, c.w, c.h, theme.alertFg, theme.alertBg, 2, "", true);
    draw.cursorHide();
    writeCut(draw, c.x + 2, c.y + 1, question, c.w - 3);
    writeCut(draw, c.x + 2, c.y + 3, hint, c.w - 3);
    for (;;) {
        const KeyCode key = keys.read();
        const uint8_t a = upper(key.ascii);
        if (a == 'Y' || a == 13) return Answer::Yes;
        if (a == 'N') return Answer::No;
        if (a == 27) return allowCancel ? Answer::Cancel : Answer::No;
    }
}

std::optional<std::string> askLine(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme,
                                   std::string_view title, std::string_view prompt,
                                   const std::string& initial, int width) {
    SavedScreen saved(draw);
    const int inner = std::max(static_cast<int>(prompt.size()), width);
    Centred c = centred(inner, 3);
    draw.drawBox(c.x, c.y, c.w, c.h, theme.boxFg, theme.boxBg, 2, title, true);
    writeCut(draw, c.x + 2, c.y + 1, prompt, c.w - 3);
    std::string text = initial;
    FieldResult r =
        editField(draw, keys, c.x + 2, c.y + 2, std::min(width, c.w - 3), theme.field, text);
    if (!r.stored) return std::nullopt;
    return text;
}

std::optional<std::string> askSecret(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme,
                                     std::string_view title, std::string_view prompt, int width) {
    SavedScreen saved(draw);
    const int inner = std::max(static_cast<int>(prompt.size()), width);
    Centred c = centred(inner, 3);
    draw.drawBox(c.x, c.y, c.w, c.h, theme.boxFg, theme.boxBg, 2, title, true);
    writeCut(draw, c.x + 2, c.y + 1, prompt, c.w - 3);
    const int w = std::min(width, c.w - 3);
    const uint8_t attr = attributeOf(theme.field.editFg, theme.field.editBg);
    std::string secret;
    draw.cursorInsertShape();
    for (;;) {
        for (int i = 0; i < w; ++i)
            draw.video().put(c.x + 2 + i, c.y + 2,
                             i < static_cast<int>(secret.size()) ? '*' : FIELD_FILL, attr);
        draw.video().setCursor(c.x + 2 + std::min(static_cast<int>(secret.size()), w - 1), c.y + 2);
        const KeyCode key = keys.read();
        if (key.ascii == 27) {
            draw.cursorHide();
            return std::nullopt;
        }
        if (key.ascii == 13) {
            draw.cursorHide();
            return secret;
        }
        if (key.ascii == 8) {
            if (!secret.empty()) secret.pop_back();
        } else if (key.ascii >= 32 && static_cast<int>(secret.size()) < w) {
            secret += static_cast<char>(key.ascii);
        }
    }
}

std::optional<uint8_t> pickColour(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme,
                                  uint8_t start) {
    SavedScreen saved(draw);
    // 16 foregrounds across, 8 backgrounds down, three cells each.
    const int x = 14, y = 10, w = 16 * 3 + 3, h = 8 + 4;
    draw.drawBox(x, y, w, h, theme.boxFg, theme.boxBg, 2, "Colour", true);
    draw.cursorHide();
    int fg = start & 0x0F, bg = (start >> 4) & 0x07;
    for (;;) {
        for (int b = 0; b < 8; ++b)
            for (int f = 0; f < 16; ++f) {
                const uint8_t attr = static_cast<uint8_t>(f + 16 * b);
                const int cx = x + 2 + 3 * f, cy = y + 1 + b;
                const bool chosen = f == fg && b == bg;
                draw.video().put(cx, cy, chosen ? '[' : ' ', attr);
                draw.video().put(cx + 1, cy, 'X', attr);
                draw.video().put(cx + 2, cy, chosen ? ']' : ' ', attr);
            }
        draw.setTextColours(theme.boxFg, theme.boxBg);
        std::string line = std::string(colourName(fg)) + " on " + std::string(colourName(bg));
        line.resize(static_cast<size_t>(w - 3), ' ');
        draw.writeAt(x + 2, y + 10, line);
        const KeyCode key = keys.read();
        if (key.ascii == 13) return static_cast<uint8_t>(fg + 16 * bg);
        if (key.ascii == 27) return std::nullopt;
        if (key.ascii != 0) continue;
        switch (key.scan) {
        case scan::LEFT: fg = (fg + 15) % 16; break;
        case scan::RIGHT: fg = (fg + 1) % 16; break;
        case scan::UP: bg = (bg + 7) % 8; break;
        case scan::DOWN: bg = (bg + 1) % 8; break;
        default: break;
        }
    }
}

std::string_view colourName(int colour) {
    return COLOUR_NAMES[colour & 0x0F];
}

} // namespace zk
