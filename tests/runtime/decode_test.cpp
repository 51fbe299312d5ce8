// Runtime line decoding: the two number readers, the line grammar of forms 6
// and 7, partial updates, and robustness against truncated and random input.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "runtime/runtime_record.h"
#include "runtime_test_support.h"

namespace kb70 {
namespace {

// Decodes from a heap copy of exactly the text's size, so that AddressSanitizer
// reports any read past the end.
bool DecodeExact(const std::string& text, RuntimeRecord& record) {
    // The array holds exactly text.size() bytes and no terminator. A decoder that looks for a
    // trailing '\0', or reads one character too far, therefore touches memory outside the
    // allocation. An empty text gives a zero-length array and an empty view.
    auto buffer = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), buffer.get());
    return DecodeRuntimeLine(std::string_view(buffer.get(), text.size()), record);
}

// Joins the first `count` tokens with single blanks and stops early if the vector is shorter. For
// example, Join({"a","b","c"}, 2) gives "a b", and a count of 0 gives "".
std::string Join(const std::vector<std::string>& tokens, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < tokens.size(); ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += tokens[i];
    }
    return text;
}

// These four head values are shared by both forms. The form 6 test reads them back as gTsCnt 0x2A,
// g_error 9, g_pwm_mode 3 and fgtFLAG 0xAB.
const std::vector<std::string> kHead = {"0000002A", "00000009", "03", "AB"};
// These are the eighteen decimal reals of form 6, taken in order. The 1st (55.5) goes to fgTc, the
// 4th (25.25) to fgTa1, the 15th (20.25) to frTLPr, the 16th (24.04) to g_vin and the 17th (1.25)
// to g_curr. The 18th (0.75) is read and discarded.
const std::vector<std::string> kReals = {"55.5", "1",   "2",   "25.25", "26",  "27",    "28",    "3.3",  "20",
                                         "19.5", "0.5", "1.5", "2.5",   "3.5", "20.25", "24.04", "1.25", "0.75"};
// Form 7 values: the head, 19 IEEE words (1.0 ... 19.0, except 42C80000 = 100.0
// first), aux1, aux2, effect W (12.0), effect % (50.0), combo.
const std::vector<std::string> kWords = {"0000002A", "00000009", "03",       "AB",       "42C80000", "40000000",
                                         "40400000", "40800000", "40A00000", "40C00000", "40E00000", "41000000",
                                         "41100000", "41200000", "41300000", "41400000", "41500000", "41600000",
                                         "41700000", "41800000", "41880000", "41900000", "41980000", "0000BEEF",
                                         "12345678", "41400000", "42480000", "107"};

// Builds "[6 ", the head and the first `reals` reals, then "]". Form6(18) has 22 values, the one
// count form 6 accepts, and Form6(17) is one value short.
std::string Form6(std::size_t reals) {
    std::vector<std::string> tokens = kHead;
    tokens.insert(tokens.end(), kReals.begin(), kReals.end());
    return "[6 " + Join(tokens, 4 + reals) + "]";
}

// `values` counts every value of the line: 25, 27 or 28 for a valid line.
std::string Form7(std::size_t values) { return "[7 " + Join(kWords, values) + "]"; }

// A record whose every field differs from what the lines above carry.
RuntimeRecord Sentinels() {
    // fgF1Tc -9 appears in neither line, so it shows whether decoding reached that field. The
    // form-7-only fields (F1_curr, F2_curr, the effect fields and combo) let the form 6 test prove
    // they are left alone.
    RuntimeRecord r;
    r.F1_curr = 7;
    r.F2_curr = 8;
    r.g_aux1 = 11;
    r.g_aux2 = 12;
    r.g_effect_w = 5;
    r.g_effect_pct = 6;
    r.g_combo = 3;
    r.fgF1Tc = -9;
    return r;
}

// --- number readers ----------------------------------------------------------

struct HexCase {
    const char* text;
    uint32_t value;
    std::size_t end;  // position after reading
};

