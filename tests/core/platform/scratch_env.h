/*
 * ScratchEnv gives each test a fresh folder made by mkdtemp and points the environment variables
 * into it. Set records each variable's value from before its first change in saved_. TearDown then
 * restores exactly that value, or unsets the variable if it was absent. Subclasses that override
 * SetUp or TearDown must call the base versions, as the fixtures here do.
 */
#pragma once
// A temporary home for one test: HOME, XDG_* and VANTARO_HOME point into it while the test
// runs and are restored afterwards, so no test touches the real ones.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vantaro::test {

class ScratchEnv : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantaro-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the made folder. A failure
        // stops SetUp.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // canonical resolves any symlinks in the temp path, so Path() strings match the paths the
        // code under test resolves.
        root_ = std::filesystem::canonical(pattern).string();
        Set("HOME", root_ + "/home");
        Set("XDG_CONFIG_HOME", root_ + "/config");
        Set("XDG_DATA_HOME", root_ + "/data");
        Set("XDG_CACHE_HOME", root_ + "/cache");
        Set("VANTARO_HOME", root_ + "/vantaro");
        // Only home is created. The config, data and cache folders stay absent until a test or the
        // code under test makes them.
        std::filesystem::create_directories(root_ + "/home");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ec;
        // Owner permissions are restored first so remove_all can enter folders a test made
        // read-only. The error code keeps cleanup failures silent.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }

    // Sets (or with nullopt unsets) a variable for this test only.
    void Set(const std::string& name, std::optional<std::string> value) {
        // Only the first Set of a name saves the old value, so repeated calls still restore the
        // value from before the test.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

    std::string Path(const std::string& rel) const { return root_ + "/" + rel; }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string root_;

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace vantaro::test
