#include "gui/catalogue/updatethread.h"

#include "gui/common/qtext.h"

#include <chrono>

namespace {

class StepReporter : public vantaro::ImportObserver {
public:
    explicit StepReporter(TUpdateCatalogueThread* thread) : thread_(thread) {}
    void Step(const std::string& path) override {
        ++steps_;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(50)) return;
        last_ = now;
        emit thread_->stepped(steps_, toQ(path));
    }

private:
    TUpdateCatalogueThread* thread_;
    qint64 steps_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

} // namespace

TUpdateCatalogueThread::TUpdateCatalogueThread(std::string cataloguePath, int32_t root, std::string folder,
                                               TStopFlag stop)
    : cataloguePath_(std::move(cataloguePath)), root_(root), folder_(std::move(folder)), stop_(std::move(stop)) {
    setObjectName("TUpdateCatalogueThread");
}

void TUpdateCatalogueThread::run() {
    vantaro::ImportOptions options;
    options.startFolder = folder_;
    options.includeSubfolders = true;
    StepReporter reporter(this);
    try {
        summary_ = vantaro::UpdateCatalogueRoot(cataloguePath_, root_, options, *stop_, &reporter);
    } catch (const vantaro::CatalogueError& e) {
        error_ = e.what();
    }
}
