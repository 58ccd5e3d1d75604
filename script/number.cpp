/*
 * Does the script's decimal arithmetic on integer coefficients and powers of ten, with 128-bit
 * intermediates. Newly computed values pass through Number::make, which rounds to 18 digits,
 * strips trailing zeros and checks the range, so each value has a single form. Text enters through
 * parseDecimal and leaves through formatNumber, and doubles are converted by way of text in both
 * directions. readInt32 stands apart: it reads integer fields without using Number.
 */
#include "script/number.h"

#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace zk {

namespace {

using U128 = unsigned __int128;

constexpr int MAX_POW10 = 38;

constexpr U128 pow10(int n) {
    U128 v = 1;
    for (int i = 0; i < n; ++i)
        v *= 10;
    return v;
}

struct Pow10Table {
    U128 v[MAX_POW10 + 1];
    constexpr Pow10Table() : v() {
        for (int i = 0; i <= MAX_POW10; ++i)
            v[i] = pow10(i);
    }
};
constexpr Pow10Table POW10;

// Gives 1 for zero. The bound on n is tested first, so a 39-digit value does not read past the
// table.
int digitCount(U128 v) {
    int n = 1;
    while (n <= MAX_POW10 && v >= POW10.v[n])
        ++n;
    return n;
}

U128 magnitude(__int128 v) {
    return v < 0 ? static_cast<U128>(-v) : static_cast<U128>(v);
}

// The largest magnitude of the stored real, 1.7014118346e38, as an
// 18-digit coefficient with the exponent of its leading digit.
constexpr uint64_t MAX_REAL_COEF = 170141183460000000ULL;
constexpr int MAX_REAL_LEAD = 38;
// Below 1e-39 the real holds nothing but zero.
constexpr int MIN_REAL_LEAD = -39;

} // namespace

std::optional<Number> Number::make(__int128 coef, int64_t exp) {
    // Zero must leave here: the loop below that strips trailing zeros would never end on it.
    if (coef == 0) return Number();
    bool negative = coef < 0;
    U128 u = magnitude(coef);
    int digits = digitCount(u);
    if (digits > MAX_DIGITS) {
        int drop = digits - MAX_DIGITS;
        U128 p = POW10.v[drop];
        U128 q = u / p;
        U128 r = u % p;
        if (r * 2 >= p) ++q; // halves away from zero
        exp += drop;
        // Rounding 9999999999999999995 with exponent -1 carries to 10^18, one digit too many; it
        // becomes 10^17 with exponent 1.
        if (q == POW10.v[MAX_DIGITS]) {
            q /= 10;
            ++exp;
        }
        u = q;
    }
    // 1500 with exponent -2 becomes 15 with exponent 0. The defaulted operator== compares the two
    // members and depends on this single form.
    while (u % 10 == 0) {
        u /= 10;
        ++exp;
    }
    digits = digitCount(u);
    // The exponent of the leading digit: 1234 with exponent -2 is 12.34, so lead is -2 + 4 - 1 =
    // 1. Too small a value becomes zero, too large a one gives nothing.
    int64_t lead = exp + digits - 1;
    if (lead < MIN_REAL_LEAD) return Number();
    if (lead > MAX_REAL_LEAD) return std::nullopt;
    // In the top decade the coefficient decides: 1.7e38 widens to 170000000000000000 and passes,
    // 1.8e38 to 180000000000000000 and fails.
    if (lead == MAX_REAL_LEAD && u * POW10.v[MAX_DIGITS - digits] > MAX_REAL_COEF)
        return std::nullopt;
    int64_t c = static_cast<int64_t>(u);
    return Number(negative ? -c : c, static_cast<int>(exp));
}

Number Number::fromInt(int64_t value) {
    // An int64 has at most 19 digits, far inside the range, so make always has a result here; a
    // 19th digit is rounded away.
    return *make(value, 0);
}

std::optional<Number> Number::fromDouble(double value) {
    if (value != value || value == std::numeric_limits<double>::infinity() ||
        value == -std::numeric_limits<double>::infinity())
        return std::nullopt;
    // Signs must be allowed because the text has a signed exponent: 0.1 is written
    // "1.00000000000000e-01" and ends as coefficient 1, exponent -1.
    return parseDecimal(fmt::format("{:.14e}", value), true);
}

double Number::toDouble() const {
    if (coef_ == 0) return 0.0;
    return std::strtod(fmt::format("{}e{}", coef_, exp_).c_str(), nullptr);
}

Number Number::operator-() const {
    return Number(-coef_, exp_);
}

