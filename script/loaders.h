#pragma once

#include "common/config_record.h"
#include "common/limit_record.h"
#include "common/user_record.h"
#include "script/variable_store.h"

#include <cstdint>
#include <string>

namespace zk {

// The program's identification, "^ID".
inline constexpr const char* PROGRAM_ID = "Zelkor Version 2.05";

// The loaders fill the built-in slots from the records they come from, at
// the moments the node names: each is called by the subsystem that owns the
// moment (start-up, configuration load, session start, log-in, limits load,
// the session clock).

// "^SY", "^BB", "^PB", "^ID": at start-up and before each wait for a call.
void loadBoardValues(VariableStore& store, const ConfigRecord& config);
// "^MN" and "^MS" when the configuration is loaded.
void loadConfigValues(VariableStore& store, const ConfigRecord& config, int nodeNumber);
// "^MS": port, speed (at a call the rate the link reports) and node number.
void loadLineValues(VariableStore& store, uint16_t comPort, int32_t speed, int nodeNumber);
// "^EM" from a terminal number (1 ANSI, 2 Avatar); other numbers give "".
void loadEmulationValue(VariableStore& store, uint8_t terminal);
std::string emulationName(uint8_t terminal);
// The values taken from the caller's record at log-in: "^NA", "^HA",
// "^PA", "^AD", "^PH", "^BR", "^OT", "^FU", "^FD", "^KU", "^KD", "^EM".
// ("^NU" is set by identification itself.)
void loadUserValues(VariableStore& store, const UserRecord& user);
// "^SE", "^TI", "^KB", "^TL", "^KL", "^SN" whenever limits are loaded.
void loadLimitValues(VariableStore& store, const LimitRecord& limits, const UserRecord& user);
// "^TL" when the session clock recounts the remaining minutes.
void loadTimeLeft(VariableStore& store, int32_t minutesLeft);
// The birth date as "^BR" shows it: DD-MM-YY, each part at least two digits.
std::string birthDateText(const UserRecord& user);
// Empties every slot bound to the caller's record and sets "^NU" to "?",
// so nothing of one caller is left for the next.
void clearUserValues(VariableStore& store);

} // namespace zk
