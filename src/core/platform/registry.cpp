/*
 * Keeps text values in one line-based file: a "[key path]" line followed by "name=text" lines,
 * with awkward bytes written as %XX. Reading, writing and removing each take gStoreMutex, load the
 * whole file, change it in memory and write all of it back, so calls within the process do not
 * lose each other's changes. Values under the Run key, under any root, are also mirrored as
 * autostart desktop entries that carry a marker line.
 */
#include "core/platform/registry.h"

#include "core/common/encoding.h"
#include "core/common/paths.h"
#include "core/platform/desktopentry.h"
#include "core/platform/specialfolders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantaro {

namespace {

std::mutex gStoreMutex;

struct Value {
    std::string name;
    std::string text;
};
struct Key {
    std::string path; // "HKEY_CURRENT_USER\Control Panel\Desktop"
    std::vector<Value> values;
};

const char* RootName(RegRoot root) {
    switch (root) {
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegRoot::Users: return "HKEY_USERS";
    case RegRoot::CurrentConfig: return "HKEY_CURRENT_CONFIG";
    }
    return "HKEY_CURRENT_USER";
}

// "\A\\B\" is the key A\B.
std::string CleanKeyPath(std::string_view keyPath) {
    std::string out;
    for (char c : keyPath) {
        // A backslash is dropped at the start and right after another one; the one trailing
        // backslash that can remain is popped below.
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::string FullKey(RegRoot root, std::string_view keyPath) {
    const std::string clean = CleanKeyPath(keyPath);
    // An empty or all-backslash path names the root itself, e.g. HKEY_CURRENT_USER.
    return clean.empty() ? std::string(RootName(root)) : std::string(RootName(root)) + "\\" + clean;
}

bool IsRunKey(std::string_view keyPath) { return EqualTextNoCase(CleanKeyPath(keyPath), kRunKey); }

// Bytes that would break a line of the store are written as %XX.
std::string Escape(std::string_view text, bool isName) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Names also escape '=', '[' and ']' because Load splits a value line at its first '=' and
        // takes a bracketed line as a key; text may keep '=' since only the first one splits. E.g.
        // a newline becomes %0A.
        const bool special = u < 32 || u == 127 || c == '%' || (isName && (c == '=' || c == '[' || c == ']'));
        if (special) {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' not followed by two hex digits is copied as it is.
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<Key> Load() {
    std::vector<Key> keys;
    // A missing or unreadable store, an empty path included, reads as no keys.
    std::ifstream in(RegistryStorePath(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // Lines ending in CR LF read the same as LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            keys.push_back({Unescape(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        const auto eq = line.find('=');
        // Lines without '=' and values before the first key line are dropped.
        if (eq == std::string::npos || keys.empty()) continue;
        keys.back().values.push_back({Unescape(line.substr(0, eq)), Unescape(line.substr(eq + 1))});
    }
    return keys;
}

bool Save(const std::vector<Key>& keys) {
    std::string bytes;
    for (const auto& key : keys) {
        bytes += "[" + Escape(key.path, true) + "]\n";
        for (const auto& v : key.values) bytes += Escape(v.name, true) + "=" + Escape(v.text, false) + "\n";
    }
    // The whole store is written with mode 0600, owner read and write only.
    return ReplaceFileWhole(RegistryStorePath(), bytes, 0600);
}

Key* FindKey(std::vector<Key>& keys, const std::string& path) {
    for (auto& key : keys)
        if (EqualTextNoCase(key.path, path)) return &key;
    return nullptr;
}

Value* FindValue(Key& key, std::string_view name) {
    for (auto& v : key.values)
        if (EqualTextNoCase(v.name, name)) return &v;
    return nullptr;
}

// Every autostart entry written here carries this line; its presence is what lets the entry be
// replaced or deleted later.
constexpr const char* kMarker = "X-Vantaro-RunValue=";

bool IsOurEntry(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(kMarker, 0) == 0) return true;
    return false;
}

bool EntryExists(const std::string& path) {
    struct stat st {};
    // lstat, so a link counts as an entry even when its target is gone.
    return ::lstat(path.c_str(), &st) == 0;
}

bool WriteAutostart(std::string_view name, std::string_view program) {
    const std::string path = AutostartEntryPath(name);
    if (path.empty()) return false;
    // Never take over an entry some other program put there.
    if (EntryExists(path) && !IsOurEntry(path)) return false;
    // Name and the marker line both take the value name through DesktopString; the value text
    // becomes the Exec line through ExecArgument.
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + DesktopString(name) +
                             "\nExec=" + ExecArgument(program) + "\nX-GNOME-Autostart-enabled=true\n" +
                             kMarker + DesktopString(name) + "\n";
    return ReplaceFileWhole(path, text, 0644);
}

void RemoveAutostart(std::string_view name) {
    const std::string path = AutostartEntryPath(name);
    if (!path.empty() && EntryExists(path) && IsOurEntry(path)) ::unlink(path.c_str());
}

} // namespace

std::string RegistryStorePath() {
    const std::string folder = SpecialFolderPath(37, false);
    // An empty folder gives an empty path, which makes RegWriteText fail and reads come back
    // empty.
    return folder.empty() ? std::string() : folder + "/registry.ini";
}

std::string AutostartEntryPath(std::string_view valueName) {
    const std::string folder = SpecialFolderPath(7, false);
    if (folder.empty()) return {};
    const std::string safe = SafeNameFromData(valueName);
    // A name that yields no safe file name gives an empty path, so WriteAutostart fails and
    // RemoveAutostart does nothing.
    return safe.empty() ? std::string() : folder + "/" + safe + ".desktop";
}

bool RegWriteText(RegRoot root, std::string_view keyPath, std::string_view valueName, std::string_view text) {
    std::lock_guard lock(gStoreMutex);
    if (RegistryStorePath().empty()) return false;
    auto keys = Load();
    const std::string full = FullKey(root, keyPath);
    Key* key = FindKey(keys, full);
    if (!key) {
        // A new key stores the cleaned full path, root included.
        keys.push_back({full, {}});
        key = &keys.back();
    }
    // An existing value keeps the spelling of its stored name; only its text changes.
    if (Value* v = FindValue(*key, valueName)) v->text = text;
    else key->values.push_back({std::string(valueName), std::string(text)});
    if (!Save(keys)) return false;
    // The store is saved before the autostart entry is written, so false here can come with the
    // value already stored.
    if (IsRunKey(keyPath)) return WriteAutostart(valueName, text);
    return true;
}

std::string RegReadText(RegRoot root, std::string_view keyPath, std::string_view valueName) {
    std::lock_guard lock(gStoreMutex);
    auto keys = Load();
    Key* key = FindKey(keys, FullKey(root, keyPath));
    if (!key) return {};
    const Value* v = FindValue(*key, valueName);
    return v ? v->text : std::string();
}

bool RegRemoveValue(RegRoot root, std::string_view keyPath, std::string_view valueName) {
    std::lock_guard lock(gStoreMutex);
    // The autostart entry goes first, even when the store has no such value and false is returned.
    if (IsRunKey(keyPath)) RemoveAutostart(valueName);
    auto keys = Load();
    Key* key = FindKey(keys, FullKey(root, keyPath));
    if (!key) return false;
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
        if (EqualTextNoCase(it->name, valueName)) {
            key->values.erase(it);
            return Save(keys);
        }
    }
    return false;
}

bool SetMenuShowDelay(int milliseconds) {
    // E.g. 400 is stored as the text "400".
    return RegWriteText(RegRoot::CurrentUser, "Control Panel\\Desktop", "MenuShowDelay", std::to_string(milliseconds));
}

bool SetBootTimeout(int seconds) {
    (void)seconds;
    return false;
}

} // namespace vantaro
