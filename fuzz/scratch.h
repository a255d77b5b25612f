#pragma once
// A private folder for one fuzzing process, made on first use and removed at exit.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vantaro::fuzz {

inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantaro-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        static std::string removeAtExit = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return pattern;
    }();
    return folder;
}

inline void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) std::abort();
    return bytes;
}

// Reports a broken promise with the input that broke it (libFuzzer keeps it as a crash).
[[noreturn]] inline void Disagree(const char* what, std::string_view a = {}, std::string_view b = {}) {
    std::fprintf(stderr, "disagreement: %s\n  first:  '%.*s'\n  second: '%.*s'\n", what, static_cast<int>(a.size()),
                 a.data(), static_cast<int>(b.size()), b.data());
    std::abort();
}

} // namespace vantaro::fuzz
