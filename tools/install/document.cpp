/*
 * Turns a text into a list of cut lines and lets a reader page through it and search it on an 80
 * by 25 screen. loadDocument reads the file and hands the bytes to parseDocument. viewDocument
 * then runs the key loop around a DocumentView, which holds the top line and the search state that
 * drawPage paints from. The view keeps a reference to the DocLines, so they must outlive it. Line
 * numbers count from 1, and docCount() is one past the last line, so a line exists only when its
 * number is below docCount().
 */
#include "tools/install/document.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "common/strings.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "platform/host_keyboard.h"

namespace zk {

namespace {

constexpr uint8_t FORM_FEED = 12;
constexpr uint8_t CTRL_Z = 26;

// Colours of the viewer.
constexpr int BLACK = 0, BLUE = 1, LIGHT_GREY = 7, DARK_GREY = 8, YELLOW = 14, WHITE = 15;
// Added to a foreground colour: BLACK + BLINK is 16, just beyond the plain colours 0 to 15.
constexpr int BLINK = 16;

constexpr const char* TITLE =
    "   Zelkor   Zelkor.DOC           /F/ind word  /S/can exact word  Search /A/gain";

// Paints rows 2 to 24; rows 1 and 25 belong to the title and the bar. Rows past the end of a short
// document are not touched, which works because topLine stays at 1 when everything fits on one
// page.
void drawPage(const DocumentView& view, ScreenDraw& screen, bool highlight) {
    const DocLines& doc = view.doc();
    for (int i = 0; i < DOC_PAGE && view.topLine + i < doc.docCount(); ++i) {
        const int32_t n = view.topLine + i;
        std::string line = doc.lines[static_cast<size_t>(n - 1)];
        // Padding to the full width overwrites what a longer line left on this row.
        line.resize(DOC_LINE_WIDTH, ' ');
        const bool hit = highlight && view.lineMatches(n);
        screen.setTextColours(YELLOW, hit ? BLUE : BLACK);
        screen.writeAt(1, i + 2, line);
    }
}

void blankBar(ScreenDraw& screen, int foreground) {
    screen.fillArea(1, 25, 80, 25, foreground, LIGHT_GREY, ' ');
}

void notFound(ScreenDraw& screen) {
    blankBar(screen, BLACK + BLINK);
    screen.setTextColours(BLACK + BLINK, LIGHT_GREY);
    screen.writeAt(1, 25, "Not found!!!");
}

} // namespace

DocLines parseDocument(std::string_view text) {
    DocLines doc;
    size_t i = 0;
    // A CR LF pair is taken as one line end, so two pairs in a row give an empty line. Ctrl-Z is
    // not consumed: the text before it is still stored, then this test stops the loop.
    while (i < text.size() && static_cast<uint8_t>(text[i]) != CTRL_Z &&
           doc.lines.size() < static_cast<size_t>(DOC_MAX_LINES)) {
        size_t end = i;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n' &&
               static_cast<uint8_t>(text[end]) != CTRL_Z)
            ++end;
        std::string_view line = text.substr(i, std::min<size_t>(end - i, MAX_TEXT));
        i = end;
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        if (line.size() == 1 && static_cast<uint8_t>(line[0]) == FORM_FEED) continue;
        doc.lines.emplace_back(line.substr(0, DOC_LINE_WIDTH));
    }
    return doc;
}

DocLines loadDocument(const std::string& hostPath) {
    DosFile file;
    if (hostFileKind(hostPath) != FileKind::Regular)
        runtimeFault(DOS_FILE_NOT_FOUND, "reading " + hostPath);
    if (int e = file.open(hostPath, OpenMode::Read); e != 0) runtimeFault(e, "reading " + hostPath);
    // 700 lines of 255 characters and their line ends are all that is read.
    constexpr size_t MOST = static_cast<size_t>(DOC_MAX_LINES) * (MAX_TEXT + 2);
    // A shorter file gives a smaller got, and the resize below drops the unused zeros before
    // parsing.
    std::string text(MOST, '\0');
    size_t got = 0;
    if (int e =
            file.readAt(0, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), MOST), got);
        e != 0) {
        file.closeQuietly();
        runtimeFault(RTE_DISK_READ, "reading " + hostPath);
    }
    file.closeQuietly();
    text.resize(got);
    return parseDocument(text);
}

