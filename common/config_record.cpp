/*
 * Translates the binary configuration record and the event records inside it to and from structs,
 * and builds a default configuration. Tables of name, offset and size drive decoding, encoding and
 * the check for overlong texts. Decoding keeps the raw bytes in the record's image and encoding
 * starts from a copy of it, which carries along the bytes that no row describes. Code that changes
 * a field and then needs the image has to encode again.
 */
#include "common/config_record.h"

#include "common/record_table.h"

#include <algorithm>

namespace zk {

namespace {

using record::attributed;
using record::bits;
using record::nested;
using record::scalar;
using record::text;

using C = ConfigRecord;
using E = EventRecord;

// Offsets count from the start of one event. The table serves twice: for a single event record
// and, through the nested rows below, for the events inside the configuration.
constexpr std::array EVENT_FIELDS = {
    scalar<&E::hour>("hour", 0),
    scalar<&E::minute>("minute", 2),
    scalar<&E::flags>("flags", 4),
    scalar<&E::days>("days", 5),
    scalar<&E::errorLevel>("errorLevel", 6),
    scalar<&E::lastDay>("lastDay", 8),
    scalar<&E::lastMonth>("lastMonth", 10),
    scalar<&E::lastYear>("lastYear", 12),
};
// Evaluated at compile time, so a mistyped offset that these checks reject stops the build instead
// of misreading records.
static_assert(record::fieldsFit(EVENT_FIELDS, EVENT_RECORD_SIZE));
static_assert(record::noOverlaps(EVENT_FIELDS));

// Labels for the entries of messageModules, in the same order as the cases of builtInMessage. A
// message added or moved in one place must follow in the other.
constexpr std::string_view MESSAGE_NAMES[MESSAGE_MODULE_COUNT] = {
    "msgWrongPassword", "msgAccessDenied", "msgTimeRunningOut", "msgTimeUp",
    "msgInactivity",    "msgNoSecurity",   "msgTooSlow",        "msgSysopBusy",
    "msgEventAtLogon",  "msgEventWarning", "msgMorePrompt"};

// A function because entryNames is set after text has built the row. Entries lie 13 bytes apart, a
// length byte and 12 characters, so eleven of them fill 3458 to 3600.
constexpr auto messageModulesField() {
    auto f = text<&C::messageModules>("messageModules", 3458, 12, 13);
    f.entryNames = MESSAGE_NAMES;
    return f;
}

// Named because separatorChar reads the image at this offset too, so the row and that method
// cannot drift apart.
constexpr size_t OFF_EXPANSION_SEPARATOR = 2176;
constexpr size_t OFF_EVENTS = 2997;

// A text row gives its capacity without the length byte: systemPath holds 40 characters in bytes 0
// to 40, so textPath starts at 41. An attributed row's 160 bytes hold 80 character/attribute
// pairs. Where a second size follows, it is the distance between array entries: hotkeyCommands
// steps by 81, and ten entries from 2187 end right at 2997, where the events begin. Each nested
// row picks one event field by its index in EVENT_FIELDS.
constexpr std::array CONFIG_FIELDS = {
    text<&C::systemPath>("systemPath", 0, 40), text<&C::textPath>("textPath", 41, 40),
    text<&C::definitionPath>("definitionPath", 82, 40), text<&C::modulePath>("modulePath", 123, 40),
    text<&C::modemInit>("modemInit", 164, 80), text<&C::modemAnswer>("modemAnswer", 245, 20),
    text<&C::modemHangUp>("modemHangUp", 266, 20), text<&C::firstModule>("firstModule", 287, 12),
    text<&C::boardPhone>("boardPhone", 300, 20), scalar<&C::comPort>("comPort", 321),
    scalar<&C::portSpeed>("portSpeed", 323), text<&C::sysopName>("sysopName", 327, 40),
    text<&C::boardName>("boardName", 368, 40), text<&C::modemName>("modemName", 409, 40),
    scalar<&C::guestLevel>("guestLevel", 450), scalar<&C::newUserLevel>("newUserLevel", 454),
    scalar<&C::passwordTries>("passwordTries", 458), scalar<&C::minimumSpeed>("minimumSpeed", 460),
    text<&C::badListFile>("badListFile", 464, 40), text<&C::goodListFile>("goodListFile", 505, 40),
    scalar<&C::badListLevel>("badListLevel", 546), scalar<&C::goodListLevel>("goodListLevel", 550),
    scalar<&C::minNameLength>("minNameLength", 554),
    scalar<&C::minAliasLength>("minAliasLength", 556),
    scalar<&C::minPasswordLength>("minPasswordLength", 558),
    scalar<&C::minAddressLength>("minAddressLength", 560),
    scalar<&C::minPhoneLength>("minPhoneLength", 562),
    scalar<&C::hangUpOnPasswordFail>("hangUpOnPasswordFail", 564),
    scalar<&C::markPasswordless>("markPasswordless", 565),
    attributed<&C::msgWrongPassword>("msgWrongPassword", 566, 160),
    attributed<&C::msgAccessDenied>("msgAccessDenied", 727, 160),
    attributed<&C::msgTimeRunningOut>("msgTimeRunningOut", 888, 160),
    attributed<&C::msgTimeUp>("msgTimeUp", 1049, 160),
    attributed<&C::msgInactivity>("msgInactivity", 1210, 160),
    attributed<&C::msgNoSecurity>("msgNoSecurity", 1371, 160),
    attributed<&C::msgTooSlow>("msgTooSlow", 1532, 160),
    attributed<&C::msgSysopBusy>("msgSysopBusy", 1693, 160),
    attributed<&C::msgEventAtLogon>("msgEventAtLogon", 1854, 160),
    attributed<&C::msgEventWarning>("msgEventWarning", 2015, 160),
    text<&C::expansionSeparator>("expansionSeparator", OFF_EXPANSION_SEPARATOR, 1),
    scalar<&C::modemReinitMinutes>("modemReinitMinutes", 2178),
    scalar<&C::inactivityMinutes>("inactivityMinutes", 2182),
    scalar<&C::nameEditor>("nameEditor", 2186),
    text<&C::hotkeyCommands>("hotkeyCommands", 2187, 80, 81),
    nested<&C::events, EVENT_FIELDS, 0>("events", OFF_EVENTS, EVENT_RECORD_SIZE),
    nested<&C::events, EVENT_FIELDS, 1>("events", OFF_EVENTS, EVENT_RECORD_SIZE),
    nested<&C::events, EVENT_FIELDS, 2>("events", OFF_EVENTS, EVENT_RECORD_SIZE),
    nested<&C::events, EVENT_FIELDS, 3>("events", OFF_EVENTS, EVENT_RECORD_SIZE),
    nested<&C::events, EVENT_FIELDS, 4>("events", OFF_EVENTS, EVENT_RECORD_SIZE),
    nested<&C::events, EVENT_FIELDS, 5>("events", OFF_EVENTS, EVENT_RECORD_SIZE),
    nested<&C::events, EVENT_FIELDS, 6>("events", OFF_EVENTS, EVENT_RECORD_SIZE),
    nested<&C::events, EVENT_FIELDS, 7>("events", OFF_EVENTS, EVENT_RECORD_SIZE),
    // 3277..3287: not read by the node program.
    scalar<&C::carrierWaitExtra>("carrierWaitExtra", 3288),
    scalar<&C::emulation>("emulation", 3292),
    scalar<&C::passwordCaseSensitive>("passwordCaseSensitive", 3293),
    attributed<&C::msgMorePrompt>("msgMorePrompt", 3294, 160),
    scalar<&C::answerDelay>("answerDelay", 3455), bits<&C::messageOptions>("messageOptions", 3456),
    messageModulesField(),
    // 3601..4276: not read by the node program.
};
static_assert(record::fieldsFit(CONFIG_FIELDS, CONFIG_RECORD_SIZE));
static_assert(record::noOverlaps(CONFIG_FIELDS));
// The nested rows above name indexes 0 to 7 by hand. A ninth event field would otherwise go
// unnoticed there and be missing from the configuration's events.
static_assert(EVENT_FIELDS.size() == 8, "one nested row per event field");

constexpr record::Layout<ConfigRecord> CONFIG_LAYOUT{CONFIG_RECORD_SIZE, CONFIG_FIELDS};
constexpr record::Layout<EventRecord> EVENT_LAYOUT{EVENT_RECORD_SIZE, EVENT_FIELDS};

} // namespace

// The layout is a compile-time constant with static storage, so the reference stays valid for the
// whole run and can be used during static initialization.
const record::Layout<ConfigRecord>& configLayout() {
    return CONFIG_LAYOUT;
}

const record::Layout<EventRecord>& eventLayout() {
    return EVENT_LAYOUT;
}

// The span must hold at least EVENT_RECORD_SIZE bytes; a longer one is fine, as the rest is
// ignored.
EventRecord decodeEventRecord(std::span<const uint8_t> b) {
    EventRecord e;
    record::decode(EVENT_LAYOUT, b.first(EVENT_RECORD_SIZE), e);
    return e;
}

// Here b is both the old record and the destination, so it must already hold a full record. The
// old bytes are copied out first, because encode takes them as a separate input while it writes
// into b.
void encodeEventRecord(const EventRecord& e, std::span<uint8_t> b) {
    std::array<uint8_t, EVENT_RECORD_SIZE> was{};
    std::copy_n(b.begin(), EVENT_RECORD_SIZE, was.begin());
    record::encode(EVENT_LAYOUT, e, was, b.first(EVENT_RECORD_SIZE));
}

ConfigRecord decodeConfigRecord(std::span<const uint8_t, CONFIG_RECORD_SIZE> b) {
    ConfigRecord c;
    // Keeps the record exactly as read. encodeConfigRecord builds on these bytes and separatorChar
    // reads from them.
    std::copy(b.begin(), b.end(), c.image.begin());
    record::decode(CONFIG_LAYOUT, b, c);
    return c;
}

// The image serves both as the starting output and as the old bytes handed to encode. The record
// itself is not changed, so its image stays as it was until the caller assigns the result.
std::array<uint8_t, CONFIG_RECORD_SIZE> encodeConfigRecord(const ConfigRecord& c) {
    std::array<uint8_t, CONFIG_RECORD_SIZE> out = c.image;
    record::encode(CONFIG_LAYOUT, c, c.image, out);
    return out;
}

// Works on raw bytes because a decoded string no longer shows the fault: codec::getString reads a
// stored length of 200 in a string[40] as 40 characters.
std::vector<std::string> overlongConfigTexts(std::span<const uint8_t, CONFIG_RECORD_SIZE> bytes) {
    return record::overlongTexts(CONFIG_LAYOUT, bytes);
}

// Reads the image, not the expansionSeparator field, so a new value in that field has no effect
// here until the image is encoded again.
char ConfigRecord::separatorChar() const {
    // The character of the string[1], whatever its stored length says.
    return static_cast<char>(image[OFF_EXPANSION_SEPARATOR + 1]);
}

// Returns a reference into this record, valid as long as the record lives and the field is not
// replaced. Any number without a case of its own gets the "more" prompt.
const std::string& ConfigRecord::builtInMessage(int which) const {
    switch (which) {
    case MSG_WRONG_PASSWORD: return msgWrongPassword;
    case MSG_ACCESS_DENIED: return msgAccessDenied;
    case MSG_TIME_RUNNING_OUT: return msgTimeRunningOut;
    case MSG_TIME_UP: return msgTimeUp;
    case MSG_INACTIVITY: return msgInactivity;
    case MSG_NO_SECURITY: return msgNoSecurity;
    case MSG_TOO_SLOW: return msgTooSlow;
    case MSG_SYSOP_BUSY: return msgSysopBusy;
    case MSG_EVENT_AT_LOGON: return msgEventAtLogon;
    case MSG_EVENT_WARNING: return msgEventWarning;
    default: return msgMorePrompt;
    }
}

// Doubles the length: "Hi" with attribute 7 becomes H, 7, i, 7. A field of 160 bytes therefore
// takes at most 80 characters of text.
std::string attributedText(std::string_view text, uint8_t attr) {
    std::string out;
    for (char c : text) {
        out += c;
        out += static_cast<char>(attr);
    }
    return out;
}

// Keeps the bytes at even positions. With an odd length the last character is kept although it has
// no attribute, unlike in encodeText.
std::string plainText(std::string_view attributed) {
    std::string out;
    for (size_t i = 0; i < attributed.size(); i += 2)
        out += attributed[i];
    return out;
}

// The directory names are appended directly, so systemPath must end with a backslash: "C:\ZK\"
// gives "C:\ZK\ANSI\", while "C:\ZK" would give "C:\ZKANSI\".
ConfigRecord defaultConfigRecord(const std::string& systemPath, const std::string& sysopName,
                                 const std::string& boardName) {
    ConfigRecord c;
    c.systemPath = systemPath;
    c.textPath = systemPath + "ANSI\\";
    c.definitionPath = systemPath + "DEF\\";
    c.modulePath = systemPath + "MODULE\\";
    // The carriage return that ends a modem command is stored as part of the string, here and in
    // the two commands below.
    c.modemInit = "ATZ\r";
    c.modemAnswer = "ATA\r";
    c.modemHangUp = "ATH0=0\r";
    c.firstModule = "MAIN.ZKM";
    c.boardPhone = "+(CJF)-NDD-PKVB";
    c.comPort = 1;
    c.portSpeed = 2400;
    c.sysopName = sysopName;
    c.boardName = boardName;
    c.modemName = "A Modem";
    c.guestLevel = 5;
    c.newUserLevel = 10;
    c.passwordTries = 3;
    c.minimumSpeed = 2400;
    c.badListFile = "BAD.ZK";
    c.goodListFile = "GOOD.ZK";
    c.badListLevel = 0;
    c.goodListLevel = 30;
    c.minNameLength = 4;
    c.minAliasLength = 4;
    c.minPasswordLength = 4;
    c.minAddressLength = 4;
    c.minPhoneLength = 6;
    c.hangUpOnPasswordFail = false;
    c.markPasswordless = true;
    // Light grey on black, the same value as DEFAULT_ATTRIBUTE.
    const uint8_t a = 7;
    c.msgWrongPassword = attributedText("Wrong password!", a);
    c.msgAccessDenied = attributedText("Access denied!!!", a);
    c.msgTimeRunningOut = attributedText("Your time is running out: ^TL0min", a);
    c.msgTimeUp = attributedText("Your time is up!", a);
    c.msgInactivity = attributedText("About to disconnect due to inactivity!", a);
    c.msgNoSecurity = attributedText("You don`t have enough sec to do this.", a);
    c.msgTooSlow = attributedText("Your modem is too sloooowwwww...", a);
    c.msgSysopBusy = attributedText("Wait a sec, sysop is doing something...", a);
    c.msgEventAtLogon = attributedText("You have ^TL0 minutes till event", a);
    c.msgEventWarning = attributedText("Warning: ^TL0 minutes till event!", a);
    c.expansionSeparator = " ";
    c.modemReinitMinutes = 0;
    c.inactivityMinutes = 5;
    c.nameEditor = true;
    c.carrierWaitExtra = 10;
    c.emulation = 1;
    c.passwordCaseSensitive = false;
    c.msgMorePrompt = attributedText("More? (Y/n/a)", a);
    c.answerDelay = 2;
    c.messageOptions = {1, 0};
    // Has to stay last: it brings the image in line with the fields set above. Without it
    // separatorChar would not see the space set as expansionSeparator, and a field assigned after
    // it would be missing from the image.
    c.image = encodeConfigRecord(c);
    return c;
}

} // namespace zk
