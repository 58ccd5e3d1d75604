#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/record_table.h"

namespace zk {

constexpr size_t CONFIG_RECORD_SIZE = 4277;
constexpr size_t EVENT_RECORD_SIZE = 14;
constexpr int EVENT_COUNT = 20;
constexpr int HOTKEY_COUNT = 10;
constexpr int MESSAGE_MODULE_COUNT = 11;

// One timed event.
struct EventRecord {
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint8_t flags = 0; // bit 0 enabled, bit 1 forced
    uint8_t days = 0;  // bit n: may run on weekday n, 0 = Sunday
    uint16_t errorLevel = 0;
    uint16_t lastDay = 0;
    uint16_t lastMonth = 0;
    uint16_t lastYear = 0;

    bool enabled() const { return (flags & 1) != 0; }
    bool forced() const { return (flags & 2) != 0; }
};

// Order of messageModules: one entry per built-in message.
enum BuiltInMessage : int {
    MSG_WRONG_PASSWORD = 0,
    MSG_ACCESS_DENIED,
    MSG_TIME_RUNNING_OUT,
    MSG_TIME_UP,
    MSG_INACTIVITY,
    MSG_NO_SECURITY,
    MSG_TOO_SLOW,
    MSG_SYSOP_BUSY,
    MSG_EVENT_AT_LOGON,
    MSG_EVENT_WARNING,
    MSG_MORE_PROMPT,
};

// The record of "ZELKOR.CFG". Attributed messages hold character/attribute
// pairs. `image` keeps the bytes the record was read from, so that writing it
// back changes only what was changed (unread ranges and bytes past a
// string's length stay as they were).
struct ConfigRecord {
    std::string systemPath;
    std::string textPath;
    std::string definitionPath;
    std::string modulePath;
    std::string modemInit;
    std::string modemAnswer;
    std::string modemHangUp;
    std::string firstModule;
    std::string boardPhone;
    uint16_t comPort = 0;
    int32_t portSpeed = 0;
    std::string sysopName;
    std::string boardName;
    std::string modemName;
    int32_t guestLevel = 0;
    int32_t newUserLevel = 0;
    uint16_t passwordTries = 0;
    int32_t minimumSpeed = 0;
    std::string badListFile;
    std::string goodListFile;
    int32_t badListLevel = 0;
    int32_t goodListLevel = 0;
    uint16_t minNameLength = 0;
    uint16_t minAliasLength = 0;
    uint16_t minPasswordLength = 0;
    uint16_t minAddressLength = 0;
    uint16_t minPhoneLength = 0;
    bool hangUpOnPasswordFail = false;
    bool markPasswordless = false;
    std::string msgWrongPassword;
    std::string msgAccessDenied;
    std::string msgTimeRunningOut;
    std::string msgTimeUp;
    std::string msgInactivity;
    std::string msgNoSecurity;
    std::string msgTooSlow;
    std::string msgSysopBusy;
    std::string msgEventAtLogon;
    std::string msgEventWarning;
    std::string expansionSeparator; // string[1]; the node uses its one character
    int32_t modemReinitMinutes = 0;
    int32_t inactivityMinutes = 0;
    bool nameEditor = false;
    std::array<std::string, HOTKEY_COUNT> hotkeyCommands;
    std::array<EventRecord, EVENT_COUNT> events{};
    int32_t carrierWaitExtra = 0;
    uint8_t emulation = 0; // 1 ANSI, 2 Avatar, 3 detect
    bool passwordCaseSensitive = false;
    std::string msgMorePrompt;
    uint8_t answerDelay = 0;
    std::array<uint8_t, 2> messageOptions{};
    std::array<std::string, MESSAGE_MODULE_COUNT> messageModules;

    std::array<uint8_t, CONFIG_RECORD_SIZE> image{};

    // The built-in message by its messageModules index.
    const std::string& builtInMessage(int which) const;
    // The separator character used when built-in messages are expanded
    // (the byte at offset 2177, whatever the stored length says).
    char separatorChar() const;
};

// The field tables the codecs and the configuration editor walk.
const record::Layout<ConfigRecord>& configLayout();
const record::Layout<EventRecord>& eventLayout();

ConfigRecord decodeConfigRecord(std::span<const uint8_t, CONFIG_RECORD_SIZE> bytes);
std::array<uint8_t, CONFIG_RECORD_SIZE> encodeConfigRecord(const ConfigRecord& rec);

// The names of the text fields whose stored length is more than they hold;
// such a record is refused at start rather than read past its fields.
std::vector<std::string> overlongConfigTexts(std::span<const uint8_t, CONFIG_RECORD_SIZE> bytes);

EventRecord decodeEventRecord(std::span<const uint8_t> bytes);
void encodeEventRecord(const EventRecord& ev, std::span<uint8_t> bytes);

// The record the installer writes for a new board.
ConfigRecord defaultConfigRecord(const std::string& systemPath, const std::string& sysopName,
                                 const std::string& boardName);

// An attributed text of plain characters in one attribute.
std::string attributedText(std::string_view text, uint8_t attr);
// The characters of an attributed text without their attributes.
std::string plainText(std::string_view attributed);

} // namespace zk
