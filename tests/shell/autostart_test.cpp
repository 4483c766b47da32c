/*
 * Checks enabling, disabling and querying an autostart desktop entry, with XDG_CONFIG_HOME pointed
 * at a temporary folder that SetUp clears and TearDown removes.
 */
#include "shell/autostart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

class Autostart : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, and clearing the folder removes
        // anything left from an earlier run.
        dir_ = std::filesystem::temp_directory_path() / ("kvn-autostart-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        // Redirecting XDG_CONFIG_HOME makes the entry land in dir_/autostart/<id>.desktop, which
        // read_entry opens.
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string read_entry() const {
        std::ifstream in(dir_ / "autostart" / "com.example.app.desktop");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path dir_;
    // A name with a space and a path with spaces and quotes test how the Exec line is escaped.
    kvn::shell::AutostartEntry entry_{"Kavendel Lite", "com.example.app", "/opt/My Apps/kavendel \"lite\""};
};

TEST_F(Autostart, EnableTwiceThenDisable) {
    EXPECT_EQ(kvn::shell::set_autostart(entry_, true), std::nullopt);
    // Enabling an entry that is already enabled must also return no error.
    EXPECT_EQ(kvn::shell::set_autostart(entry_, true), std::nullopt);
    EXPECT_TRUE(kvn::shell::autostart_enabled(entry_));
    const std::string text = read_entry();
    // The Exec value is wrapped in double quotes, and the quotes inside it are escaped with
    // backslashes.
    EXPECT_NE(text.find("Exec=\"/opt/My Apps/kavendel \\\"lite\\\"\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Name=Kavendel Lite\n"), std::string::npos);
    EXPECT_EQ(kvn::shell::set_autostart(entry_, false), std::nullopt);
    EXPECT_FALSE(kvn::shell::autostart_enabled(entry_));
    // Disabling what is already off is not an error.
    EXPECT_EQ(kvn::shell::set_autostart(entry_, false), std::nullopt);
}

TEST_F(Autostart, UnwritableFolderGivesAnErrorText) {
    std::filesystem::create_directories(dir_);
    // A plain file where the autostart folder should be stops the entry from being written, and
    // the error text must mention "autostart".
    std::ofstream(dir_ / "autostart") << "a file where the folder should be";
    auto error = kvn::shell::set_autostart(entry_, true);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("autostart"), std::string::npos) << *error;
}

}  // namespace
