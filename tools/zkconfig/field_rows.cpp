/*
 * Turns one record field, reached through the accessors in FieldAccess, into a form row that shows
 * and edits it. The value callback reads the record afresh on each call; the edit callback picks
 * an editor by the field's kind. The text, number and bit editors work on a local copy and write
 * through a.ref() once the input is accepted, while editMessage changes the string it is given.
 * Accessors made by accessOf hold plain pointers to the record and the field, so both must outlive
 * the row.
 */
#include "tools/zkconfig/field_rows.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/config_record.h"
#include "common/files.h"
#include "common/strings.h"
#include "ui/edit_field.h"

namespace zk {

namespace {

using record::Kind;

template <class... F> struct Overload : F... { using F::operator()...; };
template <class... F> Overload(F...) -> Overload<F...>;

// Texts have no number and give 0, so callers branch on the kind first.
int64_t numberOf(record::ConstRef v) {
    return std::visit(Overload{
                          [](const uint8_t* n) -> int64_t { return *n; },
                          [](const bool* b) -> int64_t { return *b ? 1 : 0; },
                          [](const uint16_t* n) -> int64_t { return *n; },
                          [](const int32_t* n) -> int64_t { return *n; },
                          [](const std::string*) -> int64_t { return 0; },
                          [](std::span<const uint8_t> bytes) -> int64_t {
                              // Bytes are least significant first, so the loop starts at the last
                              // one: {0x34, 0x12} gives 0x1234.
                              int64_t n = 0;
                              // The test comes before the decrement, so the unsigned index stops
                              // cleanly after 0 and an empty span gives 0.
                              for (size_t i = bytes.size(); i-- > 0;)
                                  n = n << 8 | bytes[i];
                              return n;
                          },
                      },
                      v);
}

// The casts drop high bits silently, so n must already lie in the field's range; editNumber checks
// this before calling.
void setNumber(record::Ref to, int64_t n) {
    std::visit(Overload{
                   [&](uint8_t* p) { *p = static_cast<uint8_t>(n); },
                   [&](bool* p) { *p = n != 0; },
                   [&](uint16_t* p) { *p = static_cast<uint16_t>(n); },
                   [&](int32_t* p) { *p = static_cast<int32_t>(n); },
                   [](std::string*) {},
                   [&](std::span<uint8_t> bytes) {
                       // The reverse of numberOf: 0x1234 in two bytes is stored as 0x34, 0x12.
                       for (size_t i = 0; i < bytes.size(); ++i)
                           bytes[i] = static_cast<uint8_t>(n >> (8 * i));
                   },
               },
               to);
}

// std::get throws when the accessor gives no string, so call this only for Text and Attributed
// fields.
const std::string& textOf(const FieldAccess& a) {
    return *std::get<const std::string*>(a.cref());
}

// Goes by the field's name, case-sensitively. At least one character must stand before "Path", so
// a field named just "Path" does not count.
bool isPathField(const FieldAccess& a) {
    return a.kind == Kind::Text && a.fieldName.size() > 4 &&
           a.fieldName.compare(a.fieldName.size() - 4, 4, "Path") == 0;
}

// Widest text a number of the range takes.
int numberWidth(const ValueRange& r) {
    // Both ends are measured because a minus sign can make the lower one longer: -2147483648 takes
    // 11 characters, 2147483647 only 10.
    return static_cast<int>(std::max(intToStr(static_cast<int32_t>(r.lo)).size(),
                                     intToStr(static_cast<int32_t>(r.hi)).size()));
}

// The field for a text: in place when it fits, else on the long-edit line.
FieldResult editTextAt(EditorScreen& s, ValuePlace place, size_t capacity, std::string& text,
                       std::optional<KeyCode> first) {
    // The key that opened the row is put back so that the edit field reads it as its first input.
    if (first) s.keys.unread(*first);
    int w = static_cast<int>(std::min<size_t>(capacity, VideoMemory::COLUMNS));
    if (w <= place.width)
        return editField(s.draw, s.keys, place.column, place.row, w, s.theme.field, text);
    return editField(s.draw, s.keys, 1, LONG_EDIT_ROW, w, s.theme.field, text);
}

// Runs after the path is stored, so a "no" or a failure is only reported and the record keeps the
// path.
void checkDirectory(EditorScreen& s, const std::string& path) {
    if (path.empty() || s.files.directoryExists(path)) return;
    if (askYesNo(s.draw, s.keys, s.theme, path + " does not exist. Create it?") != Answer::Yes) {
        showError(s, path + " does not exist; the node needs it");
        return;
    }
    // An exception from creating the directory ends here as a message instead of unwinding through
    // the running form.
    try {
        s.files.makeDirectoryPath(path);
        showNote(s, path + " created");
    } catch (...) {
        showError(s, path + " could not be created");
    }
}

void editText(EditorScreen& s, const FieldAccess& a, ValuePlace place,
              std::optional<KeyCode> first) {
    // A copy is edited, so leaving the field or failing the length check below keeps the old
    // value.
    std::string text = textOf(a);
    if (!editTextAt(s, place, a.capacity, text, first).stored) return;
    if (isPathField(a)) {
        text = withBackslash(text);
        // Checked again because withBackslash may lengthen a text that already filled the field.
        if (text.size() > a.capacity) {
            showError(s, fmt::format("{} holds at most {} characters", a.name, a.capacity));
            return;
        }
    }
    *std::get<std::string*>(a.ref()) = text;
    if (isPathField(a)) checkDirectory(s, text);
}

void editNumber(EditorScreen& s, const FieldAccess& a, ValuePlace place,
                std::optional<KeyCode> first) {
    // A range set in the style replaces the one of the field's kind.
    const ValueRange r = a.style.narrower ? *a.style.narrower : kindRange(a.kind, a.capacity);
    std::string text = std::to_string(numberOf(a.cref()));
    for (;;) {
        if (first) s.keys.unread(*first);
        // Cleared after the first round, otherwise the opening key would be typed again after each
        // rejected number.
        first.reset();
        FieldResult res =
            editField(s.draw, s.keys, place.column, place.row, numberWidth(r), s.theme.field, text);
        if (!res.stored) return;
        // An unreadable number and one out of range are treated alike. For a byte, 300 parses but
        // exceeds 255, so the message appears and the loop edits the same text again.
        auto n = parseFieldNumber(trimBlanks(text));
        if (n && *n >= r.lo && *n <= r.hi) {
            setNumber(a.ref(), *n);
            return;
        }
        showError(s, fmt::format("{} must be a number from {} to {}", a.name, r.lo, r.hi));
    }
}

// The bits of a flag byte or bit set, each switched with Space.
void editBits(EditorScreen& s, const FieldAccess& a) {
    // Needs a.help to be set; fieldRow checks that before calling.
    const auto& names = a.help->bits;
    // Switches collect in this copy until Enter. Bits without a name are not listed and keep their
    // state.
    int64_t value = numberOf(a.cref());
    std::vector<std::string> items;
    int at = 0;
    for (;;) {
        items.clear();
        for (size_t b = 0; b < names.size(); ++b)
            items.push_back(std::string((value >> b) & 1 ? "[x] " : "[ ] ") +
                            std::string(names[b]));
        SavedScreen saved(s.draw);
        showHelp(s, "Space switches, Enter takes, Esc leaves it as it was");
        MenuResult m = runMenu(s.draw, s.keys, s.theme, 30, 8, fieldLabel(a.fieldName), items, at,
                               [](KeyCode k) { return k.ascii == ' '; });
        // Leaving the menu gives a negative index, and the collected switches are dropped.
        if (m.index < 0) return;
        at = m.index;
        if (m.key.ascii == ' ') {
            // With value 5 and at 2 the result is 1. Since at is kept, the next round opens on the
            // same item.
            value ^= int64_t{1} << at;
            continue;
        }
        setNumber(a.ref(), value);
        return;
    }
}

} // namespace

// Flag names take precedence over a numeric display, and value names are added behind the number.
std::string shownValue(const FieldAccess& a) {
    record::ConstRef v = a.cref();
    switch (a.kind) {
    case Kind::Text: return textOf(a);
    case Kind::Attributed: return textOf(a);
    case Kind::Bool: return numberOf(v) ? "Yes" : "No";
    default: break;
    }
    const int64_t n = numberOf(v);
    if (a.help && !a.help->bits.empty()) {
        std::string out;
        // Names of set bits are joined by blanks: 5 shows the names of bits 0 and 2. Set bits
        // beyond the list are not shown.
        for (size_t b = 0; b < a.help->bits.size(); ++b)
            if ((n >> b) & 1) out += (out.empty() ? "" : " ") + std::string(a.help->bits[b]);
        return out.empty() ? "-" : out;
    }
    std::string out = std::to_string(n);
    // Value names count from 1, so 2 is followed by values[1]; 0 and numbers past the list stand
    // alone.
    if (a.help && n >= 1 && static_cast<size_t>(n) <= a.help->values.size())
        out += " " + std::string(a.help->values[static_cast<size_t>(n - 1)]);
    return out;
}

FormRow fieldRow(FieldAccess a, std::string label) {
    FormRow row;
    row.label = std::move(label);
    row.help = a.help ? std::string(a.help->help) : a.name;
    row.attributed = a.kind == Kind::Attributed;
    // The access is captured by value because the parameter is gone once this function returns.
    row.value = [a] { return shownValue(a); };
    row.edit = [a](EditorScreen& s, ValuePlace place, std::optional<KeyCode> first) {
        switch (a.kind) {
        case Kind::Text: editText(s, a, place, first); return;
        case Kind::Attributed:
            editMessage(s, fieldLabel(a.fieldName), *std::get<std::string*>(a.ref()), a.capacity);
            return;
        case Kind::Bool:
            // Y and N set the flag whatever it was; Space, or no key at all, flips it. Other keys
            // leave it alone.
            if (!first || first->ascii == ' ' || first->ascii == 'y' || first->ascii == 'Y' ||
                first->ascii == 'n' || first->ascii == 'N') {
                bool* b = std::get<bool*>(a.ref());
                if (first && (first->ascii == 'y' || first->ascii == 'Y'))
                    *b = true;
                else if (first && (first->ascii == 'n' || first->ascii == 'N'))
                    *b = false;
                else
                    *b = !*b;
            }
            return;
        default:
            // Bit names decide the editor here, so a plain byte with named bits is switched bit by
            // bit too.
            if (a.help && !a.help->bits.empty()) {
                editBits(s, a);
                return;
            }
            editNumber(s, a, place, first);
            return;
        }
    };
    return row;
}

// Attributed text alternates character and attribute bytes. Old attributes 1F, 4E and the new text
// "XYZ" give X 1F, Y 4E, Z 4E. Colours stay with positions, so inserting a character at the front
// does not move them along.
std::string recolour(const std::string& oldAttributed, const std::string& newText,
                     uint8_t fallback) {
    std::string out;
    uint8_t last =
        oldAttributed.size() >= 2 ? static_cast<uint8_t>(oldAttributed.back()) : fallback;
    for (size_t i = 0; i < newText.size(); ++i) {
        const size_t at = 2 * i + 1;
        const uint8_t attr =
            at < oldAttributed.size() ? static_cast<uint8_t>(oldAttributed[at]) : last;
        out += newText[i];
        out += static_cast<char>(attr);
    }
    return out;
}

void editMessage(EditorScreen& s, const std::string& title, std::string& attributed,
                 size_t capacity) {
    // Each character takes two bytes, so a capacity of 160 allows 80 characters.
    const size_t chars = capacity / 2;
    // The text and the colour as rows; the message drawn in its colours
    // below them.
    std::vector<FormRow> rows;
    FormRow text;
    text.label = "Text";
    text.help = "The message's characters (Ctrl+P picks any); macro codes are filled in";
    text.value = [&] { return plainText(attributed); };
    text.edit = [&](EditorScreen& sc, ValuePlace, std::optional<KeyCode> first) {
        std::string t = plainText(attributed);
        if (first) sc.keys.unread(*first);
        if (editField(sc.draw, sc.keys, 1, LONG_EDIT_ROW, static_cast<int>(chars), sc.theme.field,
                      t)
                .stored)
            attributed = recolour(attributed, t, 0x07);
    };
    rows.push_back(text);
    FormRow colour;
    colour.label = "Colour";
    colour.help = "Enter chooses the colour of the whole message";
    // The first character's attribute names the colour: 0x1F is foreground 15 on background 1. Bit
    // 7 is not named, but a difference in it still counts as mixed.
    colour.value = [&] {
        if (attributed.size() < 2) return std::string("-");
        const uint8_t a = static_cast<uint8_t>(attributed[1]);
        bool mixed = false;
        for (size_t i = 1; i < attributed.size(); i += 2)
            mixed |= static_cast<uint8_t>(attributed[i]) != a;
        return std::string(colourName(a & 0x0F)) + " on " + std::string(colourName((a >> 4) & 7)) +
               (mixed ? " (and others)" : "");
    };
    colour.edit = [&](EditorScreen& sc, ValuePlace, std::optional<KeyCode>) {
        const uint8_t now = attributed.size() >= 2 ? static_cast<uint8_t>(attributed[1]) : 0x07;
        auto picked = pickColour(sc.draw, sc.keys, sc.theme, now);
        if (!picked) return;
        // Only the odd bytes are attributes. Each keeps its own bit 7: 0x9F with 0x4E picked
        // becomes 0xCE.
        for (size_t i = 1; i < attributed.size(); i += 2)
            attributed[i] =
                static_cast<char>((static_cast<uint8_t>(attributed[i]) & 0x80) | *picked);
    };
    rows.push_back(colour);
    PageHooks hooks;
    hooks.extra = [&](EditorScreen& sc) {
        const int row = FORM_TOP + 5;
        sc.draw.setTextColours(sc.theme.boxFg, sc.theme.boxBg);
        sc.draw.writeAt(LABEL_COLUMN, row - 1, "Preview:");
        // The row is cleared first so that a shortened message leaves no old characters behind.
        sc.draw.fillArea(1, row, VideoMemory::COLUMNS, row, 7, 0, ' ');
        // Stops at the screen's edge and skips a character without its attribute. The pair at
        // offset 6 lands in column 4.
        for (size_t i = 0; i + 1 < attributed.size() && i / 2 < VideoMemory::COLUMNS; i += 2)
            sc.draw.video().put(1 + static_cast<int>(i / 2), row,
                                static_cast<uint8_t>(attributed[i]),
                                static_cast<uint8_t>(attributed[i + 1]));
    };
    // The callbacks hold references to this function's locals and to the message, so the rows must
    // not be used after this call.
    runForm(s, title, rows, hooks);
}

} // namespace zk
