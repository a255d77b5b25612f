#pragma once
// Temporary folders and small files for the catalogue tests.
#include "core/catalogue/cataloguestore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace cattest {

namespace fs = std::filesystem;

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// src/
//   Top.EXE          1536 bytes
//   Sub Dir/
//     inner.ini      0 bytes
//     Deeper/
//       z.hpp        3 bytes
// One entry of each kind per folder, so the order of rows is fixed whatever the file system.
inline void WriteSampleFolder(const std::string& src) {
    fs::create_directories(src + "/Sub Dir/Deeper");
    WriteFile(src + "/Top.EXE", std::string(1536, 'x'));
    WriteFile(src + "/Sub Dir/inner.ini", "");
    WriteFile(src + "/Sub Dir/Deeper/z.hpp", "abc");
}

// Every row of a catalogue, in storage order.
inline std::vector<vantaro::CatalogueRow> StoredRows(const vantaro::TCatalogueStore& store) {
    std::vector<vantaro::CatalogueRow> rows;
    store.Scan([&](const vantaro::CatalogueRow& r) {
        rows.push_back(r);
        return true;
    });
    return rows;
}
inline std::vector<vantaro::CatalogueRow> StoredRows(const std::string& file) {
    return StoredRows(vantaro::TCatalogueStore::Open(file, vantaro::TCatalogueStore::Access::ReadOnly));
}

// A catalogue of these rows written through the store, as an import writes one; gives its path.
inline std::string StoreRows(const std::string& path, const std::vector<vantaro::CatalogueRow>& rows) {
    vantaro::TCatalogueStore store = vantaro::TCatalogueStore::Prepare(path);
    for (const auto& r : rows) store.Append(r);
    store.Close();
    return path;
}

inline std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vantaro-cat-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::setenv("VANTARO_HOME", (dir + "/home").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        // Restore permissions a test may have taken away, so the folder can go.
        for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    std::string Path(const std::string& rel) const { return dir + "/" + rel; }
    std::string dir;
};

} // namespace cattest
