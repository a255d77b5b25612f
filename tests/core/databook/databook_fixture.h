#pragma once
// A temporary folder per test, with HOME, XDG_* and VANTARO_HOME pointed into it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

class DataBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/databook_test_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ::setenv("HOME", dir_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir_ + "/cache").c_str(), 1);
        ::setenv("VANTARO_HOME", (dir_ + "/home").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs `cdvault-cli data ARGS` (ARGS as shell words); its standard output goes to *out and
    // its error output to *err. Returns the exit code.
    int RunDataCli(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
        const std::string errPath = Path("cli-err.txt");
        const std::string cmd = std::string(VANTARO_CLI_PATH) + " data " + args + " 2>" + errPath;
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string text;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        const int status = ::pclose(p);
        if (out) *out = text;
        if (err) *err = ReadBytes(errPath);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_;
};
