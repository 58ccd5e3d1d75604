/*
 * Converts security levels between TOML text, LimitRecord values and the packed bytes of the
 * limits file. Parsing checks the root first and then each level table, stopping at the first
 * error. The helpers return an error text, empty on success, and parseLevel also moves `at` to the
 * place concerned so that its caller can put it in front. Records are the middle form: text and
 * bytes are each made from them and read back into them.
 */
#include "tools/zkconfig/limits_description.h"

#include <limits>
#include <set>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "common/cp437.h"
#include "tools/shared/toml_text.h"

namespace zk {

namespace {

// The order is the stored value: daily is 1, never is 5. parsePeriod and periodText both count on
// it.
constexpr std::string_view PERIOD_NAMES[] = {"daily", "weekly", "monthly", "yearly", "never"};

// value_exact does not convert between types, so the text "3" is looked up as a name and refused,
// while the number 3 is taken.
std::string parsePeriod(const toml::node& v, uint8_t& out) {
    if (auto s = v.value_exact<std::string>()) {
        for (size_t i = 0; i < std::size(PERIOD_NAMES); ++i)
            if (*s == PERIOD_NAMES[i]) {
                out = static_cast<uint8_t>(i + 1);
                return {};
            }
        return fmt::format("\"{}\" is not a period (daily, weekly, monthly, yearly, never)", *s);
    }
    if (auto n = v.value_exact<int64_t>()) {
        // Numbers without a name are accepted too, so that a file with such a period can be
        // described and read back.
        if (*n < 0 || *n > 255) return "a period number is 0..255";
        out = static_cast<uint8_t>(*n);
        return {};
    }
    return "a period is a name or a number";
}

// The type must be an integer: 10.0 is refused. The range is checked before the cast, which would
// otherwise change the value.
std::string parseInt32(const toml::node& v, int32_t& out) {
    auto n = v.value_exact<int64_t>();
    if (!n) return "must be a whole number";
    if (*n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max())
        return "does not fit in 32 bits";
    out = static_cast<int32_t>(*n);
    return {};
}

// One [[level]] table; the error text without its place.
std::string parseLevel(const toml::table& t, LimitRecord& rec, std::string& at,
                       std::string_view source) {
    // Kept apart from rec.level because no level number, 0 included, can stand for a missing one.
    bool haveLevel = false;
    // Defaults go in before the loop, so keys that are present overwrite them.
    rec.timePeriod = PERIOD_NEVER;
    rec.kbPeriod = PERIOD_NEVER;
    for (const auto& [k, v] : t) {
        std::string key(k.str());
        // Set before the value is checked, so an error points at this entry and not at the start
        // of the table.
        at = tomlWhere(source, v.source());
        std::string err;
        if (key == "level") {
            err = parseInt32(v, rec.level);
            haveLevel = true;
        } else if (key == "timeAllowance") {
            err = parseInt32(v, rec.timeAllowance);
        } else if (key == "kbAllowance") {
            err = parseInt32(v, rec.kbAllowance);
        } else if (key == "timePeriod") {
            err = parsePeriod(v, rec.timePeriod);
        } else if (key == "kbPeriod") {
            err = parsePeriod(v, rec.kbPeriod);
        } else if (key == "levelName") {
            auto s = v.value_exact<std::string>();
            // The length is measured after the conversion, in characters as stored: an é takes two
            // bytes in UTF-8 but one in CP437.
            auto name = s ? utf8ToCp437(*s) : std::nullopt;
            if (!s)
                err = "must be a text";
            else if (!name)
                err = "holds a character the PC character set does not have";
            else if (name->size() > LEVEL_NAME_USED)
                err = fmt::format("holds at most {} characters", LEVEL_NAME_USED);
            else
                rec.levelName = *name;
        } else {
            return fmt::format("unknown key \"{}\" (level, levelName, timeAllowance, timePeriod, "
                               "kbAllowance, kbPeriod)",
                               key);
        }
        // The key goes in front of the helper's text: level = 3000000000 gives "level does not fit
        // in 32 bits".
        if (!err.empty()) return key + " " + err;
    }
    if (!haveLevel) {
        // By now `at` points at the last key read, so it is set back to the table itself.
        at = tomlWhere(source, t.source());
        return "a [[level]] without its level number";
    }
    return {};
}

} // namespace

// The reverse of parsePeriod: 1 gives "daily", while 0 and 7 come back as digits.
std::string periodText(uint8_t period) {
    if (period >= 1 && period <= std::size(PERIOD_NAMES))
        return std::string(PERIOD_NAMES[period - 1]);
    return std::to_string(period);
}

LimitsDescription parseLimitsDescription(std::string_view text, std::string_view source) {
    LimitsDescription out;
    toml::table root;
    try {
        root = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        out.error = fmt::format("{}: {}", tomlWhere(source, e.source()), e.description());
        return out;
    }
    // Other root keys are refused, so a misspelt [[levels]] is reported instead of being silently
    // ignored.
    for (const auto& [k, v] : root)
        if (k.str() != "level") {
            out.error = fmt::format("{}: unknown key \"{}\" (the file holds [[level]] tables)",
                                    tomlWhere(source, v.source()), k.str());
            return out;
        }
    const toml::node* node = root.get("level");
    if (node && !node->is_array()) {
        out.error = tomlWhere(source, node->source()) + ": level must be a table ([[level]])";
        return out;
    }
    const toml::array* levels = node ? node->as_array() : nullptr;
    // Covers both a missing key and an empty array, as in level = [].
    if (!levels || levels->empty()) {
        out.error = fmt::format("{}: no [[level]] tables: the node needs at least one", source);
        return out;
    }
    std::set<int32_t> seen;
    for (const toml::node& n : *levels) {
        const toml::table* t = n.as_table();
        std::string at = tomlWhere(source, n.source());
        // An array may also hold plain values, as in level = [1, 2], which are refused here.
        if (!t) {
            out.error = at + ": level must be a table ([[level]])";
            return out;
        }
        LimitRecord rec;
        std::string err = parseLevel(*t, rec, at, source);
        // The number is entered only after the table parsed without error; insert reports false
        // when an earlier table had it.
        if (err.empty() && !seen.insert(rec.level).second)
            err = fmt::format("level {} is described twice", rec.level);
        if (!err.empty()) {
            out.error = at + ": " + err;
            // Records read before the error are dropped, so a failed parse never hands back part
            // of a list.
            out.records.clear();
            return out;
        }
        // Encoded last, once the fields hold their final values.
        rec.image = encodeLimitRecord(rec);
        out.records.push_back(rec);
    }
    return out;
}

std::string describeLimits(const std::vector<LimitRecord>& records) {
    std::string out = "# Security levels (LIMITS.ZK): minutes and kilobytes per period.\n"
                      "# Periods: daily, weekly, monthly, yearly, never.\n";
    for (const LimitRecord& r : records) {
        // Cut to the length parseLevel accepts, so that the printed name can be read back.
        std::string name = r.levelName.substr(0, LEVEL_NAME_USED);
        // Named periods are quoted and others printed as bare numbers, because parsePeriod would
        // refuse a quoted "7".
        out += fmt::format("\n[[level]]\nlevel = {}\nlevelName = {}\ntimeAllowance = {}\n"
                           "timePeriod = {}\nkbAllowance = {}\nkbPeriod = {}\n",
                           r.level, tomlQuoted(name), r.timeAllowance,
                           r.timePeriod >= 1 && r.timePeriod <= 5
                               ? tomlQuoted(periodText(r.timePeriod))
                               : periodText(r.timePeriod),
                           r.kbAllowance,
                           r.kbPeriod >= 1 && r.kbPeriod <= 5 ? tomlQuoted(periodText(r.kbPeriod))
                                                              : periodText(r.kbPeriod));
    }
    return out;
}

std::vector<uint8_t> encodeLimitsFile(const std::vector<LimitRecord>& records) {
    std::vector<uint8_t> out;
    for (const LimitRecord& r : records) {
        auto b = encodeLimitRecord(r);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

std::optional<std::vector<LimitRecord>> decodeLimitsFile(std::span<const uint8_t> bytes,
                                                         std::string& error) {
    // Tested on its own because a size of 0 would pass the whole-records check below.
    if (bytes.empty()) {
        error = "the file is empty";
        return std::nullopt;
    }
    if (bytes.size() % LIMIT_RECORD_SIZE != 0) {
        error = fmt::format("{} bytes is not a whole number of {}-byte records", bytes.size(),
                            LIMIT_RECORD_SIZE);
        return std::nullopt;
    }
    std::vector<LimitRecord> out;
    // The size check above guarantees a full record at each step, which first needs.
    for (size_t at = 0; at < bytes.size(); at += LIMIT_RECORD_SIZE)
        out.push_back(decodeLimitRecord(bytes.subspan(at).first<LIMIT_RECORD_SIZE>()));
    return out;
}

} // namespace zk
