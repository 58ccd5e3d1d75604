#pragma once

// The document viewer: "ZELKOR.DOC" read once into at most 700 lines of 80
// characters, shown 23 lines at a time with two searches, Find (any case)
// and Scan (exact), which Again repeats.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen_draw.h"
#include "platform/video_memory.h"

namespace zk {

constexpr int DOC_MAX_LINES = 700;
constexpr size_t DOC_LINE_WIDTH = 80;
constexpr int DOC_PAGE = 23;

struct DocLines {
    std::vector<std::string> lines; // line n is lines[n - 1]
    // Lines 1 .. docCount() - 1 exist.
    int32_t docCount() const { return static_cast<int32_t>(lines.size()) + 1; }
};

// Reads a text: lines end at CR LF, LF or CR, Ctrl-Z ends the text, a line
// keeps its first 255 characters and is stored cut to 80; a line that is a
// single form feed is dropped; after 700 stored lines the rest is not read.
DocLines parseDocument(std::string_view text);
// Reads the file at hostPath; a file error is a run-time error (RuntimeFault).
DocLines loadDocument(const std::string& hostPath);

enum class SearchMode { None = 0, Find = 1, Scan = 2 };

// What the viewer keeps while it runs, and its rules; the screen and the
// keys are the caller's.
class DocumentView {
  public:
    explicit DocumentView(const DocLines& doc) : doc_(doc) {}

    int32_t topLine = 1;
    std::string searchText;
    SearchMode searchMode = SearchMode::None;

    // From the line after topLine on, the first line holding searchText
    // (exactly for Scan, upper-cased for Find) becomes topLine, kept off
    // the last page's tail; false (topLine unchanged) without a hit. An
    // empty searchText never matches.
    bool search(SearchMode mode);
    // Does line n hold the search text, as drawing with highlight tests it.
    bool lineMatches(int32_t n) const;
    // An extended key by its scan code: Home, Up, PgUp, End, Down, PgDn.
    void moveByKey(uint8_t scanCode);

    const DocLines& doc() const { return doc_; }

  private:
    const DocLines& doc_;
};

// The line editor the prompts use: column, row, width, edit and idle colours
// (foreground, background), and the text to edit in place; false on ESC.
using PromptField = std::function<bool(int column, int row, int width, int editFg, int editBg,
                                       int idleFg, int idleBg, std::string& text)>;

// Shows the document until ESC, then puts the screen back as it was.
// nextKey returns a key as the BIOS does: an ASCII byte, or 0 and then the
// scan code at the next call. An initial search text is scanned for first.
void viewDocument(const DocLines& doc, ScreenDraw& screen, const std::function<uint8_t()>& nextKey,
                  const PromptField& editField, std::string_view initialSearch = {});

} // namespace zk
