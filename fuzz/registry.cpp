// The registry store: any file loads, and writing one value leaves every other value reading the
// same and the new one reading as written.
//
// Input: the store's bytes. Its last line, when it starts with "#set ", names the value to write
// instead of being part of the file: "#set KEY\tNAME\tTEXT" (under HKEY_CURRENT_USER).
#include "scratch.h"

#include "core/common/encoding.h"
#include "core/platform/registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

using namespace vantaro;

namespace {

struct Change {
    std::string key = "Software\\Fuzz";
    std::string name = "Value";
    std::string text = "text";
};

std::string_view TakeChange(std::string_view input, Change& change) {
    return fuzz::TakeSetLine(input, change.key, change.name, change.text);
}

struct Probe {
    RegRoot root;
    std::string key, name;
    bool operator<(const Probe& o) const {
        return std::tie(root, key, name) < std::tie(o.root, o.key, o.name);
    }
};

// Value names found by a plain line scan, under the key headers that name a root.
std::set<Probe> Probes(std::string_view text) {
    static const std::pair<const char*, RegRoot> kRoots[] = {
        {"HKEY_CLASSES_ROOT", RegRoot::ClassesRoot}, {"HKEY_CURRENT_USER", RegRoot::CurrentUser},
        {"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine}, {"HKEY_USERS", RegRoot::Users},
        {"HKEY_CURRENT_CONFIG", RegRoot::CurrentConfig}};
    std::set<Probe> probes;
    bool inKey = false;
    Probe current{};
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view full = line.substr(1, line.size() - 2);
            inKey = false;
            for (const auto& [name, root] : kRoots) {
                const std::string_view n(name);
                if (full.size() > n.size() && EqualTextNoCase(full.substr(0, n.size()), n) && full[n.size()] == '\\') {
                    current = {root, std::string(full.substr(n.size() + 1)), {}};
                    inKey = true;
                }
            }
        } else if (inKey && line.find('=') != std::string_view::npos) {
            Probe p = current;
            p.name = std::string(line.substr(0, line.find('=')));
            probes.insert(p);
        }
        start = end + 1;
    }
    return probes;
}

bool Plain(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 32 || c == '%' || c == '\\' || c == '=' || c == '[' || c == ']') return false;
    return !s.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        ::setenv("XDG_CONFIG_HOME", (fuzz::ScratchFolder() + "/config").c_str(), 1);
        ::setenv("HOME", fuzz::ScratchFolder().c_str(), 1);
        std::filesystem::create_directories(fuzz::ScratchFolder() + "/config/vantaro");
        return true;
    }();
    (void)once;
    Change change;
    const std::string_view bytes = TakeChange({reinterpret_cast<const char*>(data), size}, change);
    fuzz::WriteBytes(RegistryStorePath(), bytes);

    const std::set<Probe> probes = Probes(bytes);
    std::set<std::pair<Probe, std::string>> before;
    for (const Probe& p : probes) before.emplace(p, RegReadText(p.root, p.key, p.name));

    // Percent escapes and backslashes in a plain name would make the scan above misname it.
    if (!Plain(change.name) || change.key.empty() || EqualTextNoCase(change.key, kRunKey)) return 0;
    for (char c : change.key)
        if (static_cast<unsigned char>(c) < 32 || c == '%' || c == '[' || c == ']') return 0;
    if (!RegWriteText(RegRoot::CurrentUser, change.key, change.name, change.text))
        fuzz::Disagree("the store could not be written");
    const std::string got = RegReadText(RegRoot::CurrentUser, change.key, change.name);
    if (got != change.text) fuzz::Disagree("the written value reads back differently", change.text, got);
    for (const auto& [p, value] : before) {
        if (p.root == RegRoot::CurrentUser && EqualTextNoCase(p.name, change.name)) continue;
        const std::string now = RegReadText(p.root, p.key, p.name);
        if (now != value) fuzz::Disagree("another value reads differently", value, now);
    }
    return 0;
}
