#pragma once

#include "script/fields.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// The built-in macro names, in table order.
enum class BuiltIn : int {
    NA, // caller's name
    HA, // alias
    PA, // password
    AD, // address
    PH, // telephone number
    SE, // security level
    BR, // birth date DD-MM-YY
    OT, // the record's free text
    BB, // board name
    SY, // sysop's name
    SN, // name of the security level
    NU, // "Y" new user, "N" known user, "?" nobody identified
    TI, // minutes allowed per period
    TL, // minutes left
    KB, // kilobytes allowed per period
    KL, // kilobytes left
    MS, // line settings: port, speed, node
    MN, // modem name
    ID, // program identification
    EM, // terminal emulation name
    PB, // board's telephone number
    FU, // files uploaded
    FD, // files downloaded
    KU, // kilobytes uploaded
    KD, // kilobytes downloaded
    ST, // status: input waiting, time, date (computed)
    PO, // local cursor position (computed)
    DP, // program directory (computed)
};
constexpr int BUILT_IN_COUNT = 28;
constexpr int MAX_USER_VARIABLES = 100;

// What an assignment does besides storing the slot text.
enum class Binding {
    USER_TEXT,    // copies the text, cut to 40, into a field of the caller's record
    USER_NUMBER,  // stores the text as an int32 into a field of the caller's record
    LIMIT_NUMBER, // the same into a field of the limits in force (memory only)
    BIRTH_DATE,   // splits DD-MM-YY into the record's birth date
    SLOT_ONLY,    // nothing else
    READ_ONLY,    // the code cannot be assigned; it has a slot
    COMPUTED,     // the value is computed when read; no slot, no assignment
};

struct BuiltInInfo {
    const char* name; // "^" and the two name characters
    Binding binding;
};

const BuiltInInfo& builtInInfo(BuiltIn code);
// The built-in whose "^" + name is the text given (three characters, upper
// case), if any.
std::optional<BuiltIn> findBuiltIn(std::string_view name);

struct UserVariable {
    std::string name; // two characters, upper-cased
    std::string value;
};

// The variable store of a node: the built-in slots and the session's user
// variables in order of creation.
struct VariableStore {
    std::array<std::string, BUILT_IN_COUNT> slots;
    std::array<UserVariable, MAX_USER_VARIABLES> userVariables;
    int userVariableCount = 0;
};

// The stored text of a built-in code (empty for the computed ones).
const std::string& slotText(const VariableStore& store, BuiltIn code);
// Sets a slot as its loader does, cut to 80 characters.
void setSlot(VariableStore& store, BuiltIn code, std::string_view text);

// Discards every user variable ("EC" included): at start-up and before
// each wait for a call.
void resetUserVariables(VariableStore& store);
// The user variable whose name is given, or null.
UserVariable* findUserVariable(VariableStore& store, std::string_view name);

} // namespace zk
