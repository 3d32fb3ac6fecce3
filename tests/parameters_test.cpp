/*
 * Checks how the texts of an input form become numbers and then play parameters. Tables of texts
 * pin down read_real and read_integer first, with their rounding, saturation, signed zeros and
 * very long inputs, then the functions that tell where a reading stops. The later tests hand full
 * sets of texts to parse_parameters, many of them through message_for, which changes one field of
 * the defaults and returns the failed rule's message. The last test cuts texts with fit_input_text
 * before they are parsed.
 */
#include "kestrel/parameters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

namespace kestrel {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Code page 932 bytes of the full-width characters used below.
const std::string FW_THREE = "\x82\x52";  // "３"
// These strings must stay above the tables that join them: objects in one file are initialised in
// the order of their definition, so a table placed higher would use strings not yet built.
const std::string FW_ONE = "\x82\x50";    // "１"
const std::string FW_TWO = "\x82\x51";    // "２"
const std::string FW_FIVE = "\x82\x54";   // "５"
const std::string FW_ZERO = "\x82\x4f";   // "０"
const std::string FW_EIGHT = "\x82\x57";  // "８"
const std::string FW_NINE = "\x82\x58";   // "９"
const std::string FW_STOP = "\x81\x44";   // "．"
const std::string FW_MINUS = "\x81\x7c";  // "－"
const std::string FW_BLANK = "\x81\x40";  // full-width blank
const std::string YEN = "\x89\x7e";       // "円"

// The two expected values are separate because the integer is not the real cut short. The integer
// reader knows no exponent, so "1e1" is 10 as a real but 1 as an integer, and "1E-1" is 0.1 but
// also 1.
struct ReadCase {
    std::string text;
    double real;
    // Out-of-range texts saturate at the 32-bit limits. The lowest is written -2147483647 - 1
    // because 2147483648 does not fit an int before the minus applies.
    std::int32_t integer;
};

// One table for both readers: what each makes of the same text.
const ReadCase READ_CASES[] = {
    {"3.5", 3.5, 3},
    {"  3.5", 3.5, 3},
    {"3.5" + YEN, 3.5, 3},
    {"5.", 5, 5},
    {".5", 0.5, 0},
    {".", 0, 0},
    {"+7", 7, 7},
    {"- 7", 0, 0},
    {"1e1", 10, 1},
    {"1d1", 10, 1},
    {"1D1", 10, 1},
    {"1E-1", 0.1, 1},
    {"2.5e+2x", 250, 2},
    {"3e", 3, 3},
    {"3e+", 3, 3},
    {"3d-", 3, 3},
    {"3ee1", 3, 3},
    {"0x10", 0, 0},
    {"inf", 0, 0},
    {"nan", 0, 0},
    {"2,5", 2, 2},
    {"1e999", INF, 1},
    {"-1e999", -INF, -1},
    {"99999999999", 99999999999.0, 2147483647},
    {"-99999999999", -99999999999.0, -2147483647 - 1},
    {"2147483647", 2147483647.0, 2147483647},
    {"2147483648", 2147483648.0, 2147483647},
    {"-2147483648", -2147483648.0, -2147483647 - 1},
    {"-2147483649", -2147483649.0, -2147483647 - 1},
    {FW_THREE, 0, 0},
    {"3" + FW_STOP + "5", 3, 3},
    {FW_MINUS + "3", 0, 0},
    {FW_BLANK + "3", 0, 0},
    {"", 0, 0},
    {" \t\n\v\f\r12", 12, 12},
    {"+-1", 0, 0},
    {"1.2.3", 1.2, 1},
    {"00012.50", 12.5, 12},
    {"-.25", -0.25, 0},
    {"12 34", 12, 12},
    {std::string("1\0"
                 "2",
                 3),
     1, 1},
};

TEST(Readers, ReadTheTableOfTexts) {
    for (const ReadCase& c : READ_CASES) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        // An exact comparison, with no tolerance. It holds for infinities but cannot tell -0 from
        // +0, so the sign of zero has tests of its own.
        EXPECT_EQ(read_real(c.text), c.real);
        EXPECT_EQ(read_integer(c.text), c.integer);
    }
}