// Without this printer, gtest would print a failing parameter as raw struct bytes; with it, the
// report names the input text.
std::ostream& operator<<(std::ostream& out, const HexCase& c) { return out << '"' << c.text << '"'; }

class HexReader : public ::testing::TestWithParam<HexCase> {};

// Each case starts at position 0 and checks two things: the returned value and where the reader
// left `pos`.
TEST_P(HexReader, ReadsValueAndStopsAtFirstOtherCharacter) {
    const HexCase& c = GetParam();
    const std::string text = c.text;
    std::size_t pos = 0;
    EXPECT_EQ(ReadHexInteger(text, pos), c.value) << '"' << c.text << '"';
    EXPECT_EQ(pos, c.end) << '"' << c.text << '"';
}

// Leading blanks are skipped, and a trailing blank is not consumed (" aBc " stops at 5). An
// optional sign and a 0x prefix are accepted. A negative value wraps modulo 2^32, so "-1" gives
// 0xFFFFFFFF and "-80000000" gives 0x80000000. A magnitude above 32 bits gives 0xFFFFFFFF whatever
// its sign. Leading zeros don't count toward that limit, and reading stops at the first non-hex
// character.
INSTANTIATE_TEST_SUITE_P(Cases, HexReader,
                         ::testing::Values(HexCase{"1F", 0x1F, 2}, HexCase{"  aBc ", 0xABC, 5}, HexCase{"+10", 0x10, 3},
                                           HexCase{"-1", 0xFFFFFFFF, 2}, HexCase{"-80000000", 0x80000000, 9},
                                           HexCase{"0x1A", 0x1A, 4}, HexCase{"0X1a]", 0x1A, 4},
                                           HexCase{"-0x10", 0xFFFFFFF0, 5}, HexCase{"FFFFFFFF", 0xFFFFFFFF, 8},
                                           HexCase{"100000000", 0xFFFFFFFF, 9}, HexCase{"-123456789", 0xFFFFFFFF, 10},
                                           HexCase{"0000000000000001", 1, 16}, HexCase{"42C80000 1", 0x42C80000, 8},
                                           // "0x" without a digit after it: the 0 is the number.
                                           HexCase{"0xZ", 0, 1},
                                           // No digit at all: 0 and the position does not move, blanks included.
                                           HexCase{"", 0, 0}, HexCase{"   ", 0, 0}, HexCase{"  ]", 0, 0},
                                           HexCase{"-", 0, 0}, HexCase{"+ 1", 0, 0}, HexCase{"x1", 0, 0},
                                           HexCase{",1", 0, 0}));

struct RealCase {
    const char* text;
    float value;
    std::size_t end;
};

std::ostream& operator<<(std::ostream& out, const RealCase& c) { return out << '"' << c.text << '"'; }

class DecimalReader : public ::testing::TestWithParam<RealCase> {};

// Comparing bit patterns rather than floats makes -0.0 differ from 0.0. It also requires inputs
// such as "0.1" and "24.04" to round to exactly the expected single-precision value.
TEST_P(DecimalReader, ReadsSinglePrecisionValue) {
    const RealCase& c = GetParam();
    const std::string text = c.text;
    std::size_t pos = 0;
    const float value = ReadDecimalReal(text, pos);
    EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(c.value))
        << '"' << c.text << "\" read as " << value;
    EXPECT_EQ(pos, c.end) << '"' << c.text << '"';
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Digits may stand on either side of the point. An exponent counts only if at least one digit
// follows, so "1e+]" stops after the 1. Magnitudes above float range become a signed infinity, and
// values below the smallest subnormal become 0. The words "inf" and "nan" are not read as numbers.
// "0x10" reads only the leading 0, because the x ends the number.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalReader,
    ::testing::Values(RealCase{"100", 100.0f, 3}, RealCase{" -2.5e1 ", -25.0f, 7}, RealCase{"+7", 7.0f, 2},
                      RealCase{"0.1", 0.1f, 3}, RealCase{".5", 0.5f, 2}, RealCase{"5.", 5.0f, 2},
                      RealCase{"1.5 2", 1.5f, 3}, RealCase{"24.04]", 24.04f, 5},
                      // An exponent without digits is not part of the number.
                      RealCase{"1e", 1.0f, 1}, RealCase{"1e+]", 1.0f, 1}, RealCase{"2E-1", 0.2f, 4},
                      // Out of single-precision range.
                      RealCase{"1e39", kInf, 4}, RealCase{"-1e39", -kInf, 5}, RealCase{"1e400", kInf, 5},
                      RealCase{"1e-50", 0.0f, 5}, RealCase{"1e-400", 0.0f, 6},
                      // No number: 0, position unchanged.
                      RealCase{"", 0.0f, 0}, RealCase{"  ", 0.0f, 0}, RealCase{".", 0.0f, 0}, RealCase{"-.e1", 0.0f, 0},
                      RealCase{"inf", 0.0f, 0}, RealCase{"nan", 0.0f, 0}, RealCase{"0x10", 0.0f, 1}));

