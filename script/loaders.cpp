/*
 * Copies values from the configuration, the caller's record and the limits into the built-in slots
 * of a VariableStore. The writes go through setSlot, which only stores text, so loading never runs
 * the bindings that would write back into a record. A slot such as "^TL" has more than one writer,
 * and there the last call wins.
 */
#include "script/loaders.h"

#include "common/password.h"

#include "common/strings.h"

#include <fmt/format.h>

namespace zk {

void loadBoardValues(VariableStore& store, const ConfigRecord& config) {
    setSlot(store, BuiltIn::SY, config.sysopName);
    setSlot(store, BuiltIn::BB, config.boardName);
    setSlot(store, BuiltIn::PB, config.boardPhone);
    setSlot(store, BuiltIn::ID, PROGRAM_ID);
}

void loadConfigValues(VariableStore& store, const ConfigRecord& config, int nodeNumber) {
    setSlot(store, BuiltIn::MN, config.modemName);
    loadLineValues(store, config.comPort, config.portSpeed, nodeNumber);
}

void loadLineValues(VariableStore& store, uint16_t comPort, int32_t speed, int nodeNumber) {
    // Port 1 at speed 9600 on node 2 gives "1 9600 2".
    setSlot(store, BuiltIn::MS, fmt::format("{} {} {}", comPort, speed, nodeNumber));
}

std::string emulationName(uint8_t terminal) {
    switch (terminal) {
    case 1: return "ANSI/VT-102";
    case 2: return "AVATAR";
    default: return {};
    }
}

void loadEmulationValue(VariableStore& store, uint8_t terminal) {
    // An unknown number writes "" over the slot, so the name of an earlier terminal does not stay
    // behind.
    setSlot(store, BuiltIn::EM, emulationName(terminal));
}

std::string birthDateText(const UserRecord& user) {
    // The width pads but does not cut: day 7, month 11, year 85 give "07-11-85". storeBirthDate
    // splits text of this same order at "-".
    return fmt::format("{:02}-{:02}-{:02}", user.birthDay, user.birthMonth, user.birthYear);
}

void loadUserValues(VariableStore& store, const UserRecord& user) {
    setSlot(store, BuiltIn::NA, user.name);
    setSlot(store, BuiltIn::HA, user.handle);
    // The password, clear or hashed, never reaches a macro value.
    setSlot(store, BuiltIn::PA, passwordMacroValue(user));
    setSlot(store, BuiltIn::AD, user.address);
    setSlot(store, BuiltIn::PH, user.phone);
    setSlot(store, BuiltIn::BR, birthDateText(user));
    setSlot(store, BuiltIn::OT, user.other);
    setSlot(store, BuiltIn::FU, intToStr(user.filesUp));
    setSlot(store, BuiltIn::FD, intToStr(user.filesDown));
    setSlot(store, BuiltIn::KU, intToStr(user.kbUp));
    setSlot(store, BuiltIn::KD, intToStr(user.kbDown));
    loadEmulationValue(store, user.terminal);
}

void loadLimitValues(VariableStore& store, const LimitRecord& limits, const UserRecord& user) {
    setSlot(store, BuiltIn::SE, intToStr(limits.level));
    setSlot(store, BuiltIn::TI, intToStr(limits.timeAllowance));
    setSlot(store, BuiltIn::KB, intToStr(limits.kbAllowance));
    // What is left comes from the caller's record, what is allowed from the limits, so both must
    // be current before this call.
    setSlot(store, BuiltIn::TL, intToStr(user.timeLeft));
    setSlot(store, BuiltIn::KL, intToStr(user.kbLeft));
    setSlot(store, BuiltIn::SN, cutTo(limits.levelName, LEVEL_NAME_USED));
}

void loadTimeLeft(VariableStore& store, int32_t minutesLeft) {
    setSlot(store, BuiltIn::TL, intToStr(minutesLeft));
}

void clearUserValues(VariableStore& store) {
    for (BuiltIn code :
         {BuiltIn::NA, BuiltIn::HA, BuiltIn::PA, BuiltIn::AD, BuiltIn::PH, BuiltIn::BR, BuiltIn::OT,
          BuiltIn::FU, BuiltIn::FD, BuiltIn::KU, BuiltIn::KD})
        setSlot(store, code, "");
    setSlot(store, BuiltIn::NU, "?");
}

} // namespace zk
