#pragma once

// The small screens every full-screen tool needs: a menu, a message, a
// question, a line or a secret asked for, a colour chosen. Each draws over
// the screen and puts back what was under it.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen_draw.h"
#include "ui/edit_field.h"
#include "ui/ui_keys.h"

namespace zk {

// The colours of the tools' screens.
struct UiTheme {
    int deskFg = 7, deskBg = 1; // behind the boxes
    int boxFg = 15, boxBg = 1;  // frames and labels
    int valueFg = 11, valueBg = 1;
    int barFg = 0, barBg = 3;      // the chosen line, the top and bottom lines
    int hotFg = 14;                // hot letters
    int alertFg = 15, alertBg = 4; // errors and questions
    FieldColours field{14, 0, 15, 0};
};

// What is under a box, put back when the object goes.
class SavedScreen {
  public:
    explicit SavedScreen(ScreenDraw& draw);
    ~SavedScreen();
    SavedScreen(const SavedScreen&) = delete;
    SavedScreen& operator=(const SavedScreen&) = delete;

  private:
    ScreenDraw& draw_;
    std::array<uint8_t, VideoMemory::BYTES> bytes_{};
    int column_, row_;
    uint8_t start_, end_;
};

struct MenuResult {
    int index = -1; // -1: left with Esc or an exit key
    KeyCode key{};
};

// A menu of items in a frame; "/" marks an item's hot letter ("/S/ave").
// Up, Down, Home, End and the hot letters choose, Enter takes; Esc leaves;
// exitKeys end the menu with the key (index is the item chosen then).
MenuResult runMenu(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme, int x, int y,
                   std::string_view title, const std::vector<std::string>& items, int start = 0,
                   const std::function<bool(KeyCode)>& exitKeys = {});

// Lines in a frame in the alert colours, until a key.
void showMessage(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme, std::string_view title,
                 const std::vector<std::string>& lines);

enum class Answer { Yes, No, Cancel };
// Y or N (Enter is Yes); Esc is Cancel when allowed, else No.
Answer askYesNo(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme, std::string_view question,
                bool allowCancel = false);

// A line typed into a field of width characters; nothing on Esc.
std::optional<std::string> askLine(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme,
                                   std::string_view title, std::string_view prompt,
                                   const std::string& initial, int width);

// A secret typed blind: every character shows as "*"; nothing on Esc.
std::optional<std::string> askSecret(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme,
                                     std::string_view title, std::string_view prompt, int width);

// An attribute from the 16 x 8 grid of foregrounds and backgrounds (the
// arrows move, Enter takes, Esc takes none); the chosen one is shown on a
// sample text.
std::optional<uint8_t> pickColour(ScreenDraw& draw, UiKeys& keys, const UiTheme& theme,
                                  uint8_t start);

// The name of a PC colour 0..15 ("light cyan").
std::string_view colourName(int colour);

} // namespace zk