TEST(Readers, RealConversionIsCorrectlyRounded) {
    // The digits are the exact value of the double nearest 0.1, so a reader that stops after some
    // 17 digits would pass too; the next lines need the later digits.
    EXPECT_EQ(read_real("0.1000000000000000055511151231257827021181583404541015625"), 0.1);
    EXPECT_EQ(read_real("9007199254740993"), 9007199254740992.0);  // a tie: to even
    // 2^53 + 1 lies halfway between two doubles. A single nonzero digit far to the right breaks
    // the tie upwards, so trailing digits may not be dropped before rounding.
    EXPECT_EQ(read_real("9007199254740993.000000000000000000001"), 9007199254740994.0);
    EXPECT_EQ(read_real("1.7976931348623157e308"), std::numeric_limits<double>::max());
    EXPECT_EQ(read_real("4.9406564584124654e-324"), std::numeric_limits<double>::denorm_min());
    // 400 zeros after the point, then the exponent brings the value back to 0.1
    EXPECT_EQ(read_real("0." + std::string(400, '0') + "1e400"), 0.1);
    // The digits alone would overflow, as 1e400. The range can be judged only once the exponent is
    // applied, which here gives exactly 1.
    EXPECT_EQ(read_real("1" + std::string(400, '0') + "e-400"), 1.0);
}

TEST(Readers, OutOfRangeRealsSaturateToInfinityOrZeroOfTheirSign) {
    EXPECT_EQ(read_real("1" + std::string(400, '0')), INF);
    // This exponent does not fit 64 bits, so it has to saturate while it is read; wrapping round
    // could turn it into a small or negative one.
    EXPECT_EQ(read_real("1e99999999999999999999999"), INF);
    EXPECT_EQ(read_real("-0.001e99999999999"), -INF);

    const double tiny = read_real("1e-999");
    EXPECT_EQ(tiny, 0.0);
    EXPECT_FALSE(std::signbit(tiny));
    // The value is -1e-501, far below the smallest subnormal. It compares equal to 0.0 whatever
    // its sign, hence the separate look at the sign bit.
    const double negative_tiny = read_real("-0." + std::string(500, '0') + "1");
    EXPECT_EQ(negative_tiny, 0.0);
    EXPECT_TRUE(std::signbit(negative_tiny));
    // A zero stays zero however large its exponent; deciding by the exponent alone would give
    // infinity.
    EXPECT_EQ(read_real("0e99999999999"), 0.0);
}

// Texts of any length: whether a text reads as 0, a finite value or an infinity depends on
// where its leading digit and its exponent put it, however many digits lie between.
struct LongRealCase {
    // Names the row in a failure trace, where the text itself could run to hundreds of thousands
    // of characters.
    std::string what;
    std::string text;
    double real;
};

std::string zeros(std::size_t count) {
    return std::string(count, '0');
}

// Each exponent offsets the zeros written out. A 1 with 150,000 zeros is 1e150000, and e-200000
// takes it to 1e-50000, which reads as 0. After the point, 200,000 zeros and a 1 make 1e-200001,
// and e250000 lifts that to 1e49999, an infinity. Clamping the exponent at a limit smaller than
// the digit count would spoil the rows that come back to 1 or 1.7.
const LongRealCase LONG_REAL_CASES[] = {
    {"1e-50000 written with 150,000 zeros", "1" + zeros(150000) + "e-200000", 0.0},
    {"1e49999 written with 200,000 zeros", "0." + zeros(200000) + "1e250000", INF},
    {"-1e49999 written with 200,000 zeros", "-0." + zeros(200000) + "1e250000", -INF},
    {"1 written with 150,000 zeros", "1" + zeros(150000) + "e-150000", 1.0},
    {"1.7 written with 200,000 zeros", "0." + zeros(200000) + "17e200001", 1.7},
    {"a subnormal written with 150,000 zeros", "1" + zeros(150000) + "e-150309", 1e-309},
    {"the largest double, 200,000 zeros on", "0." + zeros(200000) + "17976931348623157e200309",
     std::numeric_limits<double>::max()},
    {"an exponent beyond 64 bits after 200,000 zeros",
     "0." + zeros(200000) + "1e" + std::string(30, '9'), INF},
    {"a negative exponent beyond 64 bits after 150,000 digits",
     "1" + zeros(150000) + "e-" + std::string(30, '9'), 0.0},
    {"150,000 digits of 9, then point one", std::string(150000, '9') + ".1e-149999", 10.0},
};

