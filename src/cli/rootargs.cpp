/*
 * The --root option and the root choice that update and verify share. ChooseRoot opens the
 * catalogue only when --root left the index at kNoAssocInd.
 */
#include "cli/rootargs.h"

#include "core/catalogue/catalogueupdate.h"

#include <climits>
#include <cstdlib>

namespace cli {

TOption RootOption(std::int32_t& root) {
    // The lambda keeps a reference to `root`, so that variable must outlive ReadArgs.
    return {"--root", 0, 1, "一个根的编号", [&root](const std::vector<std::string>& v) {
                char* end = nullptr;
                const long n = std::strtol(v[0].c_str(), &end, 10);
                // Refuses an empty text, trailing characters ("12x" leaves `end` at 'x'),
                // negatives and values above INT32_MAX.
                if (v[0].empty() || *end != '\0' || n < 0 || n > INT32_MAX) return false;
                root = static_cast<std::int32_t>(n);
                return true;
            }};
}

bool ChooseRoot(const std::string& catalogue, const std::string& folder, const char* work, std::int32_t& root,
                std::string& error) {
    if (root != vantaro::kNoAssocInd) return true;
    // Opened read-only, since only the root's index is looked up here.
    const auto store = vantaro::TCatalogueStore::Open(catalogue, vantaro::TCatalogueStore::Access::ReadOnly);
    root = vantaro::RootOfFolder(store, folder);
    if (root != vantaro::kNoAssocInd) return true;
    error = catalogue + " 中没有从 " + folder + " 导入的数据 (--root 可以指定要" + work + "的根)";
    return false;
}

} // namespace cli
