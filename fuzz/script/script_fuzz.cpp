// Feeds hostile texts and variable values through expansion, the text
// functions and the expression evaluator. Every result must stay within its
// length limit and every call must end promptly (run with -timeout).
//
// Input: a separator byte, then segments split at "\n": every segment but
// the last is an assignment (its first four bytes the code, the rest the
// value), the last is the text to expand and evaluate.

#include "common/strings.h"
#include "script/expansion.h"
#include "script/expression.h"
#include "script/functions.h"
#include "script/real48.h"
#include "script/variables.h"
#include "tests/support/fake_clock.h"

#include <sodium.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

// A password assigned by a text ("^PA") is stored hashed: Argon2id with
// 19 MiB, nearly a second per input under the sanitizers, which would make
// the inputs that set a password the slowest ones by far. The hash is not
// what this target checks, so a keyed BLAKE2b of the same size stands in for
// it here (this definition takes the place of the library's).
extern "C" int crypto_pwhash(unsigned char* const out, unsigned long long outlen,
                             const char* const passwd, unsigned long long passwdlen,
                             const unsigned char* const salt, unsigned long long, size_t, int) {
    return crypto_generichash(out, static_cast<size_t>(outlen),
                              reinterpret_cast<const unsigned char*>(passwd), passwdlen, salt,
                              crypto_pwhash_SALTBYTES);
}

namespace {

using namespace zk;

class FuzzHost final : public ScriptHost {
  public:
    bool inputWaiting() override { return true; }
    CursorPosition localCursor() override { return {80, 25}; }
    std::string programDirectory() override { return "C:\\ZELKOR\\"; }
};

// Each expansion's bounds, smaller than the node's: a text that refers to
// itself runs into them either way, and every step of the way is cut to the
// same lengths, so the node's 1024 replacements would only repeat the same
// steps about twenty times slower.
ExpansionBudget fuzzBudget() {
    return ExpansionBudget{64, 16};
}

void check(bool ok) {
    if (!ok) std::abort();
}

void checkNumber(std::string_view text) {
    bool flag = true;
    Number n = evaluateNumber(text, flag);
    for (int d : {0, 5, 9})
        check(formatNumber(n, d).size() <= 40 + 1 + static_cast<size_t>(d));
    check(n.rounded().truncated(0) == n.rounded());
    if (auto back = Number::fromDouble(n.toDouble()))
        check(back->isNegative() == n.isNegative() || back->isZero());
}

void checkReal48(std::string_view data) {
    if (data.size() < REAL48_SIZE) return;
    std::array<uint8_t, REAL48_SIZE> b;
    for (size_t i = 0; i < REAL48_SIZE; ++i)
        b[i] = static_cast<uint8_t>(data[i]);
    std::array<uint8_t, REAL48_SIZE> again = encodeReal48(decodeReal48(b));
    if (b[0] == 0)
        check(again == std::array<uint8_t, REAL48_SIZE>{});
    else
        check(again == b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    char separator = in[0];
    in.remove_prefix(1);
    checkReal48(in);

    std::vector<std::string_view> segments;
    for (;;) {
        size_t nl = in.find('\n');
        if (nl == std::string_view::npos) break;
        segments.push_back(in.substr(0, nl));
        in.remove_prefix(nl + 1);
    }
    std::string_view text = in;

    VariableStore store;
    UserRecord user;
    LimitRecord limits;
    ConfigRecord config;
    FakeClock clock;
    FuzzHost host;
    ScriptContext ctx{store, user, limits, config, clock, host};

    for (std::string_view seg : segments) {
        std::string_view code = seg.substr(0, 4);
        std::string_view value = seg.size() > 4 ? seg.substr(4) : std::string_view();
        assignVariable(ctx, code, separator, value);
        check(readVariable(ctx, code, separator).size() <= MAX_TEXT);
    }
    check(store.userVariableCount <= MAX_USER_VARIABLES);
    for (int i = 0; i < store.userVariableCount; ++i)
        check(store.userVariables[i].value.size() <= MAX_VALUE);
    for (const std::string& slot : store.slots)
        check(slot.size() <= MAX_VALUE);
    check(user.name.size() <= 40 && user.other.size() <= 40);

    ExpansionBudget budget = fuzzBudget();
    std::string plain = expandText(ctx, text, separator, budget);
    check(plain.size() <= MAX_TEXT);
    budget = fuzzBudget();
    std::string codes = expandMacroCodes(ctx, text, separator, budget);
    check(codes.size() <= MAX_TEXT);
    budget = fuzzBudget();
    std::string attributed = expandAttributedText(ctx, text, separator, budget);
    check(attributed.size() <= MAX_TEXT && attributed.size() % 2 == 0);

    checkNumber(text);
    checkNumber(plain);
    for (const char* name : {"LEN", "SUB", "SPACE", "TRIM", "INS", "DEL", "POS", "REP", "CHR",
                             "ORD", "UPC", "LOWC", "RND", "ROUND"}) {
        budget = fuzzBudget();
        check(callFunction(ctx, name, text, separator, budget).size() <= MAX_TEXT);
    }
    return 0;
}
