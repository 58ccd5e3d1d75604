/*
 * Composes the installer's title screen in text-mode video memory and computes the palettes for
 * its fade-in. The background is drawn on a private screen and handed over as bytes;
 * drawTitleScreen copies it to the real one and then lays frames, texts and bars over it. Since
 * the copy replaces the whole screen, it has to come first.
 */
#include "tools/install/title_screen.h"

#include <algorithm>
#include <vector>

#include "common/strings.h"

namespace zk {

namespace {

constexpr int BLACK = 0, BLUE = 1, LIGHT_GREY = 7, LIGHT_BLUE = 9, LIGHT_CYAN = 11, YELLOW = 14,
              WHITE = 15;

// The letters of the name, 7 cells wide and 5 high; '#' is a block.
constexpr const char* LETTERS[6][5] = {
    {"#######", "     ##", "   ##  ", " ##    ", "#######"}, // Z
    {"#######", "##     ", "#####  ", "##     ", "#######"}, // E
    {"##     ", "##     ", "##     ", "##     ", "#######"}, // L
    {"##   ##", "##  ## ", "#####  ", "##  ## ", "##   ##"}, // K
    {" ##### ", "##   ##", "##   ##", "##   ##", " ##### "}, // O
    {"###### ", "##   ##", "###### ", "##  ## ", "##   ##"}, // R
};
constexpr int LETTER_WIDTH = 7;
constexpr int LETTER_GAP = 2;
constexpr int LETTERS_TOP = 10;

constexpr uint8_t FULL_BLOCK = 219;
constexpr uint8_t LIGHT_SHADE = 176;

// The credit names, as they are stored.
const std::vector<uint16_t>& firstCreditName() {
    // Encoded once, on the first call, and kept for later ones.
    static const std::vector<uint16_t> words = encodeStored("The Zelkor developers");
    return words;
}
const std::vector<uint16_t>& secondCreditName() {
    static const std::vector<uint16_t> words = encodeStored("their first sysops");
    return words;
}

void centred(ScreenDraw& draw, int row, const std::string& text) {
    draw.writeAt((80 - static_cast<int>(text.size())) / 2, row, text);
}

// A full-width bar with text centred in it (blanks on both sides).
void bar(ScreenDraw& draw, int row, const std::string& text) {
    // The 27 characters of "Zelkor Installation Program" get 26 blanks before them, and the resize
    // fills the rest up to 80. The text must fit in 80 columns, or the blank count could go
    // negative.
    const int left = (80 - static_cast<int>(text.size())) / 2;
    std::string line(static_cast<size_t>(left), ' ');
    line += text;
    line.resize(80, ' ');
    draw.setTextColours(BLACK, LIGHT_GREY);
    draw.writeAt(1, row, line);
}

} // namespace

std::array<uint8_t, VideoMemory::BYTES> backgroundPicture() {
    VideoMemory video;
    ScreenDraw draw(video);
    draw.fillArea(1, 1, 80, 25, LIGHT_BLUE, BLUE, ' ');
    draw.drawBox(1, 2, 79, 22, LIGHT_CYAN, BLUE, 2, "", false);
    // A band of light shade above and below the name.
    draw.fillArea(3, 3, 78, 4, LIGHT_BLUE, BLUE, LIGHT_SHADE);
    draw.fillArea(3, 20, 78, 23, LIGHT_BLUE, BLUE, LIGHT_SHADE);
    // Six letters and five gaps make 6 * 7 + 5 * 2 = 52 cells, so left is 1 + 28 / 2 = 15 and the
    // name covers columns 15 to 66.
    const int total = 6 * LETTER_WIDTH + 5 * LETTER_GAP;
    const int left = 1 + (80 - total) / 2;
    const uint8_t letterAttr = attributeOf(YELLOW, BLUE);
    for (int l = 0; l < 6; ++l)
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < LETTER_WIDTH; ++c) {
                // Cells without a block are skipped, so the blue background shows through.
                if (LETTERS[l][r][c] != '#') continue;
                const int x = left + l * (LETTER_WIDTH + LETTER_GAP) + c;
                const int y = LETTERS_TOP + r;
                video.put(x, y, FULL_BLOCK, letterAttr);
            }
    std::array<uint8_t, VideoMemory::BYTES> picture{};
    copyScreen(video.bytes(), picture, VideoMemory::BYTES);
    return picture;
}

std::string installerCreditLine() {
    return decodeStored(firstCreditName()) + " & " + decodeStored(secondCreditName());
}

void drawTitleScreen(ScreenDraw& draw) {
    VideoMemory& video = draw.video();
    const auto picture = backgroundPicture();
    copyScreen(picture, video.bytes(), VideoMemory::BYTES);
    // The copy wrote the bytes directly and not through put(), so touch() follows it.
    video.touch();
    draw.drawBox(6, 6, 31, 2, WHITE, BLACK, 1, "", false);
    draw.drawBox(42, 6, 31, 2, WHITE, BLACK, 1, "", false);
    // Both centred lines rely on these colours; bar() sets its own, which is why the bars come
    // last.
    draw.setTextColours(WHITE, BLUE);
    draw.writeAt(70, 10, "TM");
    centred(draw, 17, "P r o f e s s i o n a l");
    centred(draw, 18, installerCreditLine());
    bar(draw, 25, "Zelkor Professional Edition  Version 2.05");
    bar(draw, 1, "Zelkor Installation Program");
}

std::array<VideoMemory::Rgb, 16> fadeStep(const std::array<VideoMemory::Rgb, 16>& target, int k) {
    auto step = [k](uint8_t t) {
        // A target of 42 stays 0 up to step 21, is 1 at step 22 and reaches 42 at step 63, so
        // brighter components start earlier. The subtraction is done in int because a uint8_t
        // would wrap below zero. A k above 63 would overshoot the target.
        return static_cast<uint8_t>(std::max(0, static_cast<int>(t) - (FADE_STEPS - k)));
    };
    std::array<VideoMemory::Rgb, 16> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = {step(target[i].r), step(target[i].g), step(target[i].b)};
    return out;
}

} // namespace zk
