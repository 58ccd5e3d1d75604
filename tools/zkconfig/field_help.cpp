/*
 * Supplies the wording the editor puts around record fields, from three constant tables for
 * configuration, users and limits. A caller takes one table as a span, looks a field up in it by
 * name and gets its help line, page and any names for values or bits. The tables have static
 * storage, so the spans and entry pointers handed out stay valid for the whole run. Labels are not
 * stored but derived from the field name, so a new field needs a table row but no label text.
 */
#include "tools/zkconfig/field_help.h"

#include <array>

namespace zk {

namespace {

using P = ConfigPage;

// Position gives the number, counted from 1: ANSI is 1, Avatar 2, detect 3. Reordering the names
// would change what a stored number is shown as. The length agrees with the range 1 to 3 that
// config_fields.cpp sets for emulation.
constexpr std::string_view EMULATIONS[] = {"ANSI", "Avatar", "detect"};
// Counted from 1 as well, so daily is 1 and never is 5; both period fields of the limits share
// this list.
constexpr std::string_view PERIODS[] = {"daily", "weekly", "monthly", "yearly", "never"};
// A user record has no detect value, hence a list of its own rather than EMULATIONS.
constexpr std::string_view TERMINALS[] = {"ANSI", "Avatar"};
// Here position is a bit number counted from 0: on is bit 0 (value 1), forced is bit 1 (value 2),
// and a flag byte of 3 has both set.
constexpr std::string_view EVENT_FLAGS[] = {"on", "forced"};
// Bit 0 is Sunday and bit 6 Saturday, so an event for Monday and Friday holds 2 + 32 = 34.
constexpr std::string_view WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view MESSAGE_OPTIONS[] = {"new line first"};

// Members are filled by position. The empty braces in the rows for flags, days and messageOptions
// stand for values, so that the list after them lands in bits; without them the names would be
// taken for the numbers 1, 2 and so on. Field names must be spelled exactly as in the record's
// layout, because the lookup compares letter case too.
constexpr FieldHelp CONFIG_HELP[] = {
    {"systemPath", "The board's system directory: user file, limits, node status", P::Paths},
    {"textPath", "Directory of the text (ANSI) files the icons show", P::Paths},
    {"definitionPath", "Directory of the definition files (menus, tables)", P::Paths},
    {"modulePath", "Directory of the module files", P::Paths},
    {"modemInit", "Modem initialisation, sent byte for byte; ~ pauses 500 ms; Ctrl+P picks",
     P::Modem},
    {"modemAnswer", "Command that answers a ring (Ctrl+Enter types a carriage return)", P::Modem},
    {"modemHangUp", "Sent after +++ when dropping DTR did not end the call", P::Modem},
    {"firstModule", "The module every session starts in", P::Paths},
    {"boardPhone", "The board's telephone number (^PB)", P::Board},
    {"comPort", "Serial port: 1 = COM1", P::Modem},
    {"portSpeed", "Rate the port is opened at", P::Modem},
    {"sysopName", "The sysop's name (^SY)", P::Board},
    {"boardName", "The board's name (^BB)", P::Board},
    {"modemName", "The modem's name (^MN)", P::Modem},
    {"guestLevel", "Security level of a caller before identification", P::Callers},
    {"newUserLevel", "Security level of a newly registered user", P::Callers},
    {"passwordTries", "Password attempts a caller has", P::Callers},
    {"minimumSpeed", "Slowest connect rate accepted", P::Modem},
    {"badListFile", "List of refused names in the system directory; empty: none", P::Paths},
    {"goodListFile", "List of preferred names in the system directory; empty: none", P::Paths},
    {"badListLevel", "Security level of a name on the refused list", P::Callers},
    {"goodListLevel", "Security level of a name on the preferred list", P::Callers},
    {"minNameLength", "Shortest name accepted", P::Callers},
    {"minAliasLength", "Shortest alias accepted", P::Callers},
    {"minPasswordLength", "Shortest password accepted", P::Callers},
    {"minAddressLength", "Shortest address accepted", P::Callers},
    {"minPhoneLength", "Shortest telephone number accepted", P::Callers},
    {"hangUpOnPasswordFail", "Yes: a caller who failed every password attempt is hung up",
     P::Callers},
    {"markPasswordless", "Yes: users without a password are deleted before identification",
     P::Callers},
    {"msgWrongPassword", "Shown after a wrong password", P::Messages},
    {"msgAccessDenied", "Shown when the password attempts are used up", P::Messages},
    {"msgTimeRunningOut", "Warning at 2 and 1 minutes left", P::Messages},
    {"msgTimeUp", "Shown when the time is used up", P::Messages},
    {"msgInactivity", "Inactivity warning", P::Messages},
    {"msgNoSecurity", "The caller's level is too low for an icon", P::Messages},
    {"msgTooSlow", "The connect rate is below the minimum", P::Messages},
    {"msgSysopBusy", "Shown while a sysop program runs during a call", P::Messages},
    {"msgEventAtLogon", "Shown when an event shortens the caller's time", P::Messages},
    {"msgEventWarning", "Warning at 2 and 1 minutes before an event", P::Messages},
    {"expansionSeparator", "Separator character used when the messages are expanded", P::Messages},
    {"modemReinitMinutes", "Re-send the initialisation after this many idle minutes; 0: never",
     P::Modem},
    {"inactivityMinutes", "Minutes without a key before a caller is disconnected; 0: no limit",
     P::Callers},
    {"nameEditor", "Yes: names are typed with the name editor (capitals, digits, - .)", P::Callers},
    {"hotkeyCommands", "Door command run by Ctrl+F1..F10 during a call", P::Hotkeys},
    {"hour", "Hour the event starts, 0..23", P::Events},
    {"minute", "Minute the event starts, 0..59", P::Events},
    {"flags",
     "Space switches: on = the event runs, forced = callers' time is cut for it",
     P::Events,
     {},
     EVENT_FLAGS},
    {"days", "Space switches the weekdays the event may run on", P::Events, {}, WEEKDAYS},
    {"errorLevel", "Exit code the node ends with for the event", P::Events},
    {"lastDay", "Day of the month the event last ran", P::Events},
    {"lastMonth", "Month the event last ran", P::Events},
    {"lastYear", "Year the event last ran (four digits)", P::Events},
    {"carrierWaitExtra", "Seconds beyond 25 to wait for carrier after answering", P::Modem},
    {"emulation", "Caller terminal: 1 ANSI, 2 Avatar, 3 detect at connect", P::Modem, EMULATIONS},
    {"passwordCaseSensitive", "Yes: passwords are compared as typed; No: in upper case",
     P::Callers},
    {"msgMorePrompt", "Paging prompt of text display", P::Messages},
    {"answerDelay", "Seconds after a ring before answering", P::Modem},
    {"messageOptions",
     "Space switches: new line first = CR LF before every built-in message",
     P::Messages,
     {},
     MESSAGE_OPTIONS},
    {"messageModules", "Module run instead of showing this message; empty: show it",
     P::MessageModules},
};

// The page has no meaning for user fields, and rows that leave it out get the default. The
// terminal row names P::Board only because page comes before values in the initialiser.
constexpr FieldHelp USER_HELP[] = {
    {"name", "The caller's name, the search key (exact letter case)"},
    {"handle", "Alias"},
    {"password", "Enter sets a new password; it is stored hashed and never shown"},
    {"level", "Security level; selects the limits of LIMITS.ZK"},
    {"address", "Address or city"},
    {"phone", "Telephone number"},
    {"pageLength", "Screen lines for paged display"},
    {"timeLeft", "Minutes left in the current period"},
    {"kbLeft", "Kilobytes left in the current period"},
    {"lastCallDay", "Day of the last call"},
    {"lastCallMonth", "Month of the last call"},
    {"lastCallYear", "Year of the last call, two digits"},
    {"birthDay", "Day of birth"},
    {"birthMonth", "Month of birth"},
    {"birthYear", "Year of birth, two digits"},
    {"filesUp", "Files uploaded"},
    {"filesDown", "Files downloaded"},
    {"deleted", "Not 0: deleted, never matches a name; 0 undeletes"},
    {"expiryDay", "Day the level expires; 0: no expiry"},
    {"expiryMonth", "Month the level expires"},
    {"expiryYear", "Year the level expires, two digits"},
    {"kbUp", "Kilobytes uploaded"},
    {"kbDown", "Kilobytes downloaded"},
    {"terminal", "1 ANSI, 2 Avatar", P::Board, TERMINALS},
    {"other", "Free field the modules may use (^OT)"},
};

// As in the user table, P::Board is just a filler that lets PERIODS reach the values member.
constexpr FieldHelp LIMIT_HELP[] = {
    {"level", "The security level these limits are for"},
    {"timeAllowance", "Minutes per period"},
    {"timePeriod", "When the minutes are given afresh: 1 daily .. 4 yearly, 5 never", P::Board,
     PERIODS},
    {"kbAllowance", "Kilobytes per period"},
    {"kbPeriod", "When the kilobytes are given afresh: 1 daily .. 4 yearly, 5 never", P::Board,
     PERIODS},
    {"levelName", "The level's name (^SN); 80 characters are used"},
};

} // namespace

std::span<const FieldHelp> configFieldHelp() {
    return CONFIG_HELP;
}
std::span<const FieldHelp> userFieldHelp() {
    return USER_HELP;
}
std::span<const FieldHelp> limitFieldHelp() {
    return LIMIT_HELP;
}

// A linear search that returns the first match, with letter case significant. The pointer refers
// into the caller's table, so it lives only as long as that table does.
const FieldHelp* findFieldHelp(std::span<const FieldHelp> table, std::string_view name) {
    for (const FieldHelp& h : table)
        if (h.name == name) return &h;
    return nullptr;
}

// Builds the label in one pass over the name, treating each capital as the start of a word:
// "minPasswordLength" becomes "Min password length". The msg prefix is dropped only when a capital
// follows it, so a name such as "msgs" would keep it and become "Msgs". The size test comes first
// and keeps name[3] inside the view.
std::string fieldLabel(std::string_view name) {
    if (name.size() > 3 && name.substr(0, 3) == "msg" && name[3] >= 'A' && name[3] <= 'Z')
        name.remove_prefix(3);
    std::string out;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') {
            // With the prefix gone the name begins with a capital; it is kept as it is, with no
            // space in front.
            if (out.empty()) {
                out += c;
            } else {
                // Each later capital is split off by itself, so an abbreviation in capitals would
                // come apart: "userID" would give "User i d".
                out += ' ';
                out += static_cast<char>(c - 'A' + 'a');
            }
        } else {
            // The conditional covers the whole right-hand side: only a lower-case letter at the
            // very start is raised, and digits or other characters pass unchanged. The ranges are
            // plain ASCII, so the result does not depend on the locale.
            out += out.empty() && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    return out;
}

// The switch has no default label, so compilers that check enumerations can warn when a new page
// lacks a title.
std::string_view pageTitle(ConfigPage page) {
    switch (page) {
    case P::Board: return "Board and sysop";
    case P::Paths: return "Paths and files";
    case P::Modem: return "Modem and line";
    case P::Callers: return "Callers and passwords";
    case P::Messages: return "Built-in messages";
    case P::MessageModules: return "Message modules";
    case P::Hotkeys: return "Hotkey commands";
    case P::Events: return "Timed events";
    }
    // Reached only by a value outside the enumerators, which gets an empty title.
    return "";
}

} // namespace zk