std::optional<Number> add(const Number& a, const Number& b) {
    if (a.isZero()) return b;
    if (b.isZero()) return a;
    int leadA = a.exp_ + digitCount(magnitude(a.coef_)) - 1;
    int leadB = b.exp_ + digitCount(magnitude(b.coef_)) - 1;
    // A summand 20 places below the other cannot move its 18 digits.
    if (leadA - leadB > 20) return a;
    if (leadB - leadA > 20) return b;
    // Both are brought to the lower exponent: 1.5 + 0.25 becomes 150 + 25 with exponent -2. With
    // the leading digits at most 20 places apart, the exponents differ by at most 37, so the table
    // index holds and the scaled values stay below 10^38, inside __int128.
    int exp = std::min(a.exp_, b.exp_);
    __int128 ca = static_cast<__int128>(a.coef_) * static_cast<__int128>(POW10.v[a.exp_ - exp]);
    __int128 cb = static_cast<__int128>(b.coef_) * static_cast<__int128>(POW10.v[b.exp_ - exp]);
    return Number::make(ca + cb, exp);
}

std::optional<Number> subtract(const Number& a, const Number& b) {
    return add(a, -b);
}

std::optional<Number> multiply(const Number& a, const Number& b) {
    // Two 18-digit coefficients give at most 36 digits, so the product is exact and is rounded
    // only once, in make.
    return Number::make(static_cast<__int128>(a.coef_) * b.coef_,
                        static_cast<int64_t>(a.exp_) + b.exp_);
}

std::optional<Number> divide(const Number& a, const Number& b) {
    if (b.isZero()) return std::nullopt;
    if (a.isZero()) return Number();
    U128 ua = magnitude(a.coef_);
    U128 ub = magnitude(b.coef_);
    // Widen the dividend to 37 digits so the quotient has at least 19.
    int shift = 37 - digitCount(ua);
    // 1/3 gives shift 36 and a quotient of 36 threes, which make rounds to 18 with exponent -18.
    // The remainder lost here cannot change that rounding, which asks only whether the dropped
    // digits reach half.
    U128 q = ua * POW10.v[shift] / ub;
    __int128 sq = static_cast<__int128>(q);
    if ((a.coef_ < 0) != (b.coef_ < 0)) sq = -sq;
    return Number::make(sq, static_cast<int64_t>(a.exp_) - b.exp_ - shift);
}

Number Number::truncated(int places) const {
    if (exp_ >= -places) return *this;
    // 12.345 to one place: coefficient 12345 has exponent -3, drop is 2, and 123 with exponent -1
    // remains. Dropping more than 18 digits leaves nothing.
    int drop = -places - exp_;
    if (drop > MAX_DIGITS) return Number();
    int64_t q = coef_ / static_cast<int64_t>(POW10.v[drop]);
    return *make(q, static_cast<int64_t>(exp_) + drop);
}

Number Number::rounded() const {
    if (exp_ >= 0) return *this;
    int drop = -exp_;
    if (drop > MAX_DIGITS) return Number();
    U128 u = magnitude(coef_);
    U128 p = POW10.v[drop];
    U128 q = u / p;
    // 2.5 leaves q = 2 and remainder 5 of 10, so it becomes 3; the sign is put back afterwards, so
    // -2.5 becomes -3.
    if ((u % p) * 2 >= p) ++q;
    __int128 v = static_cast<__int128>(q);
    return *make(coef_ < 0 ? -v : v, 0);
}

int32_t Number::toInt32Saturated() const {
    constexpr __int128 LO = std::numeric_limits<int32_t>::min();
    constexpr __int128 HI = std::numeric_limits<int32_t>::max();
    __int128 v;
    if (exp_ >= 0) {
        // Zero has exponent 0, so the value here is at least 10^11 in magnitude, beyond int32.
        // Smaller exponents keep the product below within 128 bits.
        if (exp_ > 10) return coef_ < 0 ? static_cast<int32_t>(LO) : static_cast<int32_t>(HI);
        v = static_cast<__int128>(coef_) * static_cast<__int128>(POW10.v[exp_]);
    } else {
        v = -exp_ > MAX_DIGITS ? 0 : coef_ / static_cast<int64_t>(POW10.v[-exp_]);
    }
    if (v < LO) return static_cast<int32_t>(LO);
    if (v > HI) return static_cast<int32_t>(HI);
    return static_cast<int32_t>(v);
}