// For Find only the line is upper-cased here, so searchText must already be in upper case, as the
// viewer's prompt stores it.
bool DocumentView::lineMatches(int32_t n) const {
    if (searchText.empty() || n < 1 || n >= doc_.docCount()) return false;
    const std::string& line = doc_.lines[static_cast<size_t>(n - 1)];
    if (searchMode == SearchMode::Find)
        return upperCase(line).find(searchText) != std::string::npos;
    return line.find(searchText) != std::string::npos;
}

bool DocumentView::search(SearchMode mode) {
    if (searchText.empty()) return false;
    const SearchMode kept = searchMode;
    // lineMatches reads searchMode, so the mode is set before the loop and put back only when no
    // line matched.
    searchMode = mode;
    for (int32_t n = topLine + 1; n < doc_.docCount(); ++n) {
        if (!lineMatches(n)) continue;
        topLine = n;
        if (topLine + DOC_PAGE > doc_.docCount()) topLine = std::max(doc_.docCount() - DOC_PAGE, 1);
        return true;
    }
    searchMode = kept;
    return false;
}

void DocumentView::moveByKey(uint8_t scanCode) {
    const int32_t count = doc_.docCount();
    switch (scanCode) {
    case scan::HOME: topLine = 1; break;
    case scan::UP:
        if (topLine > 1) --topLine;
        break;
    case scan::PAGE_UP: topLine = std::max(topLine - DOC_PAGE, 1); break;
    // The max serves short texts: 10 lines give 11 - 23 = -12, so topLine is 1.
    case scan::END: topLine = std::max(count - DOC_PAGE, 1); break;
    case scan::DOWN:
        if (topLine + DOC_PAGE < count) ++topLine;
        break;
    case scan::PAGE_DOWN:
        topLine += DOC_PAGE;
        if (topLine + DOC_PAGE > count) topLine = std::max(count - DOC_PAGE, 1);
        break;
    default: break;
    }
}

void viewDocument(const DocLines& doc, ScreenDraw& screen, const std::function<uint8_t()>& nextKey,
                  const PromptField& editField, std::string_view initialSearch) {
    VideoMemory& video = screen.video();
    std::array<uint8_t, VideoMemory::BYTES> saved{};
    copyScreen(video.bytes(), saved, VideoMemory::BYTES);
    screen.fillArea(1, 1, 80, 25, LIGHT_GREY, BLACK, 0);

    screen.fillArea(1, 1, 80, 1, DARK_GREY, LIGHT_GREY, ' ');
    screen.writeHotText(1, 1, DARK_GREY, LIGHT_GREY, WHITE, TITLE);
    blankBar(screen, DARK_GREY);

    DocumentView view(doc);
    std::string typed; // kept from one prompt to the next
    if (!initialSearch.empty()) {
        view.searchText = std::string(initialSearch);
        view.searchMode = SearchMode::Scan;
        // The result is not needed: without a hit the first page is drawn, and the text and mode
        // stay set for Again.
        view.search(SearchMode::Scan);
    }
    drawPage(view, screen, true);
    screen.cursorHide();

    auto prompt = [&](const char* label, SearchMode mode) {
        screen.setTextColours(WHITE, LIGHT_GREY);
        screen.writeAt(1, 25, label);
        editField(6, 25, 74, DARK_GREY, LIGHT_GREY, DARK_GREY, LIGHT_GREY, typed);
        screen.cursorHide();
        view.searchText = mode == SearchMode::Find ? upperCase(typed) : typed;
        view.searchMode = mode;
        if (view.search(mode))
            drawPage(view, screen, true);
        else
            notFound(screen);
    };

    for (;;) {
        const uint8_t key = nextKey();
        if (key == 27) break;
        if (key == 0) {
            // The scan code has to be fetched at once; left unread, the next pass would take it
            // for a character, as Delete's 83 for 'S'.
            view.moveByKey(nextKey());
            // Moving drops the highlight, and blanking the bar removes an earlier "Not found!!!".
            drawPage(view, screen, false);
            blankBar(screen, WHITE);
            continue;
        }
        switch (upperCase(std::string(1, static_cast<char>(key)))[0]) {
        case 'S': prompt("Scan:", SearchMode::Scan); break;
        case 'F': prompt("Find:", SearchMode::Find); break;
        case 'A':
            if (view.searchMode != SearchMode::None && view.search(view.searchMode))
                drawPage(view, screen, true);
            else
                notFound(screen);
            break;
        default: break;
        }
    }
    copyScreen(saved, video.bytes(), VideoMemory::BYTES);
    video.touch();
}

} // namespace zk
