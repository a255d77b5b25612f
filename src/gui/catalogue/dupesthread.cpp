/*
 * Runs on a worker thread and finds duplicate files across the ticked catalogues of a batch-search
 * list, comparing by content when byContent is set. Lines are fed to TDupeFinder in list order,
 * and unticked or absent ones go through SkipCatalogue so the finder's catalogue count stays in
 * step with lines_, which member.catalogue indexes. catalogueDone fires for each line reached. The
 * groups become list rows emitted in batches, and searchEnded carries the failures and finder
 * notes, which is empty when there are none.
 */
#include "gui/catalogue/dupesthread.h"

#include "core/catalogue/batchsearch_reader.h"
#include "core/catalogue/cataloguedupes.h"
#include "core/catalogue/rowtext.h"
#include "core/common/paths.h"
#include "gui/common/qtext.h"

namespace {

// A group is never split across batches, so one batch may hold more than 5000 rows.
constexpr size_t kRowsPerBatch = 5000;

QString CatalogueName(const std::string& path) { return toQ(vantaro::NamePart(path)); }

} // namespace

TDupesThread::TDupesThread(std::vector<vantaro::TBatchSearchLine> lines, TStopFlag stop, bool byContent)
    : lines_(std::move(lines)), stop_(std::move(stop)), byContent_(byContent) {}

void TDupesThread::run() {
    emit searchStarted(static_cast<int>(lines_.size()));
    vantaro::TDupeFinder finder(0, byContent_);
    std::vector<vantaro::TBatchSearchFailure> failures;
    for (const auto& line : lines_) {
        // A stop breaks off before the next catalogue; no rows are emitted after that, but
        // searchEnded still fires.
        if (stop_->load()) break;
        std::string error;
        if (!line.ticked) {
            finder.SkipCatalogue();
        } else if (!vantaro::CatalogueFileExists(line.path)) {
            finder.SkipCatalogue(); // passed over without a word, as the search does
        } else if (!finder.AddCatalogue(line.path, *stop_, error) && !stop_->load()) {
            failures.push_back({line.path, error});
        }
        emit catalogueDone();
    }
    if (!stop_->load()) {
        auto batch = std::make_shared<std::vector<TQuorinListRow>>();
        int number = 0;
        for (const auto& group : finder.Groups()) {
            // Every member of a group shares the caption "第 n 组", with n counting from 1, and the
            // group's size text.
            const QString caption = QStringLiteral("第 %1 组").arg(++number);
            const QString size = toQ(vantaro::catalogue::SizeShowText(static_cast<uint64_t>(group.size)));
            for (const auto& member : group.members) {
                const std::string& path = lines_[member.catalogue].path;
                TQuorinListRow row;
                row.caption = caption;
                row.subItems = {CatalogueName(path), toQ(member.name), toQ(member.folder), size};
                row.imageIndex = 2;
                row.record = vantaro::TBatchFindHint{path};
                batch->push_back(std::move(row));
            }
            if (batch->size() >= kRowsPerBatch) {
                emit hitsFound(std::move(batch));
                batch = std::make_shared<std::vector<TQuorinListRow>>();
            }
        }
        if (!batch->empty()) emit hitsFound(std::move(batch));
    }
    // Catalogues without checksums are named: finding nothing there is not "no duplicates".
    std::string message = vantaro::BatchFailureMessage(failures);
    for (const auto& note : finder.Notes())
        message += (message.empty() ? "" : "\n") + vantaro::DupeNoteText(note, "（导入时勾选“计算校验和”才有）");
    emit searchEnded(toQ(message));
}