// The hex word's 32 bits are reinterpreted as a float: 42C80000 gives 100.0 and BF800000 gives
// -1.0. A short word such as "3F8" is the integer 0x3F8 and is not padded on the right, so it
// yields a tiny subnormal.
TEST(IeeeWord, BitPatternBecomesTheReal) {
    for (auto [text, value] : {std::pair{"42C80000", 100.0f}, std::pair{"BF800000", -1.0f},
                               std::pair{"3F8", std::bit_cast<float>(0x000003F8u)}}) {
        std::size_t pos = 0;
        const std::string s = text;
        const float read = ReadIeeeWord(s, pos);
        EXPECT_EQ(std::bit_cast<uint32_t>(read), std::bit_cast<uint32_t>(value)) << text;
    }
    std::size_t pos = 0;
    // NaN never compares equal, even to itself, so this case checks with isnan instead of
    // comparing bits.
    EXPECT_TRUE(std::isnan(ReadIeeeWord("7FC00000", pos)));
}

// --- line grammar ------------------------------------------------------------

struct LineCase {
    const char* name;
    std::string line;
    bool valid;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) { return out << c.name; }

class LineValidity : public ::testing::TestWithParam<LineCase> {};

// Every line goes through DecodeExact, so the rejected and truncated lines also check that the
// decoder stays inside the text.
TEST_P(LineValidity, AcceptsOnlyWellFormedLines) {
    RuntimeRecord record;
    EXPECT_EQ(DecodeExact(GetParam().line, record), GetParam().valid) << GetParam().line;
}

// Replaces only the first occurrence of `from`. `from` must be present: find would return npos,
// and replace then throws std::out_of_range.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// A line starts with "[", the form digit 6 or 7, and at least one blank. Values are separated by
// one or more blanks, and commas or tabs fail. The count is fixed by the form: 22 values for form
// 6, and 25, 27 or 28 for form 7. A form 6 body under "[7" therefore fails. The "]" must follow
// the last value directly, with no blank and no stray character, and anything after it is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineValidity,
    ::testing::Values(LineCase{"Form6With18Reals", Form6(18), true}, LineCase{"Form6With17Reals", Form6(17), false},
                      LineCase{"Form6With19Values", Replace(Form6(18), "]", " 1]"), false},
                      LineCase{"Form7With25Values", Form7(25), true}, LineCase{"Form7With27Values", Form7(27), true},
                      LineCase{"Form7With28Values", Form7(28), true}, LineCase{"Form7With24Values", Form7(24), false},
                      LineCase{"Form7With26Values", Form7(26), false},
                      LineCase{"Form7With29Values", Replace(Form7(28), "]", " 1]"), false},
                      LineCase{"FormDigit5", Replace(Form6(18), "[6", "[5"), false},
                      LineCase{"Form6ValuesWithDigit7", Replace(Form6(18), "[6", "[7"), false},
                      LineCase{"EndsAfterFormDigit", "[6", false}, LineCase{"OnlyBracket", "[", false},
                      LineCase{"Empty", "", false}, LineCase{"NoBracket", Form6(18).substr(1), false},
                      LineCase{"NoBlankAfterForm", Replace(Form6(18), "[6 ", "[6,"), false},
                      LineCase{"TwoBlanksBetweenValues", Replace(Form6(18), " 03 ", "  03  "), true},
                      LineCase{"TwoBlanksAfterForm", Replace(Form7(25), "[7 ", "[7  "), true},
                      LineCase{"CommaSeparator", Replace(Form6(18), " 03", ",03"), false},
                      LineCase{"TabSeparator", Replace(Form7(25), " 03", "\t03"), false},
                      LineCase{"TextAfterBracketIgnored", Form6(18) + " junk [7 1", true},
                      LineCase{"Form7TextAfterBracketIgnored", Form7(28) + "]]x", true},
                      LineCase{"MissingBracket", Form6(18).substr(0, Form6(18).size() - 1), false},
                      LineCase{"Form6BlankBeforeBracket", Replace(Form6(18), "]", " ]"), false},
                      LineCase{"Form7MissingBracket", Form7(25).substr(0, Form7(25).size() - 1), false},
                      LineCase{"Form7Garbage", Replace(Form7(25), "]", "x]"), false}),
    [](const ::testing::TestParamInfo<LineCase>& param_info) { return std::string(param_info.param.name); });