TEST(Readers, LongTextsReadExactly) {
    for (const LongRealCase& c : LONG_REAL_CASES) {
        SCOPED_TRACE(c.what);
        const double value = read_real(c.text);
        EXPECT_EQ(value, c.real);
        // Needed for the rows that read as 0, since a negative zero would pass the comparison
        // above.
        EXPECT_EQ(std::signbit(value), std::signbit(c.real));
    }
}

TEST(Readers, MinusZeroIsNegativeZero) {
    EXPECT_TRUE(std::signbit(read_real("-0")));
    EXPECT_TRUE(std::signbit(read_real("-0.000")));
    EXPECT_EQ(read_integer("-0"), 0);
}

// Hostile texts get a defined value and never crash or hang.
TEST(Readers, HostileTextsReadAsDefinedValues) {
    EXPECT_EQ(read_real(std::string(10000, '9')), INF);
    EXPECT_EQ(read_integer(std::string(10000, '9')), 2147483647);
    EXPECT_EQ(read_integer("-" + std::string(10000, '9')), -2147483647 - 1);
    EXPECT_EQ(read_real(std::string(10000, ' ')), 0);
    // Ten thousand threes differ from a third by far less than half a unit in the last place, so
    // both sides round to the same double.
    EXPECT_EQ(read_real("0." + std::string(10000, '3')), 1.0 / 3.0);
    // One sign is accepted at most, so the reading ends at the second minus without having met a
    // digit.
    EXPECT_EQ(read_real(std::string(5000, '-') + std::string(5000, '.')), 0);
    EXPECT_EQ(read_real("+-.+-.+-.e"), 0);
    EXPECT_EQ(read_real(std::string(10000, '\0')), 0);

    std::string high_bytes;
    // The counter is an int because an 8-bit one would wrap from 0xFF to 0 and never end the loop.
    // Where char is signed these bytes are negative, which must not make them pass for digits or
    // blanks.
    for (int b = 0x80; b <= 0xFF; ++b) {
        high_bytes.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(read_real(high_bytes), 0);
    EXPECT_EQ(read_integer(high_bytes), 0);
    EXPECT_EQ(read_real("7" + high_bytes), 7);
    EXPECT_EQ(read_integer("7" + high_bytes), 7);
}

// The initial texts of the input boxes, in field order.
const InputTexts DEFAULT_TEXTS{"3.0", "20.0", "98.0", "0", "12", "2500", "1", "1000"};

// Indexed by field, in the order of DEFAULT_TEXTS. An entry left out would still compile and leave
// a null pointer at the end, so a new field needs its message here.
const char* const MESSAGES[INPUT_COUNT] = {
    "換金率：0<換金率≦4の数字を半角で入れてください",
    "回転率：１５より大きい数字を半角で入力してください",
    "大当出玉：０～２００の間の数字を半角で入力してください",
    "時短増減：－１０～１０の間の数字を半角で入力してください",
    "打つ時間：０～２０の間の数字を半角で入力してください",
    "貯玉：０以上の整数を半角で入力してください",
    "持ち越し：０か１を半角で入力してください",
    "日数：１～１０００の整数を半角で入力してください",
};

// The message parse_parameters gives when field holds text and every other field its default;
// empty when all rules pass.
std::string message_for(std::size_t field, const std::string& text) {
    // A fresh copy each time, so that a message can come only from the field under test as long as
    // the defaults pass.
    InputTexts texts = DEFAULT_TEXTS;
    texts[field] = text;
    const ParseResult result = parse_parameters(texts);
    // get_if gives null when the result holds parameters instead of a failure, which leads to the
    // empty string below.
    if (const auto* failure = std::get_if<ValidationFailure>(&result)) {
        return std::string(failure->message);
    }
    return "";
}

// The field counts from 0, and a row that does not pass must give exactly the message at that
// index in MESSAGES.
struct RuleCase {
    std::size_t field;
    std::string text;
    bool passes;
};

// Each rule's passing and failing edges.
const RuleCase RULE_CASES[] = {
    {0, "4", true},
    {0, "4.0001", false},
    {0, "0", false},
    {0, "-0", false},
    {0, "0.0001", true},
    {0, "1e1", false},
    {0, "1d1", false},
    {0, "", false},
    {0, "1e-320", true},
    {1, "15", true},
    {1, "14.999", false},
    {1, "1e999", true},
    {1, "", false},
    {2, "0", true},
    {2, "-0", true},
    {2, "200", true},
    {2, "200.5", false},
    {2, "-0.1", false},
    {2, FW_NINE + FW_EIGHT, true},
    {2, "", true},
    {3, "-10", true},
    {3, "10", true},
    {3, "-10.5", false},
    {3, "10.5", false},
    {3, "", true},
    {3, "-1e999", false},
    {4, "0", false},
    {4, "0.001", true},
    {4, "20", true},
    {4, "20.01", false},
    {4, FW_ONE + FW_TWO, false},
    {4, "3.5" + YEN, true},
    {4, "-1", false},
    {5, "2.5", true},
    {5, "-1", false},
    {5, "0", true},
    {5, "1e999", true},
    {5, FW_TWO + FW_FIVE + FW_ZERO + FW_ZERO, true},
    {5, "-1e-999", true},
    {6, "1.9", true},
    {6, "2", false},
    {6, "-1", false},
    {6, "", true},
    {6, FW_ONE, true},
    {6, "0", true},
    {7, "1000", true},
    {7, "1001", false},
    {7, "0", false},
    {7, "10.5", true},
    {7, "1e3", true},
    {7, "99999999999", false},
    {7, "-99999999999", false},
    {7, "1", true},
    {7, "", false},
};

// Where a reading stops, for the warnings of a front end: a number to the end, no number,
// or a number followed by what is not read; an empty text is a plain 0. And how many bytes
// the reading takes, which the page shows beside each box.
TEST(Readers, TellWhetherATextReadsWhole) {
    using kestrel::TextReading;
    const struct {
        const char* text;
        TextReading real;
        TextReading integer;
        // Leading blanks and the sign count once a number is found: "  -3.5" takes 6 bytes as a
        // real and 4 as an integer. With no number the length is 0, even for a text of blanks. An
        // exponent without digits is given back, so "3e+" takes 1.
        std::size_t real_length;  // the bytes each reading takes
        std::size_t integer_length;
    } cases[] = {
        {"", TextReading::Whole, TextReading::Whole, 0, 0},
        {"12", TextReading::Whole, TextReading::Whole, 2, 2},
        {"  -3.5", TextReading::Whole, TextReading::StopsEarly, 6, 4},
        {"1e3", TextReading::Whole, TextReading::StopsEarly, 3, 1},
        {"2D-1", TextReading::Whole, TextReading::StopsEarly, 4, 1},
        {"3e+", TextReading::StopsEarly, TextReading::StopsEarly, 1, 1},
        {".5", TextReading::Whole, TextReading::NoNumber, 2, 0},
        {"5.", TextReading::Whole, TextReading::StopsEarly, 2, 1},
        {"2,500", TextReading::StopsEarly, TextReading::StopsEarly, 1, 1},
        {"3 ", TextReading::StopsEarly, TextReading::StopsEarly, 1, 1},
        {"abc", TextReading::NoNumber, TextReading::NoNumber, 0, 0},
        {"   ", TextReading::NoNumber, TextReading::NoNumber, 0, 0},
        {"-", TextReading::NoNumber, TextReading::NoNumber, 0, 0},
        {".", TextReading::NoNumber, TextReading::NoNumber, 0, 0},
        {"\x82\x52", TextReading::NoNumber, TextReading::NoNumber, 0, 0},  // a full-width 3
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrel::real_text_reading(c.text), c.real) << '"' << c.text << '"';
        EXPECT_EQ(kestrel::integer_text_reading(c.text), c.integer) << '"' << c.text << '"';
        EXPECT_EQ(kestrel::real_reading_length(c.text), c.real_length) << '"' << c.text << '"';
        EXPECT_EQ(kestrel::integer_reading_length(c.text), c.integer_length)
            << '"' << c.text << '"';
    }
}

