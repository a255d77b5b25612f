#pragma once
// One operation applied to a folder tree: copy, move, delete, delete the files only, or count.
// Symbolic links are entries of their own and never followed into: deleting one removes the
// link, copying one makes the same link. A file without the owner's write permission counts
// as read-only and, like on the discs this program came from, is not deleted.
#include <atomic>
#include <string>

namespace vantaro {

enum TDirOperationType : int { kDirCopy = 0, kDirMove = 1, kDirDelete = 2, kDirDeleteFilesOnly = 3, kDirCount = 4 };

class TDirAndSubOperation {
public:
    TDirAndSubOperation(std::string source, std::string destination, int operationType, bool includeSubfolders,
                        bool includeFiles);

    // Runs the operation once. false when it did not complete: a delete that stopped at an
    // entry it could not remove, a copy with entries it could not make (the walk goes on past
    // them), a move that was refused or not copied whole (its source is then left in place).
    bool Run(const std::atomic<bool>* stop = nullptr);

    int FileCount = 0;   // files counted by kDirCount
    int FolderCount = 0; // folders counted by kDirCount
    const std::string& Source() const { return source_; }
    const std::string& Destination() const { return destination_; }
    int OperationType() const { return type_; }
    // The first entry that stopped or failed the operation, for a message; empty otherwise.
    const std::string& FailedPath() const { return failed_; }

private:
    bool Stopped() const { return stop_ && stop_->load(); }
    bool DeletePath(const std::string& path);
    bool CopyFolder(const std::string& from, const std::string& to);
    void DeleteFilesOnly(const std::string& folder);
    void Count(const std::string& folder);
    void Fail(const std::string& path);

    std::string source_, destination_;
    int type_;
    bool subfolders_, files_;
    const std::atomic<bool>* stop_ = nullptr;
    std::string failed_;
    bool copySkipped_ = false;              // a move must not delete what it did not copy
    unsigned long long destDev_ = 0, destIno_ = 0; // the copy's target, never walked as source
    bool haveDest_ = false;
};

} // namespace vantaro
