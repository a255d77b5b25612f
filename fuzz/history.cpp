// The history files: any bytes load, and adding an entry writes back every entry that was read,
// in order, followed by the new one.
//
// Input: the first byte picks one of the four lists, the rest is that list's file.
#include "scratch.h"

#include "core/common/history.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace vantaro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto list = static_cast<THistory::List>(data[0] % 4);
    const std::string folder = fuzz::ScratchFolder() + "/history/";
    static bool made = false;
    if (!made) made = std::filesystem::create_directories(folder) || true;
    for (const char* name : THistory::kFileNames) std::filesystem::remove(folder + name);
    fuzz::WriteBytes(folder + THistory::kFileNames[data[0] % 4], {reinterpret_cast<const char*>(data) + 1, size - 1});

    THistory first(folder);
    const std::vector<std::string> before = first.Entries(list);
    const bool isPath = list == THistory::List::CatalogueFiles || list == THistory::List::DataFiles;
    const std::string added = isPath ? "/fuzz/added.db" : "added text";
    const bool ok = list == THistory::List::CatalogueFiles ? first.AddCatalogueFile(added)
                    : list == THistory::List::DataFiles     ? first.AddDataFile(added)
                    : list == THistory::List::CatalogueSearchTexts ? first.AddCatalogueSearchText(added)
                                                                   : first.AddDataSearchText(added);
    if (!ok) fuzz::Disagree("the history could not be written", first.LastError());

    THistory second(folder);
    const std::vector<std::string>& after = second.Entries(list);
    if (after.size() < before.size() || after.size() > before.size() + 1)
        fuzz::Disagree("the history lost or gained entries", std::to_string(before.size()), std::to_string(after.size()));
    for (size_t i = 0; i < before.size(); ++i)
        if (after[i] != before[i]) fuzz::Disagree("an entry changed on the way back", before[i], after[i]);
    if (after.size() == before.size() + 1 && after.back() != added) fuzz::Disagree("the new entry", added, after.back());
    second.PruneMissingFiles(list); // a damaged line must not upset the look at the disk
    return 0;
}
