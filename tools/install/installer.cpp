/*
 * Runs a full-screen installation: it asks for names and a path, creates directories, unpacks the
 * archive, checks files, writes the configuration and ends in the manual viewer. run() fixes the
 * order, since later steps use state left by earlier ones: basicDefinitions fills config_,
 * makeDirectories turns its path into the prefix for file names, and titleScreen saves the picture
 * that basicDefinitions puts back. place_ is updated along the way, in the form installErrorReport
 * prints. If the keys end during the questions, InstallStopped is thrown; an archive error makes
 * run() return 1.
 */
#include "tools/install/installer.h"

#include <algorithm>

#include "common/strings.h"
#include "platform/dos_file.h"
#include "platform/exit_chain.h"
#include "platform/termination.h"
#include "tools/install/archive.h"
#include "tools/install/document.h"
#include "tools/install/title_screen.h"
#include "ui/edit_field.h"

namespace zk {

namespace {

constexpr int BLACK = 0, LIGHT_GREY = 7, WHITE = 15;
// Limits every path kept in config_, and equals the width of the path field in askPath.
constexpr size_t PATH_CAPACITY = 40;
constexpr uint8_t DOT_250 = 250;

// Must stay above the two marquee texts: objects in one source file are initialised in order, and
// both texts copy DOTS while being built.
const std::string DOTS(12, static_cast<char>(DOT_250));

const std::string FIRST_MARQUEE =
    "Hello all, Welcome to Zelkor - The C00Lest BBS program, Where every BBS looks different !" +
    DOTS + "Zelkor offers you flexibility that does not exist anywhere else" + DOTS +
    "BBSing was never easier" + DOTS;
const std::string SECOND_MARQUEE =
    "You`ll never look at a BBS the same way you used to..." + DOTS +
    "If you know about programming, you can benefit from some special options, if you don`t "
    "you can enjoy the friendliness of Zelkor" +
    DOTS;

// The fields of the Basic Definitions: white on blue once typed in, the
// proposed text light grey on blue.
constexpr FieldColours FIELD_COLOURS{WHITE, 1, LIGHT_GREY, 1};

} // namespace

// Puts a shade byte after each character, the same from both ends inwards: "ABCD" becomes A 8 B 7
// C 7 D 8, and "ABC" becomes A 8 B 7 C 8. An empty text stays empty.
std::string shadedText(std::string_view plain) {
    constexpr uint8_t SHADES[4] = {8, 7, 15, 7};
    const size_t length = plain.size();
    std::string s(plain);
    size_t i = 0;
    // Positions count from 1 in the growing text, as the shades are put in
    // from both ends at once.
    for (size_t p = 2; p <= length; p += 2) {
        // Index length stays fixed while each round adds one byte in front of it, so it moves back
        // one character per round. The rear byte goes in first, because the front one shifts
        // everything behind it.
        s.insert(length, 1, static_cast<char>(SHADES[i]));
        s.insert(p - 1, 1, static_cast<char>(SHADES[i]));
        i = (i + 1) % 4;
    }
    if (length % 2 == 1) s.insert(length, 1, static_cast<char>(SHADES[i]));
    return s;
}

ConfigRecord installerConfigRecord(const std::string& boardPath, const std::string& sysopName,
                                   const std::string& boardName) {
    ConfigRecord c = defaultConfigRecord(boardPath, sysopName, boardName);
    for (std::string* m :
         {&c.msgWrongPassword, &c.msgAccessDenied, &c.msgTimeRunningOut, &c.msgTimeUp,
          &c.msgInactivity, &c.msgNoSecurity, &c.msgTooSlow, &c.msgSysopBusy, &c.msgEventAtLogon,
          &c.msgEventWarning, &c.msgMorePrompt})
        *m = shadedText(plainText(*m));
    // Encoded after the loop, so that the image is made from the record with its shaded messages.
    c.image = encodeConfigRecord(c);
    return c;
}

// Step and item are printed in hexadecimal: step 18 of place_ reads as 12.
std::string installErrorReport(int number, const InstallerPlace& place) {
    if (number == RTE_DISK_WRITE) return "Zelkor`s Install reports\r\nDisk is full!";
    return "Zelkor`s Install reports\r\nAn unknown error occurred! ( #" + intToStr(number) +
           " at " + hexStr(place.step) + ":" + hexStr(place.item) + " )";
}

Installer::Installer(InstallerScreen screen, FileUtil& files, std::span<const CheckFile> checkFiles)
    : screen_(std::move(screen)), files_(files), checkFiles_(checkFiles) {}

// Splits an extended key over two calls, 0 first and then its scan code, which waits in
// pendingScan_ (-1 when none waits). A caller that gets 0 must call again before it treats a
// result as a character.
uint8_t Installer::readKey() {
    if (pendingScan_ >= 0) {
        const uint8_t s = static_cast<uint8_t>(pendingScan_);
        pendingScan_ = -1;
        return s;
    }
    const KeyCode k = screen_.keys.read();
    if (k.ascii != 0) return k.ascii;
    pendingScan_ = k.scan;
    return 0;
}

bool Installer::editText(int x, int y, int w, std::string& text) {
    const FieldResult r = editField(screen_.draw, screen_.keys, x, y, w, FIELD_COLOURS, text);
    // Thrown here so that askPath, which repeats until it has an answer, cannot go on asking once
    // the keys have ended.
    if (screen_.keys.ended()) throw InstallStopped{};
    return r.stored;
}

int Installer::run() {
    titleScreen();
    basicDefinitions();
    makeDirectories();
    // Stops before the integrity check, so no configuration is written and no manual is shown
    // after an archive error.
    if (!unpack()) return 1;
    integrityCheck();
    writeConfiguration();
    // The marquees stop; the screen is cleared for the manual.
    place_ = {22, 0};
    screen_.ticking.stop();
    screen_.window.wholeScreen();
    screen_.window.setColours(LIGHT_GREY, BLACK);
    screen_.window.clear();
    showManual();
    return 0;
}

void Installer::titleScreen() {
    ScreenDraw& draw = screen_.draw;
    VideoMemory& video = draw.video();
    place_ = {1, 0};
    draw.setTextColours(LIGHT_GREY, BLACK);
    draw.cursorHide();
    draw.clearScreenDirect();

    place_ = {2, 0};
    marquees_ = Marquees();
    marquees_.add({FIRST_MARQUEE, 7, 7, 30, 1});
    marquees_.add({SECOND_MARQUEE, 43, 7, 30, 1});
    // The callback uses this and video by reference, so both must live until the ticking stops.
    screen_.ticking.start([this, &video] { marquees_.tick(video); }, screen_.present);

    place_ = {4, 0};
    // A copy of the full palette: each fade step is worked out from it and not from the step
    // before, and it is set again at the end. Step 0 is set before drawing, so the finished
    // picture does not show early.
    const auto target = video.palette;
    if (screen_.fade) video.palette = fadeStep(target, 0);
    place_ = {5, 0};
    drawTitleScreen(draw);
    marquees_.draw(video);
    place_ = {10, 0};
    // Taken after the marquees are drawn and before any dialog, so that basicDefinitions can wipe
    // its box by copying this back.
    copyScreen(video.bytes(), titleSaved_, VideoMemory::BYTES);
    place_ = {11, 0};
    if (screen_.fade) {
        for (int k = 1; k <= FADE_STEPS; ++k) {
            screen_.clock.pauseMs(FADE_STEP_MS);
            video.palette = fadeStep(target, k);
            screen_.present();
        }
    }
    video.palette = target;
}

void Installer::basicDefinitions() {
    ScreenDraw& draw = screen_.draw;
    place_ = {12, 0};
    draw.drawBox(12, 19, 56, 4, WHITE, LIGHT_GREY, 2, "Basic Definitions", true);
    draw.setTextColours(WHITE, LIGHT_GREY);
    // The path starts empty and is set last, by askPath; the two names are proposals that the
    // fields edit in place.
    config_ = installerConfigRecord("", "John Doe", "The Hollow BBS");

    place_ = {14, 0};
    draw.setTextColours(WHITE, LIGHT_GREY);
    draw.writeAt(13, 20, "Enter your name:");
    editText(29, 20, 25, config_.sysopName);
    place_ = {15, 0};
    draw.setTextColours(WHITE, LIGHT_GREY);
    draw.writeAt(13, 21, "Enter BBS name:");
    editText(28, 21, 29, config_.boardName);
    place_ = {16, 0};
    draw.setTextColours(WHITE, LIGHT_GREY);
    draw.writeAt(13, 22, "Enter BBS path:");
    config_.systemPath = askPath();

    place_ = {17, 0};
    copyScreen(titleSaved_, draw.video().bytes(), VideoMemory::BYTES);
    draw.video().touch();
}

std::string Installer::askPath() {
    // The field holds the path answered last (empty at first).
    std::string path;
    for (;;) {
        editText(28, 22, 40, path);
        // An empty answer just reopens the field.
        if (path.empty()) continue;
        // A host path keeps its case: on the host, case names another directory.
        path = cutTo(path[0] == '/' ? path : upperCase(path), PATH_CAPACITY);
        if (confirmPath(path)) return path;
    }
}

// Asks whether to install on path and returns true for Y or Enter. It only looks whether the
// directory exists; makeDirectories creates it later. The screen under the box is put back for
// either answer.
bool Installer::confirmPath(const std::string& path) {
    ScreenDraw& draw = screen_.draw;
    VideoMemory& video = draw.video();
    std::array<uint8_t, VideoMemory::BYTES> saved{};
    copyScreen(video.bytes(), saved, VideoMemory::BYTES);
    if (files_.directoryExists(path)) {
        draw.drawBox(18, 17, 53, 4, WHITE, BLACK, 1, "", true);
        draw.writeAt(19, 18, "Install on " + path);
        draw.writeAt(19, 19, "( Directory already exist )");
    } else {
        draw.drawBox(18, 18, 53, 3, WHITE, BLACK, 1, "", true);
        draw.writeAt(19, 19, "Install on " + path);
    }
    // Both boxes end at the same row (17 + 4 and 18 + 3), so the question fits row 20 in either
    // case.
    draw.writeAt(19, 20, "Are you sure ?(Y/n)");
    char answer = 0;
    while (answer == 0) {
        const uint8_t key = readKey();
        // Without this test the loop would wait forever for a Y, N or Enter once the keys have
        // ended.
        if (screen_.keys.ended()) throw InstallStopped{};
        if (key == 0) {
            readKey(); // an extended key's scan code
            continue;
        }
        const char c = upperCase(std::string(1, static_cast<char>(key)))[0];
        if (c == 'Y' || c == 'N') answer = c;
        if (key == 13) answer = 'Y';
    }
    draw.writeAt(38, 20, std::string(1, answer));
    screen_.clock.pauseMs(50);
    copyScreen(saved, video.bytes(), VideoMemory::BYTES);
    video.touch();
    return answer == 'Y';
}

void Installer::makeDirectories() {
    place_ = {18, 0};
    files_.makeDirectoryPath(config_.systemPath);
    // The ending backslash matters: unpack, integrityCheck, writeConfiguration and showManual
    // append names directly to systemPath. "C:\ZK" becomes "C:\ZK\", and the text directory
    // "C:\ZK\ANSI\".
    const std::string path = cutTo(withBackslash(config_.systemPath), PATH_CAPACITY);
    config_.systemPath = path;
    config_.textPath = cutTo(path + "ANSI\\", PATH_CAPACITY);
    config_.definitionPath = cutTo(path + "DEF\\", PATH_CAPACITY);
    config_.modulePath = cutTo(path + "MODULE\\", PATH_CAPACITY);
    int item = 0;
    for (const std::string* dir :
         {&config_.textPath, &config_.definitionPath, &config_.modulePath}) {
        // Items 1 to 3 are the ANSI, DEF and MODULE directories; item 0 is the board directory
        // itself.
        place_ = {18, ++item};
        files_.makeDirectoryPath(*dir);
    }
}

bool Installer::unpack() {
    ScreenDraw& draw = screen_.draw;
    TextWindow& window = screen_.window;
    place_ = {19, 0};
    draw.drawBox(10, 14, 59, 6, BLACK, LIGHT_GREY, 2, "Extracting Files", false);
    // The inside of the box: its frame runs from column 10 to 10 + 59 = 69 and from row 14 to 14 +
    // 6 = 20.
    window.define(11, 15, 68, 19);
    window.setColours(BLACK, LIGHT_GREY);
    // Servicing the ticking at each write keeps the marquees running during the copy. The item
    // number goes up at a line's end, so it counts finished lines, whereas integrityCheck raises
    // it before each file.
    ExtractProgress progress{[&](std::string_view t) {
                                 window.write(t);
                                 screen_.ticking.service();
                             },
                             [&] {
                                 window.write("\r\n");
                                 ++place_.item;
                                 screen_.present();
                             }};
    const ExtractResult r = extractArchive(files_, ARCHIVE_NAME, config_.systemPath, progress);
    if (r == ExtractResult::ArchiveError) {
        window.write("Error in ZKPRO205.ZK_ !!!\r\n");
        screen_.present();
        return false;
    }
    window.setColours(LIGHT_GREY, BLACK);
    return true;
}

void Installer::integrityCheck() {
    ScreenDraw& draw = screen_.draw;
    TextWindow& window = screen_.window;
    place_ = {20, 0};
    draw.drawBox(10, 14, 59, 6, WHITE, BLACK, 2, "Integrity Check", false);
    window.define(11, 15, 68, 19);
    window.setColours(LIGHT_GREY, BLACK);
    for (const CheckFile& f : checkFiles_) {
        ++place_.item;
        window.write(f.name);
        // fileChecksum takes a host file name, so the board path is resolved first.
        const std::string host = files_.paths().resolve(config_.systemPath + f.name).host;
        const int32_t sum = fileChecksum(host, [&] {
            window.write(".");
            screen_.ticking.service();
        });
        // A missing or unreadable file gives -1 and so shows as an error unless -1 is expected. A
        // mismatch is only displayed: the loop goes on and run() is not told.
        window.write(sum == f.checksum ? " OK" : " Error!!!");
        window.write("\r\n");
        // Each line is shown as it is written, as on the DOS screen.
        screen_.present();
    }
}

void Installer::writeConfiguration() {
    place_ = {21, 0};
    const std::string name = config_.systemPath + "ZELKOR.CFG";
    // An existing configuration is kept, whether it was there before or has just been unpacked,
    // and the answers typed in are then not stored.
    if (files_.fileExists(name)) return;
    // Encoded anew, because the names and paths were filled in after installerConfigRecord made
    // its image.
    const auto bytes = encodeConfigRecord(config_);
    DosFile file;
    if (int e = openResolved(file, files_.paths().resolve(name), OpenMode::Create); e != 0)
        runtimeFault(e, "creating " + name);
    if (file.writeAt(0, bytes) != 0) {
        file.closeQuietly();
        runtimeFault(RTE_DISK_WRITE, "writing " + name);
    }
    // A failed close counts as a failed write, with the number that installErrorReport words as a
    // full disk.
    if (file.close() != 0) runtimeFault(RTE_DISK_WRITE, "writing " + name);
}

void Installer::showManual() {
    place_ = {23, 0};
    const DocLines doc =
        loadDocument(files_.paths().resolve(config_.systemPath + "ZELKOR.DOC").host);
    // Calls editField directly and not editText, since the viewer passes its own colours and
    // InstallStopped must not be thrown from here.
    PromptField prompt = [this](int x, int y, int w, int editFg, int editBg, int idleFg, int idleBg,
                                std::string& text) {
        const FieldResult r = editField(screen_.draw, screen_.keys, x, y, w,
                                        FieldColours{editFg, editBg, idleFg, idleBg}, text);
        return r.stored;
    };
    // Once the keys have ended the viewer only ever sees Esc, and leaves.
    viewDocument(
        doc, screen_.draw, [this] { return readKey(); }, prompt);
}

} // namespace zk
