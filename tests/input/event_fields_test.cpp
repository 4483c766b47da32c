/*
 * Table tests for the field readers of input events. Each JSON text is parsed into an object and
 * handed to read_number, read_text or read_button. The tables fix which JSON kinds each reader
 * accepts and what it falls back to for anything else.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include <boost/json.hpp>

#include "input/input_dispatcher.h"

namespace {

using kvn::input::MouseButton;

struct NumberCase {
    const char* json;
    std::optional<double> expected;
    friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.json; }
};

class ReadNumber : public testing::TestWithParam<NumberCase> {};

// Every JSON number kind is accepted, whether signed, unsigned or floating. Strings, booleans,
// null and a missing key give nullopt.
TEST_P(ReadNumber, AcceptsAnyJsonNumberOnly) {
    const auto event = boost::json::parse(GetParam().json).as_object();
    EXPECT_EQ(kvn::input::read_number(event, "nx"), GetParam().expected);
}

// The largest unsigned 64-bit value is parsed by Boost.JSON as an unsigned integer, and
// read_number must still turn it into a double.
INSTANTIATE_TEST_SUITE_P(Fields, ReadNumber,
                         testing::Values(NumberCase{R"({"nx":1})", 1.0}, NumberCase{R"({"nx":-2})", -2.0},
                                         NumberCase{R"({"nx":0.25})", 0.25},
                                         NumberCase{R"({"nx":18446744073709551615})", 18446744073709551615.0},
                                         NumberCase{R"({"nx":"0.5"})", std::nullopt},
                                         NumberCase{R"({"nx":true})", std::nullopt},
                                         NumberCase{R"({"nx":null})", std::nullopt}, NumberCase{R"({})", std::nullopt}));

// A number under a text key gives the empty string, the same result as a missing key.
TEST(ReadText, MissingOrNotTextIsEmpty) {
    const auto event = boost::json::parse(R"({"key":"a","code":5})").as_object();
    EXPECT_EQ(kvn::input::read_text(event, "key"), "a");
    EXPECT_EQ(kvn::input::read_text(event, "code"), "");
    EXPECT_EQ(kvn::input::read_text(event, "eventType"), "");
}

struct ButtonCase {
    const char* json;
    MouseButton expected;
    friend void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.json; }
};

class ReadButton : public testing::TestWithParam<ButtonCase> {};

// Only the integers 1 and 2 select Middle and Right. The value 2.0 is parsed as a double, so, like
// fractions, negatives, 3, strings and a missing key, it falls back to Left.
TEST_P(ReadButton, OnlyWholeOneAndTwoLeaveTheLeftButton) {
    EXPECT_EQ(kvn::input::read_button(boost::json::parse(GetParam().json).as_object()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, ReadButton,
                         testing::Values(ButtonCase{R"({"button":0})", MouseButton::Left},
                                         ButtonCase{R"({"button":1})", MouseButton::Middle},
                                         ButtonCase{R"({"button":2})", MouseButton::Right},
                                         ButtonCase{R"({"button":2.0})", MouseButton::Left},
                                         ButtonCase{R"({"button":1.5})", MouseButton::Left},
                                         ButtonCase{R"({"button":-1})", MouseButton::Left},
                                         ButtonCase{R"({"button":3})", MouseButton::Left},
                                         ButtonCase{R"({"button":"2"})", MouseButton::Left},
                                         ButtonCase{R"({})", MouseButton::Left}));

}  // namespace
