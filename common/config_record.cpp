#include "common/config_record.h"

#include "common/codec.h"

namespace zk {

namespace {

using namespace codec;

// Offsets of the record, one place.
enum : size_t {
    OFF_SYSTEM_PATH = 0,
    OFF_TEXT_PATH = 41,
    OFF_DEFINITION_PATH = 82,
    OFF_MODULE_PATH = 123,
    OFF_MODEM_INIT = 164,
    OFF_MODEM_ANSWER = 245,
    OFF_MODEM_HANG_UP = 266,
    OFF_FIRST_MODULE = 287,
    OFF_BOARD_PHONE = 300,
    OFF_COM_PORT = 321,
    OFF_PORT_SPEED = 323,
    OFF_SYSOP_NAME = 327,
    OFF_BOARD_NAME = 368,
    OFF_MODEM_NAME = 409,
    OFF_GUEST_LEVEL = 450,
    OFF_NEW_USER_LEVEL = 454,
    OFF_PASSWORD_TRIES = 458,
    OFF_MINIMUM_SPEED = 460,
    OFF_BAD_LIST_FILE = 464,
    OFF_GOOD_LIST_FILE = 505,
    OFF_BAD_LIST_LEVEL = 546,
    OFF_GOOD_LIST_LEVEL = 550,
    OFF_MIN_NAME_LENGTH = 554,
    OFF_MIN_ALIAS_LENGTH = 556,
    OFF_MIN_PASSWORD_LENGTH = 558,
    OFF_MIN_ADDRESS_LENGTH = 560,
    OFF_MIN_PHONE_LENGTH = 562,
    OFF_HANG_UP_ON_PASSWORD_FAIL = 564,
    OFF_MARK_PASSWORDLESS = 565,
    OFF_MSG_WRONG_PASSWORD = 566,
    OFF_MSG_ACCESS_DENIED = 727,
    OFF_MSG_TIME_RUNNING_OUT = 888,
    OFF_MSG_TIME_UP = 1049,
    OFF_MSG_INACTIVITY = 1210,
    OFF_MSG_NO_SECURITY = 1371,
    OFF_MSG_TOO_SLOW = 1532,
    OFF_MSG_SYSOP_BUSY = 1693,
    OFF_MSG_EVENT_AT_LOGON = 1854,
    OFF_MSG_EVENT_WARNING = 2015,
    OFF_EXPANSION_SEPARATOR = 2176,
    OFF_MODEM_REINIT_MINUTES = 2178,
    OFF_INACTIVITY_MINUTES = 2182,
    OFF_NAME_EDITOR = 2186,
    OFF_HOTKEY_COMMANDS = 2187,
    OFF_EVENTS = 2997,
    OFF_CARRIER_WAIT_EXTRA = 3288,
    OFF_EMULATION = 3292,
    OFF_PASSWORD_CASE_SENSITIVE = 3293,
    OFF_MSG_MORE_PROMPT = 3294,
    OFF_ANSWER_DELAY = 3455,
    OFF_MESSAGE_OPTIONS = 3456,
    OFF_MESSAGE_MODULES = 3458,
};

constexpr size_t MSG_CAPACITY = 160;
constexpr size_t PATH_CAPACITY = 40;
constexpr size_t HOTKEY_STRIDE = 81;
constexpr size_t MODULE_NAME_STRIDE = 13;

static_assert(OFF_MESSAGE_MODULES + MESSAGE_MODULE_COUNT * MODULE_NAME_STRIDE == 3601);
static_assert(OFF_EVENTS + EVENT_COUNT * EVENT_RECORD_SIZE == 3277);
static_assert(OFF_HOTKEY_COMMANDS + HOTKEY_COUNT * HOTKEY_STRIDE == OFF_EVENTS);

// A boolean byte reads as true when it is not 0; writing keeps a stored
// non-zero value that still means true.
bool getBool(std::span<const uint8_t> r, size_t off) {
    return r[off] != 0;
}
void putBool(std::span<uint8_t> r, size_t off, bool v) {
    if ((r[off] != 0) != v) r[off] = v ? 1 : 0;
}

} // namespace

EventRecord decodeEventRecord(std::span<const uint8_t> b) {
    EventRecord e;
    e.hour = getU16(b, 0);
    e.minute = getU16(b, 2);
    e.flags = getU8(b, 4);
    e.days = getU8(b, 5);
    e.errorLevel = getU16(b, 6);
    e.lastDay = getU16(b, 8);
    e.lastMonth = getU16(b, 10);
    e.lastYear = getU16(b, 12);
    return e;
}

void encodeEventRecord(const EventRecord& e, std::span<uint8_t> b) {
    putU16(b, 0, e.hour);
    putU16(b, 2, e.minute);
    putU8(b, 4, e.flags);
    putU8(b, 5, e.days);
    putU16(b, 6, e.errorLevel);
    putU16(b, 8, e.lastDay);
    putU16(b, 10, e.lastMonth);
    putU16(b, 12, e.lastYear);
}

ConfigRecord decodeConfigRecord(std::span<const uint8_t, CONFIG_RECORD_SIZE> b) {
    ConfigRecord c;
    std::copy(b.begin(), b.end(), c.image.begin());
    c.systemPath = getString(b, OFF_SYSTEM_PATH, PATH_CAPACITY);
    c.textPath = getString(b, OFF_TEXT_PATH, PATH_CAPACITY);
    c.definitionPath = getString(b, OFF_DEFINITION_PATH, PATH_CAPACITY);
    c.modulePath = getString(b, OFF_MODULE_PATH, PATH_CAPACITY);
    c.modemInit = getString(b, OFF_MODEM_INIT, 80);
    c.modemAnswer = getString(b, OFF_MODEM_ANSWER, 20);
    c.modemHangUp = getString(b, OFF_MODEM_HANG_UP, 20);
    c.firstModule = getString(b, OFF_FIRST_MODULE, 12);
    c.boardPhone = getString(b, OFF_BOARD_PHONE, 20);
    c.comPort = getU16(b, OFF_COM_PORT);
    c.portSpeed = getI32(b, OFF_PORT_SPEED);
    c.sysopName = getString(b, OFF_SYSOP_NAME, 40);
    c.boardName = getString(b, OFF_BOARD_NAME, 40);
    c.modemName = getString(b, OFF_MODEM_NAME, 40);
    c.guestLevel = getI32(b, OFF_GUEST_LEVEL);
    c.newUserLevel = getI32(b, OFF_NEW_USER_LEVEL);
    c.passwordTries = getU16(b, OFF_PASSWORD_TRIES);
    c.minimumSpeed = getI32(b, OFF_MINIMUM_SPEED);
    c.badListFile = getString(b, OFF_BAD_LIST_FILE, 40);
    c.goodListFile = getString(b, OFF_GOOD_LIST_FILE, 40);
    c.badListLevel = getI32(b, OFF_BAD_LIST_LEVEL);
    c.goodListLevel = getI32(b, OFF_GOOD_LIST_LEVEL);
    c.minNameLength = getU16(b, OFF_MIN_NAME_LENGTH);
    c.minAliasLength = getU16(b, OFF_MIN_ALIAS_LENGTH);
    c.minPasswordLength = getU16(b, OFF_MIN_PASSWORD_LENGTH);
    c.minAddressLength = getU16(b, OFF_MIN_ADDRESS_LENGTH);
    c.minPhoneLength = getU16(b, OFF_MIN_PHONE_LENGTH);
    c.hangUpOnPasswordFail = getBool(b, OFF_HANG_UP_ON_PASSWORD_FAIL);
    c.markPasswordless = getBool(b, OFF_MARK_PASSWORDLESS);
    c.msgWrongPassword = getString(b, OFF_MSG_WRONG_PASSWORD, MSG_CAPACITY);
    c.msgAccessDenied = getString(b, OFF_MSG_ACCESS_DENIED, MSG_CAPACITY);
    c.msgTimeRunningOut = getString(b, OFF_MSG_TIME_RUNNING_OUT, MSG_CAPACITY);
    c.msgTimeUp = getString(b, OFF_MSG_TIME_UP, MSG_CAPACITY);
    c.msgInactivity = getString(b, OFF_MSG_INACTIVITY, MSG_CAPACITY);
    c.msgNoSecurity = getString(b, OFF_MSG_NO_SECURITY, MSG_CAPACITY);
    c.msgTooSlow = getString(b, OFF_MSG_TOO_SLOW, MSG_CAPACITY);
    c.msgSysopBusy = getString(b, OFF_MSG_SYSOP_BUSY, MSG_CAPACITY);
    c.msgEventAtLogon = getString(b, OFF_MSG_EVENT_AT_LOGON, MSG_CAPACITY);
    c.msgEventWarning = getString(b, OFF_MSG_EVENT_WARNING, MSG_CAPACITY);
    c.expansionSeparator = getString(b, OFF_EXPANSION_SEPARATOR, 1);
    c.modemReinitMinutes = getI32(b, OFF_MODEM_REINIT_MINUTES);
    c.inactivityMinutes = getI32(b, OFF_INACTIVITY_MINUTES);
    c.nameEditor = getBool(b, OFF_NAME_EDITOR);
    for (int i = 0; i < HOTKEY_COUNT; ++i)
        c.hotkeyCommands[i] = getString(b, OFF_HOTKEY_COMMANDS + HOTKEY_STRIDE * i, 80);
    for (int i = 0; i < EVENT_COUNT; ++i)
        c.events[i] =
            decodeEventRecord(b.subspan(OFF_EVENTS + EVENT_RECORD_SIZE * i, EVENT_RECORD_SIZE));
    c.carrierWaitExtra = getI32(b, OFF_CARRIER_WAIT_EXTRA);
    c.emulation = getU8(b, OFF_EMULATION);
    c.passwordCaseSensitive = getBool(b, OFF_PASSWORD_CASE_SENSITIVE);
    c.msgMorePrompt = getString(b, OFF_MSG_MORE_PROMPT, MSG_CAPACITY);
    c.answerDelay = getU8(b, OFF_ANSWER_DELAY);
    c.messageOptions = {b[OFF_MESSAGE_OPTIONS], b[OFF_MESSAGE_OPTIONS + 1]};
    for (int i = 0; i < MESSAGE_MODULE_COUNT; ++i)
        c.messageModules[i] = getString(b, OFF_MESSAGE_MODULES + MODULE_NAME_STRIDE * i, 12);
    return c;
}

std::array<uint8_t, CONFIG_RECORD_SIZE> encodeConfigRecord(const ConfigRecord& c) {
    std::array<uint8_t, CONFIG_RECORD_SIZE> out = c.image;
    std::span<uint8_t> b(out);
    putString(b, OFF_SYSTEM_PATH, PATH_CAPACITY, c.systemPath);
    putString(b, OFF_TEXT_PATH, PATH_CAPACITY, c.textPath);
    putString(b, OFF_DEFINITION_PATH, PATH_CAPACITY, c.definitionPath);
    putString(b, OFF_MODULE_PATH, PATH_CAPACITY, c.modulePath);
    putString(b, OFF_MODEM_INIT, 80, c.modemInit);
    putString(b, OFF_MODEM_ANSWER, 20, c.modemAnswer);
    putString(b, OFF_MODEM_HANG_UP, 20, c.modemHangUp);
    putString(b, OFF_FIRST_MODULE, 12, c.firstModule);
    putString(b, OFF_BOARD_PHONE, 20, c.boardPhone);
    putU16(b, OFF_COM_PORT, c.comPort);
    putI32(b, OFF_PORT_SPEED, c.portSpeed);
    putString(b, OFF_SYSOP_NAME, 40, c.sysopName);
    putString(b, OFF_BOARD_NAME, 40, c.boardName);
    putString(b, OFF_MODEM_NAME, 40, c.modemName);
    putI32(b, OFF_GUEST_LEVEL, c.guestLevel);
    putI32(b, OFF_NEW_USER_LEVEL, c.newUserLevel);
    putU16(b, OFF_PASSWORD_TRIES, c.passwordTries);
    putI32(b, OFF_MINIMUM_SPEED, c.minimumSpeed);
    putString(b, OFF_BAD_LIST_FILE, 40, c.badListFile);
    putString(b, OFF_GOOD_LIST_FILE, 40, c.goodListFile);
    putI32(b, OFF_BAD_LIST_LEVEL, c.badListLevel);
    putI32(b, OFF_GOOD_LIST_LEVEL, c.goodListLevel);
    putU16(b, OFF_MIN_NAME_LENGTH, c.minNameLength);
    putU16(b, OFF_MIN_ALIAS_LENGTH, c.minAliasLength);
    putU16(b, OFF_MIN_PASSWORD_LENGTH, c.minPasswordLength);
    putU16(b, OFF_MIN_ADDRESS_LENGTH, c.minAddressLength);
    putU16(b, OFF_MIN_PHONE_LENGTH, c.minPhoneLength);
    putBool(b, OFF_HANG_UP_ON_PASSWORD_FAIL, c.hangUpOnPasswordFail);
    putBool(b, OFF_MARK_PASSWORDLESS, c.markPasswordless);
    putString(b, OFF_MSG_WRONG_PASSWORD, MSG_CAPACITY, c.msgWrongPassword);
    putString(b, OFF_MSG_ACCESS_DENIED, MSG_CAPACITY, c.msgAccessDenied);
    putString(b, OFF_MSG_TIME_RUNNING_OUT, MSG_CAPACITY, c.msgTimeRunningOut);
    putString(b, OFF_MSG_TIME_UP, MSG_CAPACITY, c.msgTimeUp);
    putString(b, OFF_MSG_INACTIVITY, MSG_CAPACITY, c.msgInactivity);
    putString(b, OFF_MSG_NO_SECURITY, MSG_CAPACITY, c.msgNoSecurity);
    putString(b, OFF_MSG_TOO_SLOW, MSG_CAPACITY, c.msgTooSlow);
    putString(b, OFF_MSG_SYSOP_BUSY, MSG_CAPACITY, c.msgSysopBusy);
    putString(b, OFF_MSG_EVENT_AT_LOGON, MSG_CAPACITY, c.msgEventAtLogon);
    putString(b, OFF_MSG_EVENT_WARNING, MSG_CAPACITY, c.msgEventWarning);
    putString(b, OFF_EXPANSION_SEPARATOR, 1, c.expansionSeparator);
    putI32(b, OFF_MODEM_REINIT_MINUTES, c.modemReinitMinutes);
    putI32(b, OFF_INACTIVITY_MINUTES, c.inactivityMinutes);
    putBool(b, OFF_NAME_EDITOR, c.nameEditor);
    for (int i = 0; i < HOTKEY_COUNT; ++i)
        putString(b, OFF_HOTKEY_COMMANDS + HOTKEY_STRIDE * i, 80, c.hotkeyCommands[i]);
    for (int i = 0; i < EVENT_COUNT; ++i)
        encodeEventRecord(c.events[i],
                          b.subspan(OFF_EVENTS + EVENT_RECORD_SIZE * i, EVENT_RECORD_SIZE));
    putI32(b, OFF_CARRIER_WAIT_EXTRA, c.carrierWaitExtra);
    putU8(b, OFF_EMULATION, c.emulation);
    putBool(b, OFF_PASSWORD_CASE_SENSITIVE, c.passwordCaseSensitive);
    putString(b, OFF_MSG_MORE_PROMPT, MSG_CAPACITY, c.msgMorePrompt);
    putU8(b, OFF_ANSWER_DELAY, c.answerDelay);
    b[OFF_MESSAGE_OPTIONS] = c.messageOptions[0];
    b[OFF_MESSAGE_OPTIONS + 1] = c.messageOptions[1];
    for (int i = 0; i < MESSAGE_MODULE_COUNT; ++i)
        putString(b, OFF_MESSAGE_MODULES + MODULE_NAME_STRIDE * i, 12, c.messageModules[i]);
    return out;
}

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

std::string attributedText(std::string_view text, uint8_t attr) {
    std::string out;
    for (char c : text) {
        out += c;
        out += static_cast<char>(attr);
    }
    return out;
}

std::string plainText(std::string_view attributed) {
    std::string out;
    for (size_t i = 0; i < attributed.size(); i += 2)
        out += attributed[i];
    return out;
}

ConfigRecord defaultConfigRecord(const std::string& systemPath, const std::string& sysopName,
                                 const std::string& boardName) {
    ConfigRecord c;
    c.systemPath = systemPath;
    c.textPath = systemPath + "ANSI\\";
    c.definitionPath = systemPath + "DEF\\";
    c.modulePath = systemPath + "MODULE\\";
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
    c.image = encodeConfigRecord(c);
    return c;
}

} // namespace zk