// The rules judge the value read, not the text. "1e3" in the days field passes because it reads as
// 1, and "1.9" for the carry-over because it reads as 1 too. Full-width digits read as 0, which
// passes where 0 is allowed (field 2) and fails where it is not (field 4).
TEST(ParseParameters, RuleEdges) {
    for (const RuleCase& c : RULE_CASES) {
        // The trace numbers fields from 1, while the tables count from 0.
        SCOPED_TRACE("field " + std::to_string(c.field + 1) + " text \"" + c.text + "\"");
        EXPECT_EQ(message_for(c.field, c.text), c.passes ? "" : MESSAGES[c.field]);
    }
}

TEST(ParseParameters, DefaultsPassWithTheirValues) {
    const ParseResult result = parse_parameters(DEFAULT_TEXTS);
    // A fatal check, because std::get on the wrong alternative would throw in the next line.
    ASSERT_TRUE(std::holds_alternative<PlayParameters>(result));
    const PlayParameters& p = std::get<PlayParameters>(result);
    EXPECT_EQ(p.exchange_rate, 3.0);
    EXPECT_EQ(p.spin_rate, 20.0);
    EXPECT_EQ(p.payout_per_round, 98.0);
    EXPECT_EQ(p.bonus_ball_delta, 0.0);
    EXPECT_EQ(p.play_hours, 12.0);
    EXPECT_EQ(p.stored_balls, 2500.0);
    EXPECT_EQ(p.carry_over, 1);
    EXPECT_EQ(p.days, 1000);
}

