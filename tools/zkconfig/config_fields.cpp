#include "tools/zkconfig/config_fields.h"

#include <fmt/format.h>

#include <functional>
#include <map>

#include "common/attributed_text.h"

namespace zk {

namespace {

struct Field {
    std::string name;
    std::function<std::string(const ConfigRecord&)> get;
    std::function<std::string(ConfigRecord&, std::string_view)> set;
};

std::optional<int64_t> parseNumber(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool neg = s[0] == '-';
    if (neg) s.remove_prefix(1);
    if (s.empty() || s.size() > 12) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return neg ? -v : v;
}

template <typename T>
Field number(std::string name, T ConfigRecord::*member, int64_t lo, int64_t hi) {
    return {name, [member](const ConfigRecord& r) { return std::to_string(r.*member); },
            [member, lo, hi, name](ConfigRecord& r, std::string_view v) -> std::string {
                auto n = parseNumber(v);
                if (!n || *n < lo || *n > hi)
                    return fmt::format("{} must be a number from {} to {}", name, lo, hi);
                r.*member = static_cast<T>(*n);
                return {};
            }};
}

Field flag(std::string name, bool ConfigRecord::*member) {
    return {name, [member](const ConfigRecord& r) { return std::string(r.*member ? "1" : "0"); },
            [member, name](ConfigRecord& r, std::string_view v) -> std::string {
                if (v != "0" && v != "1") return name + " must be 0 or 1";
                r.*member = v == "1";
                return {};
            }};
}

// Paths and names are shown as they are (DOS paths are full of "\");
// modem strings and other texts use escapes.
Field text(std::string name, std::string ConfigRecord::*member, size_t capacity,
           bool escaped = true) {
    return {name,
            [member, escaped](const ConfigRecord& r) {
                return escaped ? escapeText(r.*member) : r.*member;
            },
            [member, capacity, name, escaped](ConfigRecord& r, std::string_view v) -> std::string {
                TextDecoded t;
                if (escaped)
                    t = decodeText(v, false);
                else
                    t.bytes = std::string(v);
                if (!t.ok()) return name + ": " + t.error;
                if (t.bytes.size() > capacity)
                    return fmt::format("{} holds at most {} characters", name, capacity);
                r.*member = t.bytes;
                return {};
            }};
}

Field plain(std::string name, std::string ConfigRecord::*member, size_t capacity) {
    return text(std::move(name), member, capacity, false);
}

Field message(std::string name, std::string ConfigRecord::*member) {
    return {name, [member](const ConfigRecord& r) { return attributedToMarkup(r.*member); },
            [member, name](ConfigRecord& r, std::string_view v) -> std::string {
                TextDecoded t = decodeText(v, true);
                if (!t.ok()) return name + ": " + t.error;
                if (t.bytes.size() > 160) return name + " holds at most 80 characters";
                r.*member = t.bytes;
                return {};
            }};
}

const std::vector<Field>& fields() {
    static const std::vector<Field> table = [] {
        std::vector<Field> f;
        using R = ConfigRecord;
        f.push_back(plain("systemPath", &R::systemPath, 40));
        f.push_back(plain("textPath", &R::textPath, 40));
        f.push_back(plain("definitionPath", &R::definitionPath, 40));
        f.push_back(plain("modulePath", &R::modulePath, 40));
        f.push_back(text("modemInit", &R::modemInit, 80));
        f.push_back(text("modemAnswer", &R::modemAnswer, 20));
        f.push_back(text("modemHangUp", &R::modemHangUp, 20));
        f.push_back(plain("firstModule", &R::firstModule, 12));
        f.push_back(text("boardPhone", &R::boardPhone, 20));
        f.push_back(number("comPort", &R::comPort, 1, 8));
        f.push_back(number("portSpeed", &R::portSpeed, 0, INT32_MAX));
        f.push_back(text("sysopName", &R::sysopName, 40));
        f.push_back(text("boardName", &R::boardName, 40));
        f.push_back(text("modemName", &R::modemName, 40));
        f.push_back(number("guestLevel", &R::guestLevel, INT32_MIN, INT32_MAX));
        f.push_back(number("newUserLevel", &R::newUserLevel, INT32_MIN, INT32_MAX));
        f.push_back(number("passwordTries", &R::passwordTries, 0, 65535));
        f.push_back(number("minimumSpeed", &R::minimumSpeed, 0, INT32_MAX));
        f.push_back(plain("badListFile", &R::badListFile, 40));
        f.push_back(plain("goodListFile", &R::goodListFile, 40));
        f.push_back(number("badListLevel", &R::badListLevel, INT32_MIN, INT32_MAX));
        f.push_back(number("goodListLevel", &R::goodListLevel, INT32_MIN, INT32_MAX));
        f.push_back(number("minNameLength", &R::minNameLength, 0, 65535));
        f.push_back(number("minAliasLength", &R::minAliasLength, 0, 65535));
        f.push_back(number("minPasswordLength", &R::minPasswordLength, 0, 65535));
        f.push_back(number("minAddressLength", &R::minAddressLength, 0, 65535));
        f.push_back(number("minPhoneLength", &R::minPhoneLength, 0, 65535));
        f.push_back(flag("hangUpOnPasswordFail", &R::hangUpOnPasswordFail));
        f.push_back(flag("markPasswordless", &R::markPasswordless));
        f.push_back(message("msgWrongPassword", &R::msgWrongPassword));
        f.push_back(message("msgAccessDenied", &R::msgAccessDenied));
        f.push_back(message("msgTimeRunningOut", &R::msgTimeRunningOut));
        f.push_back(message("msgTimeUp", &R::msgTimeUp));
        f.push_back(message("msgInactivity", &R::msgInactivity));
        f.push_back(message("msgNoSecurity", &R::msgNoSecurity));
        f.push_back(message("msgTooSlow", &R::msgTooSlow));
        f.push_back(message("msgSysopBusy", &R::msgSysopBusy));
        f.push_back(message("msgEventAtLogon", &R::msgEventAtLogon));
        f.push_back(message("msgEventWarning", &R::msgEventWarning));
        f.push_back(text("expansionSeparator", &R::expansionSeparator, 1));
        f.push_back(number("modemReinitMinutes", &R::modemReinitMinutes, 0, INT32_MAX));
        f.push_back(number("inactivityMinutes", &R::inactivityMinutes, 0, 35791394));
        f.push_back(flag("nameEditor", &R::nameEditor));
        for (int i = 0; i < HOTKEY_COUNT; ++i) {
            std::string name = fmt::format("hotkeyCommands.{}", i + 1);
            f.push_back({name, [i](const R& r) { return escapeText(r.hotkeyCommands[i]); },
                         [i, name](R& r, std::string_view v) -> std::string {
                             TextDecoded t = decodeText(v, false);
                             if (!t.ok()) return name + ": " + t.error;
                             if (t.bytes.size() > 80) return name + " holds at most 80 characters";
                             r.hotkeyCommands[i] = t.bytes;
                             return {};
                         }});
        }
        struct EventField {
            const char* name;
            uint16_t EventRecord::*word;
            uint8_t EventRecord::*byte;
            int64_t hi;
        };
        const EventField eventFields[] = {
            {"hour", &EventRecord::hour, nullptr, 23},
            {"minute", &EventRecord::minute, nullptr, 59},
            {"flags", nullptr, &EventRecord::flags, 255},
            {"days", nullptr, &EventRecord::days, 255},
            {"errorLevel", &EventRecord::errorLevel, nullptr, 65535},
            {"lastDay", &EventRecord::lastDay, nullptr, 65535},
            {"lastMonth", &EventRecord::lastMonth, nullptr, 65535},
            {"lastYear", &EventRecord::lastYear, nullptr, 65535},
        };
        for (int k = 0; k < EVENT_COUNT; ++k) {
            for (const EventField& ef : eventFields) {
                std::string name = fmt::format("events.{}.{}", k + 1, ef.name);
                f.push_back({name,
                             [k, ef](const R& r) {
                                 const EventRecord& e = r.events[k];
                                 return std::to_string(ef.word ? e.*(ef.word) : e.*(ef.byte));
                             },
                             [k, ef, name](R& r, std::string_view v) -> std::string {
                                 auto n = parseNumber(v);
                                 if (!n || *n < 0 || *n > ef.hi)
                                     return fmt::format("{} must be a number from 0 to {}", name,
                                                        ef.hi);
                                 EventRecord& e = r.events[k];
                                 if (ef.word)
                                     e.*(ef.word) = static_cast<uint16_t>(*n);
                                 else
                                     e.*(ef.byte) = static_cast<uint8_t>(*n);
                                 return {};
                             }});
            }
        }
        f.push_back(number("carrierWaitExtra", &R::carrierWaitExtra, 0, INT32_MAX));
        f.push_back(number("emulation", &R::emulation, 1, 3));
        f.push_back(flag("passwordCaseSensitive", &R::passwordCaseSensitive));
        f.push_back(message("msgMorePrompt", &R::msgMorePrompt));
        f.push_back(number("answerDelay", &R::answerDelay, 0, 255));
        f.push_back(
            {"messageOptions",
             [](const R& r) {
                 return std::to_string(r.messageOptions[0] | r.messageOptions[1] << 8);
             },
             [](R& r, std::string_view v) -> std::string {
                 auto n = parseNumber(v);
                 if (!n || *n < 0 || *n > 65535) return "messageOptions must be 0 to 65535";
                 r.messageOptions = {static_cast<uint8_t>(*n), static_cast<uint8_t>(*n >> 8)};
                 return {};
             }});
        static const char* const messageNames[MESSAGE_MODULE_COUNT] = {
            "msgWrongPassword", "msgAccessDenied", "msgTimeRunningOut", "msgTimeUp",
            "msgInactivity",    "msgNoSecurity",   "msgTooSlow",        "msgSysopBusy",
            "msgEventAtLogon",  "msgEventWarning", "msgMorePrompt"};
        for (int i = 0; i < MESSAGE_MODULE_COUNT; ++i) {
            std::string name = std::string("messageModules.") + messageNames[i];
            f.push_back({name, [i](const R& r) { return r.messageModules[i]; },
                         [i, name](R& r, std::string_view v) -> std::string {
                             if (v.size() > 12) return name + " holds at most 12 characters";
                             r.messageModules[i] = std::string(v);
                             return {};
                         }});
        }
        return f;
    }();
    return table;
}

const Field* find(std::string_view name) {
    for (const Field& f : fields())
        if (f.name == name) return &f;
    return nullptr;
}

} // namespace

std::vector<std::string> configFieldNames() {
    std::vector<std::string> names;
    for (const Field& f : fields())
        names.push_back(f.name);
    return names;
}

std::optional<std::string> getConfigField(const ConfigRecord& rec, std::string_view name) {
    const Field* f = find(name);
    if (!f) return std::nullopt;
    return f->get(rec);
}

std::string setConfigField(ConfigRecord& rec, std::string_view name, std::string_view value) {
    const Field* f = find(name);
    if (!f) return fmt::format("no field \"{}\" (zkconfig fields lists them)", name);
    return f->set(rec, value);
}

// Texts and messages are written as in module sources.
std::string escapeText(std::string_view bytes) {
    return encodeText(bytes, false, false);
}

std::optional<std::string> unescapeText(std::string_view text) {
    TextDecoded t = decodeText(text, false);
    if (!t.ok()) return std::nullopt;
    return t.bytes;
}

std::string attributedToMarkup(std::string_view attributed) {
    return encodeText(attributed, true, false);
}

std::optional<std::string> markupToAttributed(std::string_view markup) {
    TextDecoded t = decodeText(markup, true);
    if (!t.ok()) return std::nullopt;
    return t.bytes;
}

} // namespace zk
