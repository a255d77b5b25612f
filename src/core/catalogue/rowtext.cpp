#include "catalogue/rowtext.h"

#include "common/encoding.h"

#include <cstdio>

namespace vantaro::catalogue {

namespace {

std::string WithUnit(uint64_t size, double divisor, const char* unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f%s  (%llu字节)", static_cast<double>(size) / divisor, unit,
                  static_cast<unsigned long long>(size));
    return buf;
}

std::string_view NameOf(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string SizeShowText(uint64_t size) {
    if (size > 1000000000ULL) return WithUnit(size, 1073741824.0, "GB");
    if (size > 1000000ULL) return WithUnit(size, 1048576.0, "MB");
    if (size > 1000ULL) return WithUnit(size, 1024.0, "KB");
    // 1000 itself falls between the two rules; the byte form is the natural one.
    return std::to_string(size) + "字节";
}

std::string SizeCalculateText(uint64_t size) { return std::to_string(size); }

std::string ExtensionPart(std::string_view path) {
    std::string_view name = NameOf(path);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return LowerAscii(name.substr(dot));
}

std::string ListName(std::string_view path) {
    std::string_view name = NameOf(path);
    auto dot = name.find('.');
    if (dot == std::string_view::npos) return std::string(name);
    return TrimControl(LowerAscii(name.substr(0, dot)));
}

std::string ListFolder(std::string_view path) {
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    return LowerAscii(path.substr(0, slash + 1));
}

std::string LastPathPart(std::string_view path) {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace vantaro::catalogue
