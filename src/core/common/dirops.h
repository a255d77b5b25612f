#pragma once
// One operation applied to a folder tree: copy, move, delete, delete the files only, or count.
// Symbolic links are entries of their own and never followed into: deleting one removes the
// link, copying one makes the same link, and a link already standing where the copy would make
// a folder or a file is left as it is (the entry is not copied) rather than written through.
// A copy or move whose target folder, or any folder it would make or enter, is the source or
// lies inside it (after links and ".." are resolved) is refused before anything is touched. A file without the owner's write permission counts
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
    // them), a copy or move that was refused, a move not copied whole (its source is then left
    // in place).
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
    // true, with the target in `clash`, when a folder the copy would make or enter under `to`
    // resolves to the source or into it.
    bool TargetInside(const std::string& from, const std::string& to, const std::string& realTo,
                      const std::string& realSource, std::string& clash);
    void DeleteFilesOnly(const std::string& folder);
    void Count(const std::string& folder);
    void Fail(const std::string& path);

    std::string source_, destination_;
    int type_;
    bool subfolders_, files_;
    const std::atomic<bool>* stop_ = nullptr;
    std::string failed_;
    bool copySkipped_ = false; // a move must not delete what it did not copy
};

} // namespace vantaro
