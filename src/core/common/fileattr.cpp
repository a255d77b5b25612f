#include "core/common/fileattr.h"

#include "core/common/encoding.h"
#include "core/common/paths.h"

#include <sys/stat.h>

namespace vantaro {

namespace {

using Wide = unsigned __int128;

std::string Digits(Wide v) {
    if (v == 0) return "0";
    std::string s;
    while (v > 0) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return s;
}

Wide Pow10(int n) {
    Wide v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

Wide DivideHalfUp(Wide a, Wide b) { return (a + b / 2) / b; }

// size / divisor with two decimals. The catalogue texts were made by a formatter that
// first rounds to 18 significant digits and then half away from zero; doing the same on
// exact integers keeps the stored texts byte for byte.
std::string TwoDecimals(std::uint64_t size, std::uint64_t divisor) {
    const std::uint64_t whole = size / divisor;
    int intDigits = 0;
    for (std::uint64_t w = whole; w > 0; w /= 10) ++intDigits;
    int decimals = 18 - intDigits;
    if (decimals < 2) decimals = 2;
    const Wide scaled = DivideHalfUp(Wide(size) * Pow10(decimals), divisor);
    const Wide hundredths = DivideHalfUp(scaled, Pow10(decimals - 2));
    const auto cents = static_cast<int>(hundredths % 100);
    std::string out = Digits(hundredths / 100);
    out += '.';
    out += static_cast<char>('0' + cents / 10);
    out += static_cast<char>('0' + cents % 10);
    return out;
}

} // namespace

std::string SizeShowText(std::uint64_t n) {
    const std::string bytes = std::to_string(n) + "字节";
    if (n > 1000000000ULL) return TwoDecimals(n, 1073741824ULL) + "GB  (" + bytes + ")";
    if (n > 1000000ULL) return TwoDecimals(n, 1048576ULL) + "MB  (" + bytes + ")";
    if (n > 1000ULL) return TwoDecimals(n, 1024ULL) + "KB  (" + bytes + ")";
    return bytes;
}

std::string SizeCalculateText(std::uint64_t n) { return std::to_string(n); }

TErFileAttribute::TErFileAttribute(std::string_view path, bool readDetails) {
    if (!readDetails) {
        SetPath(path);
        return;
    }
    const std::string trimmed = TrimControl(path);
    struct stat st {};
    if (trimmed.empty() || ::lstat(trimmed.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode)) {
        // A link is taken as a file: the size of what it points at when that is a file,
        // else the link's own.
        struct stat target {};
        if (::stat(trimmed.c_str(), &target) == 0 && !S_ISDIR(target.st_mode)) st = target;
    } else if (S_ISDIR(st.st_mode)) {
        return;
    }
    path_ = trimmed;
    valid_ = true;
    size_ = static_cast<std::uint64_t>(st.st_size);
}

void TErFileAttribute::SetPath(std::string_view path) {
    path_ = TrimControl(path);
    valid_ = true;
    size_ = 0;
}

std::string TErFileAttribute::FolderPart(bool withSlash) const {
    if (!valid_) return {};
    const auto pos = path_.rfind('/');
    if (pos == std::string::npos) return {};
    if (withSlash || pos == 0) return path_.substr(0, pos + 1);
    return path_.substr(0, pos);
}

std::string TErFileAttribute::NamePart(bool withExtension) const {
    if (!valid_) return {};
    const auto pos = path_.rfind('/');
    const std::string name = pos == std::string::npos ? path_ : path_.substr(pos + 1);
    // A name is shown and compared as a text, so it is lower-cased; a name without a dot is
    // kept as it stands ("README").
    if (withExtension) return LowerTrim(name);
    const auto dot = name.find('.');
    return dot == std::string::npos ? name : LowerTrim(name.substr(0, dot));
}

std::string TErFileAttribute::ExtensionPart() const {
    if (!valid_) return {};
    const auto slash = path_.rfind('/');
    const auto dot = path_.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return LowerAscii(std::string_view(path_).substr(dot));
}

} // namespace vantaro