// A valid form 6 line writes the head and the first 17 reals and sets both aux words to zero. It
// never touches F1_curr, F2_curr, the effect fields or combo, so their sentinel values survive.
TEST(DecodeForm6, SetsFieldsZeroesAuxAndKeepsForm7Fields) {
    RuntimeRecord r = Sentinels();
    ASSERT_TRUE(DecodeExact(Form6(18), r));
    EXPECT_EQ(r.gTsCnt, 0x2Au);
    EXPECT_EQ(r.g_error, 9u);
    EXPECT_EQ(r.g_pwm_mode, 3);
    EXPECT_EQ(r.fgtFLAG, 0xAB);
    EXPECT_EQ(r.fgTc, 55.5f);
    EXPECT_EQ(r.fgF1Tc, 1.0f);
    EXPECT_EQ(r.fgTa1, 25.25f);
    EXPECT_EQ(r.fgTa4, 28.0f);
    EXPECT_EQ(r.fgTrExt, 3.3f);
    EXPECT_EQ(r.fgTr, 20.0f);
    EXPECT_EQ(r.frTa, 19.5f);
    EXPECT_EQ(r.frTLPr, 20.25f);
    EXPECT_EQ(r.g_vin, 24.04f);
    EXPECT_EQ(r.g_curr, 1.25f);
    EXPECT_EQ(r.g_aux1, 0u);
    EXPECT_EQ(r.g_aux2, 0u);
    // The 18th real is read and dropped; the form 7 fields keep their values.
    EXPECT_EQ(r.F1_curr, 7.0f);
    EXPECT_EQ(r.F2_curr, 8.0f);
    EXPECT_EQ(r.g_effect_w, 5.0f);
    EXPECT_EQ(r.g_effect_pct, 6.0f);
    EXPECT_EQ(r.g_combo, 3);
}

// "0x1FF" reads as 0x1FF and "-1" wraps to 0xFFFFFFFF. Both are stored as 0xFF, which shows the
// byte fields keep the low 8 bits instead of saturating.
TEST(DecodeForm6, IntegerBytesKeepLowEightBits) {
    RuntimeRecord r;
    ASSERT_TRUE(DecodeExact(Replace(Replace(Form6(18), " 03 ", " 0x1FF "), " AB ", " -1 "), r));
    EXPECT_EQ(r.g_pwm_mode, 0xFF);
    EXPECT_EQ(r.fgtFLAG, 0xFF);
}