// Ball counts keep their fraction, while the carry-over and the days are whole numbers cut at the
// point, so "10.5" days become 10. The full-width 1 is accepted, yet its value is 0.
TEST(ParseParameters, FractionsAndFullWidthTextsKeepTheirReadValues) {
    InputTexts texts = DEFAULT_TEXTS;
    const std::string fw_one = FW_ONE;
    texts[2] = "97.5";
    texts[5] = "2.5";
    texts[6] = fw_one;  // reads as 0
    texts[7] = "10.5";
    const ParseResult result = parse_parameters(texts);
    ASSERT_TRUE(std::holds_alternative<PlayParameters>(result));
    const PlayParameters& p = std::get<PlayParameters>(result);
    EXPECT_EQ(p.payout_per_round, 97.5);
    EXPECT_EQ(p.stored_balls, 2.5);
    EXPECT_EQ(p.carry_over, 0);
    EXPECT_EQ(p.days, 10);
}

TEST(ParseParameters, OnlyTheFirstFailedRuleIsReported) {
    InputTexts texts = DEFAULT_TEXTS;
    texts[0] = "5";
    texts[7] = "0";
    ParseResult result = parse_parameters(texts);
    ASSERT_TRUE(std::holds_alternative<ValidationFailure>(result));
    EXPECT_EQ(std::get<ValidationFailure>(result).message, MESSAGES[0]);

    texts = {"", "", "", "", "", "", "", ""};  // an empty form fails first on the exchange rate
    result = parse_parameters(texts);
    EXPECT_EQ(std::get<ValidationFailure>(result).message, MESSAGES[0]);

    texts = DEFAULT_TEXTS;
    // Three rules fail here, in fields 4, 6 and 7, and the lowest field is the one reported. This
    // shows the order holds in the middle of the form as well as at its start.
    texts[4] = "0";
    texts[6] = "2";
    texts[7] = "";
    result = parse_parameters(texts);
    EXPECT_EQ(std::get<ValidationFailure>(result).message, MESSAGES[4]);
}

TEST(FitInputText, KeepsTheFirst254Bytes) {
    // 305 bytes in all, cut to 254; a text already short enough comes back unchanged, without
    // padding.
    const std::string long_days = "1000" + std::string(300, ' ') + "x";
    EXPECT_EQ(fit_input_text(long_days).size(), MAX_INPUT_BYTES);
    EXPECT_EQ(fit_input_text("12"), "12");

    // 252 blanks then "1001": the whole text fails, its first 254 bytes ("10") pass.
    const std::string days = std::string(252, ' ') + "1001";
    // Uncut, the text reads as 1001, one day over the limit.
    EXPECT_EQ(message_for(7, days), MESSAGES[7]);
    EXPECT_EQ(message_for(7, std::string(fit_input_text(days))), "");  // "10" passes

    // A number that starts past the cut is not seen at all.
    const std::string hours = std::string(254, ' ') + "12";
    // The cut leaves 254 blanks, which read as 0, and 0 hours breaks the rule although the full
    // text says 12.
    EXPECT_EQ(message_for(4, std::string(fit_input_text(hours))), MESSAGES[4]);
}

}  // namespace
}  // namespace kestrel