std::strong_ordering operator<=>(const Number& a, const Number& b) {
    int signA = (a.coef_ > 0) - (a.coef_ < 0);
    int signB = (b.coef_ > 0) - (b.coef_ < 0);
    if (signA != signB) return signA <=> signB;
    if (signA == 0) return std::strong_ordering::equal;
    U128 ua = magnitude(a.coef_), ub = magnitude(b.coef_);
    int da = digitCount(ua), db = digitCount(ub);
    int leadA = a.exp_ + da - 1, leadB = b.exp_ + db - 1;
    std::strong_ordering mag = leadA <=> leadB;
    // With equal leading places the coefficients are widened to 18 digits to line up: 1.5 against
    // 1.25 compares 15 and 125, each followed by zeros.
    if (mag == std::strong_ordering::equal) {
        U128 na = ua * POW10.v[Number::MAX_DIGITS - da];
        U128 nb = ub * POW10.v[Number::MAX_DIGITS - db];
        mag = na < nb ? std::strong_ordering::less
                      : (na > nb ? std::strong_ordering::greater : std::strong_ordering::equal);
    }
    if (signA > 0) return mag;
    return 0 <=> mag;
}

std::optional<Number> parseDecimal(std::string_view text, bool allowSign) {
    size_t i = 0;
    bool negative = false;
    if (allowSign && i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t coef = 0;
    int significant = 0;
    int64_t exp = 0;
    bool roundUp = false;
    bool dropped = false;
    auto takeDigit = [&](char c, bool fraction) {
        int d = c - '0';
        // Leading zeros are not significant but still move the point: in "0.05" the zero after the
        // point and the 5 each lower exp, giving 5 with exponent -2.
        if (significant == 0 && d == 0) {
            if (fraction) --exp;
            return;
        }
        if (significant < Number::MAX_DIGITS) {
            coef = coef * 10 + static_cast<uint64_t>(d);
            ++significant;
            if (fraction) --exp;
            return;
        }
        // Past 18 digits only the first dropped one decides the rounding.
        if (!dropped) roundUp = d >= 5;
        dropped = true;
        if (!fraction) ++exp;
    };
    auto isDigit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };

    if (!isDigit(i)) return std::nullopt;
    while (isDigit(i))
        takeDigit(text[i++], false);
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!isDigit(i)) return std::nullopt;
        while (isDigit(i))
            takeDigit(text[i++], true);
    }
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool expNegative = false;
        if (allowSign && i < text.size() && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        if (!isDigit(i)) return std::nullopt;
        int64_t e = 0;
        while (isDigit(i)) {
            // The value stops growing once it reaches 100000, which prevents overflow while the
            // remaining digits are still consumed.
            if (e < 100000) e = e * 10 + (text[i] - '0');
            ++i;
        }
        exp += expNegative ? -e : e;
    }
    if (i != text.size()) return std::nullopt;
    __int128 c = coef;
    if (roundUp) c += 1;
    if (exp > 100000 || exp < -100000) {
        if (c == 0 || exp < 0) return Number();
        return std::nullopt;
    }
    return Number::make(negative ? -c : c, exp);
}

std::string formatNumber(const Number& value, int decimals) {
    if (decimals < 0) decimals = 0;
    if (decimals > 60) decimals = 60;
    // Truncating first keeps -0.4 without decimals from printing as "-0". With decimals the sign
    // stays: -0.04 at one place gives "-0.0".
    Number v = decimals == 0 ? value.truncated(0) : value;
    int64_t coef = v.coefficient();
    int exp = v.exponent();
    std::string digits = fmt::format("{}", coef < 0 ? static_cast<uint64_t>(-(coef + 1)) + 1
                                                    : static_cast<uint64_t>(coef));
    std::string intPart, fraction;
    if (exp >= 0) {
        intPart = coef == 0 ? "0" : digits + std::string(static_cast<size_t>(exp), '0');
    } else {
        size_t fracLen = static_cast<size_t>(-exp);
        if (digits.size() > fracLen) {
            intPart = digits.substr(0, digits.size() - fracLen);
            fraction = digits.substr(digits.size() - fracLen);
        } else {
            intPart = "0";
            fraction = std::string(fracLen - digits.size(), '0') + digits;
        }
    }
    std::string out = v.isNegative() ? "-" : "";
    out += intPart;
    if (decimals == 0) return out;
    fraction.resize(static_cast<size_t>(decimals), '0');
    return out + "." + fraction;
}

std::optional<int32_t> readInt32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i < text.size() && text[i] == '$') {
        ++i;
        uint32_t v = 0;
        size_t start = i;
        for (; i < text.size(); ++i) {
            char c = text[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else
                return std::nullopt;
            if (i - start >= 8) return std::nullopt;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        if (i == start) return std::nullopt;
        // Hexadecimal covers all 32 bits, as a two's complement pattern.
        uint32_t r = negative ? 0u - v : v;
        // "$FFFFFFFF" and "-$1" both give -1.
        return static_cast<int32_t>(r);
    }
    size_t start = i;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        // 2147483648 passes the loop so that "-2147483648" can be read; the positive number is
        // refused once the sign is applied. Stopping here also keeps v from overflowing.
        if (v > 2147483648LL) return std::nullopt;
    }
    if (i == start) return std::nullopt;
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(v);
}

} // namespace zk
