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

// Splits a last line "#set A\tB\tC" off the end of the input into `parts`; the input before it,
// or the whole input (parts untouched) when there is no such line.
inline std::string_view TakeSetLine(std::string_view input, std::string_view (&parts)[3]) {
    const size_t at = input.rfind("#set ");
    if (at == std::string_view::npos || (at > 0 && input[at - 1] != '\n')) return input;
    std::string_view rest = input.substr(at + 5);
    for (int i = 0; i < 3; ++i) {
        const size_t tab = i < 2 ? rest.find('\t') : std::string_view::npos;
        parts[i] = rest.substr(0, tab);
        rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    }
    return input.substr(0, at);
}

// The same with the three parts put in place of `a`, `b` and `c`, which keep their values when
// there is no such line.
inline std::string_view TakeSetLine(std::string_view input, std::string& a, std::string& b, std::string& c) {
    std::string_view parts[3];
    const std::string_view rest = TakeSetLine(input, parts);
    if (rest.size() == input.size()) return input;
    a = parts[0];
    b = parts[1];
    c = parts[2];
    return rest;
}

} // namespace vantaro::fuzz