// With 25 values, the effect fields become -1 and combo becomes 0, replacing the sentinels 5, 6
// and 3, so form 7 resets them when they are absent. 27 values add effect W (12.0) and effect %
// (50.0). 28 values add combo, where "107" keeps its low byte 0x07. The 17th to 19th IEEE words
// land in g_curr, F1_curr and F2_curr.
TEST(DecodeForm7, OptionalValuesByCount) {
    struct Case {
        std::size_t values;
        float effect_w;
        float effect_pct;
        uint8_t combo;
    };
    for (const Case& c : {Case{25, -1.0f, -1.0f, 0}, Case{27, 12.0f, 50.0f, 0}, Case{28, 12.0f, 50.0f, 0x07}}) {
        RuntimeRecord r = Sentinels();
        ASSERT_TRUE(DecodeExact(Form7(c.values), r)) << c.values;
        EXPECT_EQ(r.fgTc, 100.0f) << "42C80000 reads as 100.0";
        EXPECT_EQ(r.fgF1Tc, 2.0f);
        EXPECT_EQ(r.g_curr, 17.0f);
        EXPECT_EQ(r.F1_curr, 18.0f);
        EXPECT_EQ(r.F2_curr, 19.0f);
        EXPECT_EQ(r.g_aux1, 0xBEEFu);
        EXPECT_EQ(r.g_aux2, 0x12345678u);
        EXPECT_EQ(r.g_effect_w, c.effect_w) << c.values;
        EXPECT_EQ(r.g_effect_pct, c.effect_pct) << c.values;
        EXPECT_EQ(r.g_combo, c.combo) << c.values;
    }
}

// A failed decode is not rolled back: fields are stored as they are read. Form6(17) has already
// stored g_curr when the "]" fails. The second line fails at the comma after fgTc. Form7(26)
// stores effect W as 12.0, while effect % and combo keep the reset values -1 and 0. That last case
// also shows the reset happens before the optional values are read.
TEST(DecodeInvalid, FieldsBeforeTheFailingCheckKeepTheirNewValues) {
    RuntimeRecord r = Sentinels();
    EXPECT_FALSE(DecodeExact(Form6(17), r));
    EXPECT_EQ(r.gTsCnt, 0x2Au);
    EXPECT_EQ(r.g_vin, 24.04f);
    EXPECT_EQ(r.g_curr, 1.25f);  // the 17th real, read before "]" failed the separator check
    EXPECT_EQ(r.g_aux1, 11u) << "aux words are zeroed only for a valid line";

    r = Sentinels();
    EXPECT_FALSE(DecodeExact("[6 1 2 3 4 5.5,6", r));
    EXPECT_EQ(r.fgtFLAG, 4);
    EXPECT_EQ(r.fgTc, 5.5f);
    EXPECT_EQ(r.fgF1Tc, -9.0f) << "nothing after the failing separator is read";

    r = Sentinels();
    EXPECT_FALSE(DecodeExact(Form7(26), r));
    EXPECT_EQ(r.g_effect_w, 12.0f);
    EXPECT_EQ(r.g_effect_pct, -1.0f);
    EXPECT_EQ(r.g_combo, 0);
}

// --- robustness --------------------------------------------------------------

TEST(DecodeRobustness, EveryPrefixOfAValidLineIsInvalid) {
    // Every strict prefix of each valid line must be rejected, from the empty string up to the
    // line without its "]". The probe decode first confirms the full line is accepted, so any
    // failure points at the prefix.
    for (const std::string& line : {Form6(18), Form7(25), Form7(27), Form7(28)}) {
        RuntimeRecord probe;
        ASSERT_TRUE(DecodeExact(line, probe));
        for (std::size_t length = 0; length < line.size(); ++length) {
            RuntimeRecord r;
            EXPECT_FALSE(DecodeExact(line.substr(0, length), r)) << line.substr(0, length);
        }
    }
}

