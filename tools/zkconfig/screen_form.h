#pragma once

// The editor's two kinds of page: a form (a label and a value per row,
// edited in place) and a list (one line per item, keys for the items).
// Both take the whole screen below the title line: rows 3..22 hold the
// frame, row 23 the long-edit line, row 24 messages, row 25 the help of the
// row under the cursor.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/screen_draw.h"
#include "ui/dialogs.h"
#include "ui/ui_keys.h"

namespace zk {

struct EditorScreen {
    ScreenDraw& draw;
    UiKeys& keys;
    FileUtil& files; // path tests and directory creation
    UiTheme theme{};
    // F10 / Alt-S where a page has no save of its own (a message's editor).
    std::function<void(EditorScreen&)> save{};
};

constexpr int FORM_TOP = 3;
constexpr int FORM_BOTTOM = 22;
constexpr int LONG_EDIT_ROW = 23;
constexpr int MESSAGE_ROW = 24;
constexpr int HELP_ROW = 25;
constexpr int LABEL_COLUMN = 4;
constexpr int VALUE_COLUMN = 30;
constexpr int VALUE_WIDTH = 48;

// Where a row's value is shown (and a short value edited).
struct ValuePlace {
    int column = VALUE_COLUMN;
    int row = FORM_TOP + 1;
    int width = VALUE_WIDTH;
};

struct FormRow {
    std::string label;
    std::string help;
    // The value as shown, CP437; or, with `attributed`, character and
    // attribute pairs drawn in their own colours.
    std::function<std::string()> value;
    bool attributed = false;
    // Edits the value; `first` is a key typed on the row that starts the
    // edit. Nothing: the row cannot be edited.
    std::function<void(EditorScreen&, ValuePlace, std::optional<KeyCode> first)> edit;
};

// F10 and Alt-S: save.
bool isSaveKey(KeyCode key);

struct PageHooks {
    // F10 / Alt-S; nothing: those keys do nothing here.
    std::function<void(EditorScreen&)> save;
    // Drawn under the frame after each redraw (a preview).
    std::function<void(EditorScreen&)> extra;
};

// The form until Esc.
void runForm(EditorScreen& screen, const std::string& title, const std::vector<FormRow>& rows,
             const PageHooks& hooks = {}, int start = 0);

struct ListPage {
    std::string title;
    std::string header; // the line above the items
    std::string help;   // the keys, on the help line
    std::function<int()> count;
    std::function<std::string(int)> line;
    // A key on item `at` (which it may move); true: leave the list.
    std::function<bool(EditorScreen&, int& at, KeyCode key)> key;
};

// The list until Esc or until `key` says so; the item it ended on.
int runList(EditorScreen& screen, const ListPage& page, int start = 0, const PageHooks& hooks = {});

// Messages on row 24 until the next key, in the alert colours.
void showError(EditorScreen& screen, const std::string& text);
void showNote(EditorScreen& screen, const std::string& text);
void clearMessage(EditorScreen& screen);
void showHelp(EditorScreen& screen, const std::string& text);

// Frames the page: the desk, the box, the title.
void drawPage(EditorScreen& screen, const std::string& title);

} // namespace zk
