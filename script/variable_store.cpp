/*
 * Keeps the table of built-in names with their bindings and gives access to the slots and user
 * variables. The numeric value of a BuiltIn indexes both BUILT_INS and the slots. User variables
 * fill their array from the front, and userVariableCount marks the used part.
 */
#include "script/variable_store.h"

#include "common/strings.h"

namespace zk {

namespace {

using enum Binding;

// Row order must follow the BuiltIn enum; a swapped row would give a code another's name and
// binding.
constexpr std::array<BuiltInInfo, BUILT_IN_COUNT> BUILT_INS = {{
    {"^NA", USER_TEXT},    {"^HA", USER_TEXT},   {"^PA", USER_TEXT},    {"^AD", USER_TEXT},
    {"^PH", USER_TEXT},    {"^SE", USER_NUMBER}, {"^BR", BIRTH_DATE},   {"^OT", USER_TEXT},
    {"^BB", SLOT_ONLY},    {"^SY", SLOT_ONLY},   {"^SN", SLOT_ONLY},    {"^NU", SLOT_ONLY},
    {"^TI", LIMIT_NUMBER}, {"^TL", USER_NUMBER}, {"^KB", LIMIT_NUMBER}, {"^KL", USER_NUMBER},
    {"^MS", SLOT_ONLY},    {"^MN", SLOT_ONLY},   {"^ID", READ_ONLY},    {"^EM", SLOT_ONLY},
    {"^PB", SLOT_ONLY},    {"^FU", USER_NUMBER}, {"^FD", USER_NUMBER},  {"^KU", USER_NUMBER},
    {"^KD", USER_NUMBER},  {"^ST", COMPUTED},    {"^PO", COMPUTED},     {"^DP", COMPUTED},
}};

// Has to outlive the call, as slotText returns a reference.
const std::string EMPTY;

} // namespace

const BuiltInInfo& builtInInfo(BuiltIn code) {
    return BUILT_INS[static_cast<size_t>(code)];
}

std::optional<BuiltIn> findBuiltIn(std::string_view name) {
    for (size_t i = 0; i < BUILT_INS.size(); ++i)
        if (name == BUILT_INS[i].name) return static_cast<BuiltIn>(i);
    return std::nullopt;
}

const std::string& slotText(const VariableStore& store, BuiltIn code) {
    if (builtInInfo(code).binding == COMPUTED) return EMPTY;
    return store.slots[static_cast<size_t>(code)];
}

void setSlot(VariableStore& store, BuiltIn code, std::string_view text) {
    // Computed codes are ignored, but "^ID" is accepted although scripts cannot assign it, since
    // its loader fills it here.
    if (builtInInfo(code).binding == COMPUTED) return;
    store.slots[static_cast<size_t>(code)] = cutTo(text, MAX_VALUE);
}

void resetUserVariables(VariableStore& store) {
    // Entries are overwritten, not just uncounted, so their text does not stay in the array.
    for (int i = 0; i < store.userVariableCount; ++i)
        store.userVariables[i] = UserVariable{};
    store.userVariableCount = 0;
}

UserVariable* findUserVariable(VariableStore& store, std::string_view name) {
    for (int i = 0; i < store.userVariableCount; ++i)
        if (store.userVariables[i].name == name) return &store.userVariables[i];
    return nullptr;
}

} // namespace zk