TEST(DecodeRobustness, RandomBytesAndMutatedLinesNeverCrash) {
    // The fixed seed produces the same inputs on every run, so any crash or sanitizer report
    // reproduces.
    std::mt19937 random(20121030);
    // The alphabet holds the characters the grammar reacts to: brackets, both form digits, blank,
    // digits, x, signs, point, exponent letters, comma and tab. Text built from it gets further
    // into the decoder than raw bytes do.
    const std::string alphabet = "[]67 0123456789abcdefABCDEFxX+-.eE,\t";
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<std::size_t> length(0, 400);
    RuntimeRecord r;
    // Even i draws raw bytes and odd i draws from the alphabet. When i % 4 == 1, the text gets "[6
    // " (i % 8 == 1) or "[7 " (i % 8 == 5), so the value readers run past the head check. The
    // result is ignored and only crashes count. One record is reused, so each decode starts from
    // whatever the previous partial decode left.
    for (int i = 0; i < 20000; ++i) {
        std::string text(length(random), '\0');
        const bool raw = i % 2 == 0;
        for (char& c : text) {
            c = raw ? static_cast<char>(byte(random)) : alphabet[pick(random)];
        }
        if (i % 4 == 1) {
            text.insert(0, i % 8 == 1 ? "[6 " : "[7 ");
        }
        (void)DecodeExact(text, r);
    }
    const std::vector<std::string> lines = {Form6(18), Form7(25), Form7(28)};
    // The second phase cycles through the three valid lines and applies 1 to 3 random edits to
    // each: an overwrite, a deletion or an insertion.
    for (int i = 0; i < 20000; ++i) {
        std::string text = lines[static_cast<std::size_t>(i) % lines.size()];
        std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
        for (int edits = 1 + i % 3; edits > 0; --edits) {
            switch (byte(random) % 3) {
            case 0:
                text[at(random)] = static_cast<char>(byte(random));
                break;
            case 1:
                text.erase(at(random), 1);
                break;
            default:
                text.insert(at(random), 1, alphabet[pick(random)]);
                break;
            }
            // Stops editing if the text becomes empty, because a range of 0 to size() - 1 would
            // then wrap to the largest size_t.
            if (text.empty()) {
                break;
            }
            // The position range is rebuilt after each edit because deletions and insertions
            // change the length. With the old range, the next edit could index past the end after
            // a deletion.
            at = std::uniform_int_distribution<std::size_t>(0, text.size() - 1);
        }
        (void)DecodeExact(text, r);
    }
}

// Builds lines from a record with the test helpers and requires the decode to reproduce it exactly
// under the record's operator==. The record uses edge values: counters with the top bit set, a
// tiny and a near-maximum float, and -0.0, which checks that the sign of zero survives.
TEST(DecodeRoundTrip, LinesBuiltFromARecordDecodeToIt) {
    RuntimeRecord source;
    source.gTsCnt = 0xFFFFFFF0;
    source.g_error = 0x80000001;
    source.fgTc = -12.345f;
    source.fgTa1 = 1e-20f;
    source.frTp = 3.4e38f;
    source.g_curr = -0.0f;
    source.F1_curr = 0.1f;
    source.F2_curr = 0.2f;
    source.g_aux1 = 1;
    source.g_aux2 = 2;
    source.g_effect_w = 3;
    source.g_effect_pct = 4;
    source.g_combo = 5;
    RuntimeRecord decoded;
    ASSERT_TRUE(DecodeExact(test::Form7Line(source), decoded));
    EXPECT_EQ(decoded, source);

    RuntimeRecord form6;
    form6.F1_curr = 0.1f;  // dropped by form 6 as the 18th value
    ASSERT_TRUE(DecodeExact(test::Form6Line(source), form6));
    // The expected form 6 result is the source with the aux words zeroed. The form-7-only fields
    // keep the values of a freshly constructed record (0, -1, -1, 0). F1_curr matches because
    // `form6` was given the source's 0.1 beforehand.
    RuntimeRecord expected = source;
    expected.g_aux1 = expected.g_aux2 = 0;
    expected.F2_curr = 0;
    expected.g_effect_w = expected.g_effect_pct = -1;
    expected.g_combo = 0;
    EXPECT_EQ(form6, expected);
}

}  // namespace
}  // namespace kb70
