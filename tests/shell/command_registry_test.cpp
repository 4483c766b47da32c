/*
 * Checks that CommandRegistry looks up a command by name, checks and converts each declared
 * argument by its ArgKind, and refuses bad input with a descriptive error before the command body
 * runs. It also checks that a name can be registered only once. The table-driven test sends JSON
 * arguments to a registry in which each command echoes back what it read.
 */
#include "shell/command_registry.h"

#include <gtest/gtest.h>

namespace {

using kvn::shell::ArgKind;
using kvn::shell::Args;
using kvn::shell::CommandRegistry;
using kvn::shell::CommandResult;
using kvn::shell::CommandThread;

// One command per argument kind; the body echoes what it read so a test sees the typed value.
CommandRegistry make_registry() {
    CommandRegistry r;
    r.add({"text", {{"title", ArgKind::Text}}, CommandThread::Gui,
           [](const Args& a) { return CommandResult::ok(boost::json::string(a.text("title"))); }});
    // "fileName" is required and "folder" may be absent or null, and the body returns null in both
    // of those cases.
    r.add({"opt", {{"fileName", ArgKind::Text}, {"folder", ArgKind::OptionalText}}, CommandThread::Gui,
           [](const Args& a) {
               auto f = a.optional_text("folder");
               return CommandResult::ok(f ? boost::json::value(boost::json::string(*f)) : boost::json::value());
           }});
    r.add({"flag", {{"enabled", ArgKind::Bool}}, CommandThread::Gui,
           [](const Args& a) { return CommandResult::ok(a.boolean("enabled")); }});
    // "lowLatency" must be present and a boolean to pass validation, even though the body echoes
    // only the two integers.
    r.add({"overlay_update",
           {{"latencyMs", ArgKind::U32}, {"durationSecs", ArgKind::U64}, {"lowLatency", ArgKind::Bool}},
           CommandThread::Gui,
           [](const Args& a) {
               return CommandResult::ok(boost::json::array{a.u32("latencyMs"), a.u64("durationSecs")});
           }});
    // A Json argument takes any value and, as the any_absent_is_null case shows, reads as null
    // when the argument is missing.
    r.add({"any", {{"data", ArgKind::Json}}, CommandThread::Gui,
           [](const Args& a) { return CommandResult::ok(a.json("data")); }});
    r.add({"none", {}, CommandThread::Gui, [](const Args&) { return CommandResult::ok(); }});
    return r;
}

struct Case {
    const char* name;
    const char* command;
    const char* args;
    bool ok;
    const char* expect;  // the JSON result when ok, a fragment of the error otherwise
};

class RegistryArgs : public testing::TestWithParam<Case> {};

TEST_P(RegistryArgs, ReadsOrRefusesBeforeTheBodyRuns) {
    const Case& c = GetParam();
    auto registry = make_registry();
    // The args string is parsed into a JSON value first, so each case can also pass a non-object
    // such as "null" or an array.
    CommandResult r = registry.invoke(c.command, boost::json::parse(c.args));
    if (c.ok) {
        ASSERT_TRUE(r.is_ok()) << *r.error;
        EXPECT_EQ(boost::json::serialize(r.value), c.expect);
    } else {
        ASSERT_FALSE(r.is_ok()) << "accepted: " << boost::json::serialize(r.value);
        // A failure passes when the error contains the fragment, so a short fragment like
        // "`folder`" only checks which argument was blamed.
        EXPECT_NE(r.error->find(c.expect), std::string::npos) << *r.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegistryArgs,
    testing::Values(
        Case{"text_ok", "text", R"({"title":"hi"})", true, R"("hi")"},
        Case{"text_missing", "text", R"({})", false, "invalid args `title` for command `text`: expected a string, got nothing"},
        Case{"text_wrong_type", "text", R"({"title":5})", false, "expected a string, got number 5"},
        Case{"optional_absent", "opt", R"({"fileName":"a"})", true, "null"},
        Case{"optional_null", "opt", R"({"fileName":"a","folder":null})", true, "null"},
        Case{"optional_given", "opt", R"({"fileName":"a","folder":"/tmp"})", true, R"("/tmp")"},
        Case{"optional_wrong_type", "opt", R"({"fileName":"a","folder":1})", false, "`folder`"},
        Case{"required_before_optional", "opt", R"({"folder":"x"})", false, "`fileName`"},
        Case{"bool_ok", "flag", R"({"enabled":true})", true, "true"},
        Case{"bool_as_text", "flag", R"({"enabled":"true"})", false, "expected a boolean"},
        Case{"u32_ok", "overlay_update", R"({"latencyMs":12,"durationSecs":5,"lowLatency":false})", true, "[12,5]"},
        Case{"u32_js_double_integer", "overlay_update", R"({"latencyMs":12.0,"durationSecs":5,"lowLatency":false})",
             true, "[12,5]"},
        Case{"u32_fraction", "overlay_update", R"({"latencyMs":12.5,"durationSecs":5,"lowLatency":false})", false,
             "invalid args `latencyMs` for command `overlay_update`: expected an unsigned 32-bit integer"},
        Case{"u32_negative", "overlay_update", R"({"latencyMs":-1,"durationSecs":5,"lowLatency":false})", false,
             "`latencyMs`"},
        Case{"u32_overflow", "overlay_update", R"({"latencyMs":4294967296,"durationSecs":5,"lowLatency":false})",
             false, "`latencyMs`"},
        Case{"u32_max", "overlay_update", R"({"latencyMs":4294967295,"durationSecs":5,"lowLatency":false})", true,
             "[4294967295,5]"},
        Case{"u64_large", "overlay_update",
             R"({"latencyMs":1,"durationSecs":18446744073709551615,"lowLatency":false})", true,
             "[1,18446744073709551615]"},
        Case{"u64_fraction", "overlay_update", R"({"latencyMs":1,"durationSecs":0.5,"lowLatency":false})", false,
             "`durationSecs`"},
        Case{"any_object", "any", R"({"data":{"eventType":"mousemove","nx":0.5}})", true,
             R"({"eventType":"mousemove","nx":5E-1})"},
        Case{"any_absent_is_null", "any", R"({})", true, "null"},
        Case{"no_args_null", "none", "null", true, "null"},
        Case{"args_not_object", "none", "[1,2]", false, "expected an object of named arguments"},
        Case{"unknown_command", "no_such_command", "{}", false, "command no_such_command not found"}),
    [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

// The counter shows that a string "1" for a U32 argument is refused before the body runs, and that
// a real number then runs the body exactly once.
TEST(Registry, BodyDoesNotRunOnBadArguments) {
    CommandRegistry r;
    int calls = 0;
    r.add({"count", {{"n", ArgKind::U32}}, CommandThread::Gui, [&](const Args&) {
               ++calls;
               return CommandResult::ok();
           }});
    EXPECT_FALSE(r.invoke("count", boost::json::parse(R"({"n":"1"})")).is_ok());
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(r.invoke("count", boost::json::parse(R"({"n":1})")).is_ok());
    EXPECT_EQ(calls, 1);
}

// The second add returns false and keeps the first body, so invoking "a" still gives 1.
TEST(Registry, RefusesASecondRegistrationOfTheSameName) {
    CommandRegistry r;
    EXPECT_TRUE(r.add({"a", {}, CommandThread::Gui, [](const Args&) { return CommandResult::ok(1); }}));
    EXPECT_FALSE(r.add({"a", {}, CommandThread::Gui, [](const Args&) { return CommandResult::ok(2); }}));
    // A null args value is accepted for a command that takes no arguments.
    EXPECT_EQ(r.invoke("a", nullptr).value, 1);
}

}  // namespace
