/*
 * Reads and assigns script variables by their code: three characters of name and an optional
 * fourth that selects a field. Both entry points parse the code, try the built-ins first and then
 * the session's user variables. A read takes its text from a slot, a user variable or, for the
 * computed codes, the clock and the host. An assignment rewrites the stored text, and for a bound
 * built-in it then carries that text into the caller's record or the limits in force.
 */
#include "script/variables.h"

#include "common/password.h"

#include "common/strings.h"
#include "script/number.h"

#include <fmt/format.h>

namespace zk {

namespace {

constexpr size_t USER_TEXT_LIMIT = 40;

struct ParsedCode {
    std::string name; // the first three characters, upper-cased
    int field = 0;
};

ParsedCode parseCode(std::string_view code) {
    // "^na2" gives the name "^NA" and field 2; without a fourth character the field is 0. The
    // selector is upper-cased too, so "a" and "A" mean the same field.
    std::string upper = upperCase(code.substr(0, 4));
    ParsedCode p;
    p.name = upper.substr(0, 3);
    p.field = upper.size() == 4 ? fieldNumber(upper[3]) : 0;
    return p;
}

// A user variable is named by the two characters after "^".
std::string userName(const std::string& name) {
    // Text that is too short or lacks "^" gives an empty name, which both entry points treat as no
    // variable.
    return name.size() == 3 && name[0] == '^' ? name.substr(1) : std::string();
}

std::string twoDigits(int v) {
    return fmt::format("{:02}", v);
}

std::string statusText(ScriptContext& ctx) {
    DateTime now = ctx.clock.now();
    return fmt::format("{} {}:{}:{} {}-{}-{}", ctx.host.inputWaiting() ? "True" : "False",
                       twoDigits(now.hour), twoDigits(now.minute), twoDigits(now.second),
                       twoDigits(now.day), twoDigits(now.month), twoDigits(now.year % 100));
}

std::string cursorText(ScriptContext& ctx, int field) {
    CursorPosition pos = ctx.host.localCursor();
    switch (field) {
    // Column 12 and row 5 read as "12 5" for field 0, "12" for field 1 and "5" for field 2. The
    // separator plays no part.
    case 0: return fmt::format("{} {}", pos.column, pos.row);
    case 1: return std::to_string(pos.column);
    case 2: return std::to_string(pos.row);
    default: return {};
    }
}

std::string readBuiltIn(ScriptContext& ctx, BuiltIn code, int field, char separator) {
    switch (code) {
    case BuiltIn::ST: return cutTo(selectField(statusText(ctx), field, separator), MAX_VALUE);
    case BuiltIn::PO: return cursorText(ctx, field);
    case BuiltIn::DP: return cutTo(ctx.host.programDirectory(), MAX_TEXT);
    default: break;
    }
    return cutTo(selectField(slotText(ctx.store, code), field, separator), MAX_VALUE);
}

// The cases must cover each code marked USER_NUMBER in BUILT_INS, because applyBinding
// dereferences the result without a test. The same holds for userTextField and limitNumberField
// with their bindings.
int32_t* userNumberField(UserRecord& user, BuiltIn code) {
    switch (code) {
    case BuiltIn::SE: return &user.level;
    case BuiltIn::TL: return &user.timeLeft;
    case BuiltIn::KL: return &user.kbLeft;
    case BuiltIn::FU: return &user.filesUp;
    case BuiltIn::FD: return &user.filesDown;
    case BuiltIn::KU: return &user.kbUp;
    case BuiltIn::KD: return &user.kbDown;
    default: return nullptr;
    }
}

std::string* userTextField(UserRecord& user, BuiltIn code) {
    switch (code) {
    case BuiltIn::NA: return &user.name;
    case BuiltIn::HA: return &user.handle;
    case BuiltIn::PA: return &user.password;
    case BuiltIn::AD: return &user.address;
    case BuiltIn::PH: return &user.phone;
    case BuiltIn::OT: return &user.other;
    default: return nullptr;
    }
}

int32_t* limitNumberField(LimitRecord& limits, BuiltIn code) {
    switch (code) {
    case BuiltIn::TI: return &limits.timeAllowance;
    case BuiltIn::KB: return &limits.kbAllowance;
    default: return nullptr;
    }
}

// The three parts of DD-MM-YY, each stored when it is a number that fits.
void storeBirthDate(UserRecord& user, const std::string& text) {
    uint16_t* parts[3] = {&user.birthDay, &user.birthMonth, &user.birthYear};
    for (int k = 0; k < 3; ++k) {
        auto v = readInt32(selectField(text, k + 1, '-'));
        // The parts are independent: "31-xx-85" sets day and year and leaves the month as it was.
        if (v && *v >= 0 && *v <= 0xFFFF) *parts[k] = static_cast<uint16_t>(*v);
    }
}

void applyBinding(ScriptContext& ctx, BuiltIn code, const std::string& slot) {
    switch (builtInInfo(code).binding) {
    case Binding::USER_TEXT:
        *userTextField(ctx.currentUser, code) = cutTo(slot, USER_TEXT_LIMIT);
        break;
    case Binding::USER_NUMBER:
        // Text that readInt32 refuses leaves the record's number unchanged, though the slot
        // already holds the new text.
        if (auto v = readInt32(slot)) *userNumberField(ctx.currentUser, code) = *v;
        break;
    case Binding::LIMIT_NUMBER:
        if (auto v = readInt32(slot)) *limitNumberField(ctx.currentLimits, code) = *v;
        break;
    case Binding::BIRTH_DATE: storeBirthDate(ctx.currentUser, slot); break;
    case Binding::SLOT_ONLY:
    case Binding::READ_ONLY:
    case Binding::COMPUTED: break;
    }
}

} // namespace

int fieldNumber(char selector) {
    // '1' (49) gives 1 and 'A' (65) gives 17. Characters below '0' wrap around: a blank (32) gives
    // 240.
    return (static_cast<uint8_t>(selector) - 48 + 256) % 256;
}

std::string readVariable(ScriptContext& ctx, std::string_view code, char separator) {
    ParsedCode p = parseCode(code);
    if (auto builtIn = findBuiltIn(p.name)) return readBuiltIn(ctx, *builtIn, p.field, separator);
    std::string name = userName(p.name);
    if (name.empty()) return {};
    UserVariable* var = findUserVariable(ctx.store, name);
    if (!var) return {};
    return cutTo(selectField(var->value, p.field, separator), MAX_VALUE);
}

void assignVariable(ScriptContext& ctx, std::string_view code, char separator,
                    std::string_view value) {
    ParsedCode p = parseCode(code);
    if (auto builtIn = findBuiltIn(p.name)) {
        Binding b = builtInInfo(*builtIn).binding;
        if (b == Binding::READ_ONLY || b == Binding::COMPUTED) return;
        // Returns before applyBinding, whose USER_TEXT branch would copy the slot text straight
        // into the password field. The new value is built from "" rather than from the slot, so
        // the mask never becomes part of a password.
        if (*builtIn == BuiltIn::PA) {
            // A new password is stored hashed at once; the value shows the mask.
            setUserPassword(ctx.currentUser,
                            cutTo(replaceField("", p.field, separator, value), USER_TEXT_LIMIT),
                            ctx.config.passwordCaseSensitive);
            setSlot(ctx.store, BuiltIn::PA, passwordMacroValue(ctx.currentUser));
            return;
        }
        std::string& slot = ctx.store.slots[static_cast<size_t>(*builtIn)];
        slot = replaceField(slot, p.field, separator, value);
        // Must follow the slot update: the binding works on the whole slot text, not just on the
        // value assigned to one field.
        applyBinding(ctx, *builtIn, slot);
        return;
    }
    std::string name = userName(p.name);
    if (name.empty()) return;
    if (UserVariable* var = findUserVariable(ctx.store, name)) {
        var->value = replaceField(var->value, p.field, separator, value);
        return;
    }
    // When all 100 entries are in use a new name is dropped silently; existing variables can still
    // be assigned, because the lookup comes first.
    if (ctx.store.userVariableCount >= MAX_USER_VARIABLES) return;
    UserVariable& fresh = ctx.store.userVariables[ctx.store.userVariableCount++];
    fresh.name = name;
    fresh.value = replaceField("", p.field, separator, value);
}

} // namespace zk
