#pragma once
// A personal data file on disk: parsed once (inidocument.h) and kept while it is unchanged on
// disk; every change rewrites the whole file atomically.
#include "core/databook/ini/inidocument.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct stat;

namespace vantaro {

// "Unable to write to <file>": the file on disk is left as it was.
class IniWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Cannot create file <file>".
class IniCreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TQuorinIniFile {
public:
    // Mode 1: the file is created empty (an existing one is emptied); IniCreateError when that fails.
    // Mode 2: nothing is done on disk.
    TQuorinIniFile(std::string path, int mode);

    const std::string& FileName() const { return path_; }

    // Writes the document `build` makes from nothing as the whole file, in one replacement, so
    // an existing file is never seen emptied or half-written. IniCreateError when that fails.
    void Create(const std::function<void(IniDocument&)>& build);

    std::string ReadIndexedString(std::string_view section, std::string_view name, int index,
                                  std::string_view def = {});
    int ReadIndexedInteger(std::string_view section, std::string_view name, int index, int def = 0);
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def = {});
    bool SectionExists(std::string_view section);

    // Each of these rewrites the file once; IniWriteError when it cannot be written.
    void WriteIndexedString(std::string_view section, std::string_view name, int index, std::string_view value);
    void WriteIndexedInteger(std::string_view section, std::string_view name, int index, int value);
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void EraseSectionIfPresent(std::string_view section);

    // The parsed file as it is now on disk (reparsed only when size, time or inode changed).
    // A missing or unreadable file reads as empty.
    std::shared_ptr<const IniDocument> Snapshot();
    // Applies several changes and writes the file once. On failure nothing changes on disk,
    // the next read sees the file as it is, and IniWriteError is thrown.
    void Update(const std::function<void(IniDocument&)>& edit);

    // True when the file exists but could not be read whole (it then reads as empty).
    bool Unreadable() {
        Refresh();
        return unreadable_;
    }

    // How many times the file was parsed; lets callers see that the cache holds.
    std::uint64_t ParseCount() const { return parses_; }

private:
    struct Stamp {
        bool exists = false;
        std::uint64_t size = 0, inode = 0, device = 0;
        std::int64_t mtimeSec = 0, mtimeNsec = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const struct stat& sb);
    Stamp StatFile() const;
    void Refresh();
    void WriteAtomically(IniDocument& doc, bool mustExist);

    std::string path_;
    std::shared_ptr<IniDocument> doc_;
    Stamp stamp_;
    bool valid_ = false;
    bool unreadable_ = false; // the file exists but could not be read whole
    std::uint64_t parses_ = 0;
};

} // namespace vantaro
