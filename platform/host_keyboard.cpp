/*
 * Turns the bytes of a terminal into PC keys, which carry an ASCII code or, for extended keys, 0
 * and a scan code, and buffers them. The reading methods of Keyboard call pump(); the terminal's
 * pump() reads what is there, feeds the decoder and gets finished keys back through pushKey(). The
 * decoder keeps half-read escape sequences and UTF-8 characters between calls, so input may be cut
 * anywhere. An ESC with nothing after it stays ambiguous until pump() has waited a moment and
 * calls timeout().
 */
#include "platform/host_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zk {

namespace {

// Scan codes of the letter keys a..z, as the Alt+letter codes give them.
constexpr uint8_t LETTER_SCAN[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Modifier bits of an xterm modifier parameter minus one.
constexpr int MOD_SHIFT = 1;
constexpr int MOD_ALT = 2;
constexpr int MOD_CTRL = 4;

enum class Named { None, Up, Down, Right, Left, Home, End, Insert, Delete, PageUp, PageDown, F };

// PC codes of the cursor block: plain, Ctrl, Alt.
struct BlockCodes {
    uint8_t plain, ctrl, alt;
};

BlockCodes blockCodes(Named n) {
    switch (n) {
    case Named::Up: return {0x48, 0x8D, 0x98};
    case Named::Down: return {0x50, 0x91, 0xA0};
    case Named::Right: return {0x4D, 0x74, 0x9D};
    case Named::Left: return {0x4B, 0x73, 0x9B};
    case Named::Home: return {0x47, 0x77, 0x97};
    case Named::End: return {0x4F, 0x75, 0x9F};
    case Named::Insert: return {0x52, 0x92, 0xA2};
    case Named::Delete: return {0x53, 0x93, 0xA3};
    case Named::PageUp: return {0x49, 0x84, 0x99};
    case Named::PageDown: return {0x51, 0x76, 0xA1};
    default: return {0, 0, 0};
    }
}

// Alt goes before Ctrl and Ctrl before Shift when several are held. The ASCII half is 0, which
// readKey() hands out first as the mark of an extended key.
KeyCode namedKey(Named n, int fkey, int mods) {
    if (n == Named::F) {
        if (fkey >= 1 && fkey <= 10) {
            // Codes within a group run on, so an offset is enough: Ctrl+F5 is CTRL_F1 + 4.
            const uint8_t base = static_cast<uint8_t>(fkey - 1);
            if (mods & MOD_ALT) return {0, static_cast<uint8_t>(scan::ALT_F1 + base)};
            if (mods & MOD_CTRL) return {0, static_cast<uint8_t>(scan::CTRL_F1 + base)};
            if (mods & MOD_SHIFT) return {0, static_cast<uint8_t>(scan::SHIFT_F1 + base)};
            return {0, static_cast<uint8_t>(scan::F1 + base)};
        }
        if (fkey == 11 || fkey == 12) {
            // F11 and F12 have codes apart from the first ten: Ctrl+F12 is 0x89 + 1 = 0x8A.
            const uint8_t base = static_cast<uint8_t>(fkey - 11);
            if (mods & MOD_ALT) return {0, static_cast<uint8_t>(0x8B + base)};
            if (mods & MOD_CTRL) return {0, static_cast<uint8_t>(0x89 + base)};
            if (mods & MOD_SHIFT) return {0, static_cast<uint8_t>(0x87 + base)};
            return {0, static_cast<uint8_t>(scan::F11 + base)};
        }
        return {};
    }
    const BlockCodes c = blockCodes(n);
    if (mods & MOD_ALT) return {0, c.alt};
    if (mods & MOD_CTRL) return {0, c.ctrl};
    // Shift has no codes of its own for these keys, so Shift+Up is plain Up, 0x48.
    return {0, c.plain};
}

// The key of "ESC [ number ~".
void tildeKey(int number, Named& n, int& fkey) {
    // An unknown number leaves n as the caller set it, which is None.
    switch (number) {
    case 1:
    case 7: n = Named::Home; break;
    case 2: n = Named::Insert; break;
    case 3: n = Named::Delete; break;
    case 4:
    case 8: n = Named::End; break;
    case 5: n = Named::PageUp; break;
    case 6: n = Named::PageDown; break;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        n = Named::F;
        fkey = number - 10;
        break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        // 16 is not used, so the offset grows by one: 15 - 10 is F5, 17 - 11 is F6.
        n = Named::F;
        fkey = number - 11;
        break;
    case 23:
    case 24:
        // 22 is left out as well: 23 - 12 is F11.
        n = Named::F;
        fkey = number - 12;
        break;
    default: break;
    }
}

// The key of a final letter (after CSI or SS3).
void letterKey(uint8_t final, Named& n, int& fkey) {
    switch (final) {
    case 'A': n = Named::Up; break;
    case 'B': n = Named::Down; break;
    case 'C': n = Named::Right; break;
    case 'D': n = Named::Left; break;
    case 'H': n = Named::Home; break;
    case 'F': n = Named::End; break;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        n = Named::F;
        fkey = final - 'P' + 1;
        break;
    default: break;
    }
}

} // namespace

// 0 means no letter; resolve() relies on that to tell Alt+letter from other keys.
uint8_t letterScanCode(uint8_t letter) {
    if (letter >= 'a' && letter <= 'z') return LETTER_SCAN[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return LETTER_SCAN[letter - 'A'];
    return 0;
}

KeyCode asciiKey(uint8_t ch) {
    uint8_t sc = letterScanCode(ch);
    // 3 is Ctrl+C and takes the third entry, 0x2E. Backspace, Tab and Enter fall in this range
    // too, so the switch must come after it to give them their own scan codes.
    if (ch >= 1 && ch <= 26) sc = LETTER_SCAN[ch - 1]; // Ctrl+letter
    switch (ch) {
    case 27: sc = scan::ESCAPE; break;
    case 8: sc = scan::BACKSPACE; break;
    case 9: sc = scan::TAB; break;
    case 13: sc = scan::ENTER; break;
    case ' ': sc = 0x39; break;
    default: break;
    }
    // The digit row runs from 1 to 9 and then 0, so '1' is 0x02, '9' is 0x0A and '0' is 0x0B.
    // Characters without a case here, such as '*', keep scan code 0.
    if (ch >= '1' && ch <= '9') sc = static_cast<uint8_t>(0x02 + (ch - '1'));
    if (ch == '0') sc = 0x0B;
    return {ch, sc};
}

// ------------------------------------------------------------- Keyboard

void Keyboard::pushKey(KeyCode key) {
    if (buffer_.size() >= CAPACITY) return; // a full buffer drops keys
    buffer_.push_back(key);
    // A dropped key is not reported, and the listener finds the new key already in the buffer.
    if (listener_) listener_(key);
}

bool Keyboard::keyPressed() {
    // The second half of an extended key counts as a key, so a caller that polls before each
    // readKey() still fetches it.
    if (pendingScan_ >= 0 || !buffer_.empty()) return true;
    pump();
    return !buffer_.empty();
}

// Hands out both halves at once and leaves pendingScan_ alone, so a key begun with readKey() has
// to be finished with it.
bool Keyboard::takeKey(KeyCode& key) {
    if (buffer_.empty()) pump();
    if (buffer_.empty()) return false;
    key = buffer_.front();
    buffer_.pop_front();
    return true;
}

// An extended key takes two calls: Up gives 0 and then 0x48.
uint8_t Keyboard::readKey() {
    if (pendingScan_ >= 0) {
        uint8_t s = static_cast<uint8_t>(pendingScan_);
        pendingScan_ = -1;
        return s;
    }
    // A wait may end without a key, for instance after half a character, hence the loop. After it
    // the buffer holds a key, since pendingScan_ was empty on entry.
    while (!keyPressed())
        waitForInput(WAIT_FOREVER);
    KeyCode k = buffer_.front();
    buffer_.pop_front();
    if (k.ascii != 0) return k.ascii;
    pendingScan_ = k.scan;
    return 0;
}

void Keyboard::discardKeys() {
    // Pumping first also throws away bytes that were typed but not yet read from the terminal.
    pump();
    buffer_.clear();
    pendingScan_ = -1;
}

// ------------------------------------------------------------ decoding

KeySequenceDecoder::KeySequenceDecoder(const std::array<char32_t, 256>& glyphs) {
    for (int i = 0; i < 256; ++i)
        reverse_[static_cast<size_t>(i)] = {glyphs[static_cast<size_t>(i)],
                                            static_cast<uint8_t>(i)};
    // Sorted by code point; for a code point shown by several bytes the
    // lowest byte wins (space before character 0's blank, for one).
    std::stable_sort(reverse_.begin(), reverse_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void KeySequenceDecoder::feed(std::span<const uint8_t> bytes,
                              const std::function<void(KeyCode)>& emit) {
    for (uint8_t b : bytes)
        feedByte(b, emit);
}

void KeySequenceDecoder::textByte(uint8_t b, const std::function<void(KeyCode)>& emit) {
    if (utf8Remaining_ > 0) {
        if ((b & 0xC0) == 0x80) {
            utf8Value_ = (utf8Value_ << 6) | (b & 0x3F);
            if (--utf8Remaining_ > 0) return;
            char32_t cp = utf8Value_;
            if (cp < 0x80) return; // an overlong form is no key
            // C3 A9 has built 3 << 6 | 0x29 = 0xE9 by now, and the key is the lowest byte from 128
            // up with that glyph. A character without such a byte gives no key.
            auto it = std::lower_bound(reverse_.begin(), reverse_.end(), cp,
                                       [](const auto& e, char32_t v) { return e.first < v; });
            // Only the printable range 128..255 is reached from text.
            for (; it != reverse_.end() && it->first == cp; ++it)
                if (it->second >= 128) {
                    emit(KeyCode{it->second, 0});
                    break;
                }
            return;
        }
        utf8Remaining_ = 0; // a broken sequence is dropped; b starts afresh
    }
    // The lead byte tells how many bytes follow, and its low bits start the value. Bytes that fit
    // no branch, such as a stray continuation byte, are dropped.
    if (b >= 0xC2 && b <= 0xDF) {
        utf8Value_ = b & 0x1F;
        utf8Remaining_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        utf8Value_ = b & 0x0F;
        utf8Remaining_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        utf8Value_ = b & 0x07;
        utf8Remaining_ = 3;
    } else if (b == 0x7F) {
        emit(asciiKey(8)); // terminals send DEL for Backspace
    } else if (b < 0x80) {
        emit(asciiKey(b));
    }
}

void KeySequenceDecoder::feedByte(uint8_t b, const std::function<void(KeyCode)>& emit) {
    if (length_ == 0) {
        if (b == 27 && utf8Remaining_ == 0) {
            seq_[0] = b;
            length_ = 1;
            return;
        }
        textByte(b, emit);
        return;
    }
    if (b == 27 && length_ == 1) {
        // ESC ESC: the first is the Esc key, the second may start a sequence.
        emit(asciiKey(27));
        // seq_[0] still holds an ESC and length_ stays 1, so the second one needs no storing.
        return;
    }
    seq_[static_cast<size_t>(length_++)] = b;
    // True means the sequence is finished, whether or not it gave a key; false asks for another
    // byte.
    if (resolve(emit)) {
        length_ = 0;
        return;
    }
    if (length_ == static_cast<int>(seq_.size())) {
        // Too long for any key: given up.
        length_ = 0;
    }
}

bool KeySequenceDecoder::resolve(const std::function<void(KeyCode)>& emit) {
    const uint8_t second = seq_[1];
    if (length_ == 2) {
        // These two open longer sequences, so Alt+[ and Alt+Shift+O look like a beginning; if
        // nothing follows, timeout() turns them into Esc and the character.
        if (second == '[' || second == 'O') return false;
        // Meta sends ESC before the key: Alt+letter, Alt+digit.
        if (uint8_t sc = letterScanCode(second)) {
            emit(KeyCode{0, sc});
            return true;
        }
        if (second >= '1' && second <= '9') {
            emit(KeyCode{0, static_cast<uint8_t>(scan::ALT_1 + (second - '1'))});
            return true;
        }
        if (second == '0') {
            emit(KeyCode{0, 0x81});
            return true;
        }
        emit(asciiKey(27));
        // textByte rather than asciiKey, as the byte may start a UTF-8 character.
        textByte(second, emit);
        return true;
    }
    const uint8_t last = seq_[static_cast<size_t>(length_ - 1)];
    if (second == '[' && length_ == 3 && last == '[') return false; // Linux console F1..F5
    if (second == '[' && length_ == 4 && seq_[2] == '[') {
        if (last >= 'A' && last <= 'E')
            emit(KeyCode{0, static_cast<uint8_t>(scan::F1 + (last - 'A'))});
        // "ESC [ [ C" is F3; a letter past E ends the sequence without a key.
        return true;
    }
    // Parameter and intermediate bytes until a final byte (rxvt ends
    // shifted keys with "$").
    const bool continues = second == 'O' ? (last >= '0' && last <= '9')
                                         : (last >= 0x20 && last <= 0x3F && last != '$');
    if (continues) return false;
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    bool any = false;
    for (int i = 2; i < length_ - 1; ++i) {
        uint8_t d = seq_[static_cast<size_t>(i)];
        if (d == ';') {
            // Index 3 is the last slot; further parameters run into it instead of past the array.
            if (count < 3) ++count;
            continue;
        }
        if (d < '0' || d > '9') return true; // not a key we know: dropped
        // The cap keeps a long run of digits from overflowing.
        params[count] = std::min(params[count] * 10 + (d - '0'), 1000);
        any = true;
    }
    // Up to here count was an index; now it is the number of parameters. "1;5" leaves index 1 and
    // so gives 2, while no parameters at all leave 0.
    if (any || count > 0) ++count;
    Named n = Named::None;
    int fkey = 0;
    int mods = 0;
    if (second == 'O') {
        // SS3: cursor and F1..F4 keys; "ESC O 5 P" in old xterms.
        if (count >= 1 && params[count - 1] > 1) mods = params[count - 1] - 1;
        letterKey(last, n, fkey);
        if (last >= 'a' && last <= 'd') { // rxvt Ctrl+arrows
            letterKey(static_cast<uint8_t>(last - 'a' + 'A'), n, fkey);
            mods = MOD_CTRL;
        }
        // Letters unknown to letterKey may come from the keypad: 'p' to 'y' are the digits, so 'r'
        // is '2'. Others are dropped.
        if (n == Named::None) {
            // Application keypad.
            if (last == 'M')
                emit(asciiKey(13));
            else if (last >= 'p' && last <= 'y')
                emit(asciiKey(static_cast<uint8_t>('0' + last - 'p')));
            else if (last == 'j')
                emit(asciiKey('*'));
            else if (last == 'k')
                emit(asciiKey('+'));
            else if (last == 'm')
                emit(asciiKey('-'));
            else if (last == 'n')
                emit(asciiKey('.'));
            else if (last == 'o')
                emit(asciiKey('/'));
            return true;
        }
        emit(namedKey(n, fkey, mods));
        return true;
    }
    // CSI.
    if (last == '~' || last == '^' || last == '$' || last == '@') {
        // "ESC [ 15 ; 5 ~" gives F5 and 5 - 1 = 4, which is Ctrl. rxvt puts the modifier in the
        // final character instead, so that is added to the bits below.
        tildeKey(params[0], n, fkey);
        if (count >= 2 && params[1] > 1) mods = params[1] - 1;
        if (last == '^') mods |= MOD_CTRL;
        if (last == '$') mods |= MOD_SHIFT;
        if (last == '@') mods |= MOD_CTRL | MOD_SHIFT;
    } else if (last == 'Z') {
        // Shift+Tab has ASCII code 0 and the scan code of Tab.
        emit(KeyCode{0, scan::TAB});
        return true;
    } else {
        // "ESC [ 1 ; 3 A" is Alt+Up: 3 - 1 = 2 selects code 0x98.
        letterKey(last, n, fkey);
        if (count >= 2 && params[1] > 1) mods = params[1] - 1;
    }
    if (n != Named::None) {
        KeyCode k = namedKey(n, fkey, mods);
        if (k.scan != 0) emit(k);
    }
    // Finished even when unknown: false would make the decoder swallow the keys that follow.
    return true;
}

// A beginning that was never completed is played back as the Esc key plus text: "ESC [" becomes
// Esc and "[".
void KeySequenceDecoder::timeout(const std::function<void(KeyCode)>& emit) {
    if (length_ == 0) return;
    const int n = length_;
    length_ = 0;
    emit(asciiKey(27));
    for (int i = 1; i < n; ++i)
        textByte(seq_[static_cast<size_t>(i)], emit);
}

// ------------------------------------------------------------ terminal

TerminalKeyboard::TerminalKeyboard(Clock& clock, int fd, const std::array<char32_t, 256>& glyphs)
    : clock_(clock), fd_(fd), decoder_(glyphs) {}

bool TerminalKeyboard::readAvailable() {
    if (eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    // A hangup may come with bytes still unread; those are read before the end is noted.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL) && !(p.revents & POLLIN)) {
        eof_ = true;
        return false;
    }
    uint8_t buf[256];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) {
        eof_ = true; // the terminal went away
        return false;
    }
    decoder_.feed(std::span<const uint8_t>(buf, static_cast<size_t>(n)),
                  [this](KeyCode k) { pushKey(k); });
    return true;
}

void TerminalKeyboard::pump() {
    while (readAvailable()) {
    }
    if (!decoder_.pending()) return;
    // An ESC with nothing after it yet: wait a moment for the rest.
    const int64_t deadline = clock_.monotonicMs() + ESC_TIMEOUT_MS;
    // The deadline is fixed once, so the whole rest of the sequence shares it instead of each byte
    // starting it anew.
    while (decoder_.pending() && !eof_) {
        pollfd p{fd_, POLLIN, 0};
        if (clock_.wait(std::span<pollfd>(&p, 1), deadline) <= 0) break;
        if (!readAvailable()) break;
    }
    decoder_.timeout([this](KeyCode k) { pushKey(k); });
}

void TerminalKeyboard::waitForInput(int64_t deadlineMs) {
    // A closed terminal would poll as ready at once, so it is left out of the wait. With
    // WAIT_FOREVER the wait is cut to 1000 ms, and readKey() goes on looping at that pace.
    if (eof_) {
        // No keys will ever come; a wait for one must not spin or hang.
        clock_.wait({}, deadlineMs == WAIT_FOREVER ? clock_.monotonicMs() + 1000 : deadlineMs);
        return;
    }
    pollfd p{fd_, POLLIN, 0};
    clock_.wait(std::span<pollfd>(&p, 1), deadlineMs);
}

} // namespace zk
