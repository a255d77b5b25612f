/*
 * Tests derive from DataBookTest. SetUp makes a unique folder under /tmp and points the
 * environment into it, and TearDown removes it. The helpers build paths inside the folder and
 * write or read files as raw bytes, so contents can be compared byte for byte.
 */
#pragma once
// A temporary folder per test, with HOME, XDG_* and VANTARO_HOME pointed into it.
#include "core/common/encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class DataBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/databook_test_XXXXXX";
        // mkdtemp fills the XXXXXX part in place, so on success tmpl holds the created folder's
        // name.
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
        // Owner permissions are restored first, so a test that took them away still lets the
        // folder be removed. Errors are ignored through ec.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // A data file with one web category named "web" holding one address named `webName`.
    std::string Book(const std::string& name, const std::string& webName) {
        const std::string path = Path(name);
        WriteBytes(path, vantaro::Utf8ToGb18030("[addrclass]\r\ncount=1\r\n0.htype=1\r\n0.hassociate=0\r\n"
                                                "0.hCategoryName=web\r\n[0]\r\ncount=1\r\n0.HName=" + webName + "\r\n"));
        return path;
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
