#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// The script's numbers: decimal floating point, coefficient × 10^exponent
// with at most 18 significant digits. Decimal rather than binary so that a
// value written in decimal stays exact: "0.3" truncated to five places is
// 0.30000, and only a real division (1/3) leaves a rounded result. 18 digits
// are more than the 11 or so that the stored 6-byte real holds, so every
// value a data file yields survives a round trip through a script variable.
// Magnitudes are limited to the range of that real (about 1.7e38); beyond it
// an operation overflows.
class Number {
  public:
    static constexpr int MAX_DIGITS = 18;

    constexpr Number() = default;
    static Number fromInt(int64_t value);
    // Nearest decimal with 15 significant digits (the value a double was
    // meant to be); infinities and NaN give nothing.
    static std::optional<Number> fromDouble(double value);

    int64_t coefficient() const { return coef_; }
    int exponent() const { return exp_; }
    bool isZero() const { return coef_ == 0; }
    bool isNegative() const { return coef_ < 0; }
    double toDouble() const;

    Number operator-() const;
    // Arithmetic rounds to 18 significant digits, halves away from zero.
    // Results outside the real's range come back empty.
    friend std::optional<Number> add(const Number& a, const Number& b);
    friend std::optional<Number> subtract(const Number& a, const Number& b);
    friend std::optional<Number> multiply(const Number& a, const Number& b);
    // Empty on division by zero as well.
    friend std::optional<Number> divide(const Number& a, const Number& b);

    // Toward zero to `places` decimal places.
    Number truncated(int places) const;
    // To the nearest integer, halves away from zero.
    Number rounded() const;
    // The integer part, saturated to the int32 range.
    int32_t toInt32Saturated() const;

    friend bool operator==(const Number& a, const Number& b) = default;
    friend std::strong_ordering operator<=>(const Number& a, const Number& b);

  private:
    constexpr Number(int64_t coef, int exp) : coef_(coef), exp_(exp) {}
    // Rounds an exact value coef × 10^exp to 18 digits and checks the range.
    static std::optional<Number> make(__int128 coef, int64_t exp);
    friend std::optional<Number> parseDecimal(std::string_view text, bool allowSign);

    int64_t coef_ = 0; // no trailing zeros; 0 has exponent 0
    int exp_ = 0;
};

// A decimal real as the script writes it: digits, optionally "." and more
// digits, optionally "E" or "e" and unsigned exponent digits; the whole
// text, nothing before or after. With allowSign a leading "+" or "-" and a
// signed exponent are taken as well (numbers typed as data, not operands).
std::optional<Number> parseDecimal(std::string_view text, bool allowSign = false);

// The text form with a fixed count of decimals: 0 gives the value truncated
// toward zero as an integer; d > 0 gives "-" for a negative value, the
// integer part of the magnitude, "." and d fraction digits, truncated.
// Counts above 60 are taken as 60, negative counts as 0.
std::string formatNumber(const Number& value, int decimals);

// A signed 32-bit integer as data fields hold it: leading blanks, an
// optional sign, decimal digits or "$" and up to eight hexadecimal digits,
// and nothing after them.
std::optional<int32_t> readInt32(std::string_view text);

} // namespace zk
