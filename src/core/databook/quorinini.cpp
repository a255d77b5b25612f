#include "core/databook/quorinini.h"

#include "core/common/atomicfile.h"
#include "core/common/fdio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantaro {

TQuorinIniFile::TQuorinIniFile(std::string path, int mode) : path_(std::move(path)) {
    if (mode == 1) Create(nullptr);
}

void TQuorinIniFile::Create(const std::function<void(IniDocument&)>& build) {
    IniDocument doc;
    if (build) build(doc);
    valid_ = false; // read back from the disk whatever happens
    try {
        WriteAtomically(doc, false);
    } catch (const IniWriteError&) {
        throw IniCreateError("Cannot create file " + path_);
    }
}

TQuorinIniFile::Stamp TQuorinIniFile::StampOf(const struct stat& sb) {
    Stamp st;
    st.exists = true;
    st.size = static_cast<std::uint64_t>(sb.st_size);
    st.inode = sb.st_ino;
    st.device = sb.st_dev;
    st.mtimeSec = sb.st_mtim.tv_sec;
    st.mtimeNsec = sb.st_mtim.tv_nsec;
    return st;
}

TQuorinIniFile::Stamp TQuorinIniFile::StatFile() const {
    struct stat sb {};
    if (::stat(path_.c_str(), &sb) != 0) return {};
    return StampOf(sb);
}

void TQuorinIniFile::Refresh() {
    if (valid_ && StatFile() == stamp_) return;
    Stamp st;
    std::string bytes;
    unreadable_ = false;
    // Without O_NONBLOCK a FIFO under the name would hold the open until someone writes to it.
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR) unreadable_ = true;
    if (fd >= 0) {
        struct stat sb {};
        if (::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) {
            st = StampOf(sb);
            bytes.reserve(static_cast<size_t>(sb.st_size));
            if (!ReadToEnd(fd, bytes)) unreadable_ = true;
        } else {
            unreadable_ = true;
        }
        ::close(fd);
    }
    doc_ = std::make_shared<IniDocument>(IniDocument::ParseOwned(std::move(bytes)));
    stamp_ = st;
    valid_ = true;
    ++parses_;
}

std::shared_ptr<const IniDocument> TQuorinIniFile::Snapshot() {
    Refresh();
    return doc_;
}

std::string TQuorinIniFile::ReadIndexedString(std::string_view section, std::string_view name, int index,
                                              std::string_view def) {
    return Snapshot()->ReadIndexedString(section, name, index, def);
}

int TQuorinIniFile::ReadIndexedInteger(std::string_view section, std::string_view name, int index, int def) {
    return Snapshot()->ReadIndexedInteger(section, name, index, def);
}

std::string TQuorinIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) {
    return Snapshot()->ReadString(section, key, def);
}

bool TQuorinIniFile::SectionExists(std::string_view section) { return Snapshot()->HasSection(section); }

void TQuorinIniFile::Update(const std::function<void(IniDocument&)>& edit) {
    Refresh();
    // What could not be read must not be replaced by the little that could.
    if (unreadable_) throw IniWriteError("Unable to write to " + path_);
    if (doc_.use_count() > 1) doc_ = std::make_shared<IniDocument>(*doc_); // readers keep their view
    try {
        edit(*doc_);
        WriteAtomically(*doc_, true);
    } catch (...) {
        valid_ = false; // the next read takes the file as it is on disk
        throw;
    }
    stamp_ = StatFile();
}

void TQuorinIniFile::WriteIndexedString(std::string_view section, std::string_view name, int index,
                                        std::string_view value) {
    Update([&](IniDocument& d) { d.WriteIndexedString(section, name, index, value); });
}

void TQuorinIniFile::WriteIndexedInteger(std::string_view section, std::string_view name, int index, int value) {
    Update([&](IniDocument& d) { d.WriteIndexedInteger(section, name, index, value); });
}

void TQuorinIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Update([&](IniDocument& d) { d.WriteString(section, key, value); });
}

void TQuorinIniFile::EraseSectionIfPresent(std::string_view section) {
    if (!Snapshot()->HasSection(section)) return;
    Update([&](IniDocument& d) { d.EraseSection(section); });
}

void TQuorinIniFile::WriteAtomically(IniDocument& doc, bool mustExist) {
    const IniWriteError failure("Unable to write to " + path_);
    // Through a link, the file it leads to is replaced; the file keeps its mode and owner.
    TFileCommit file(path_, {.mode = 0644, .keepMode = true, .followLink = true});
    if (!file.Ok()) throw failure;
    struct stat sb {};
    const bool exists = ::stat(file.Target().c_str(), &sb) == 0;
    if (exists && !S_ISREG(sb.st_mode)) throw failure;
    if (!exists && mustExist) throw failure; // a vanished file is not silently recreated
    // A write-protected file stays untouched, whoever runs the program.
    if (exists && ((sb.st_mode & 0222) == 0 || ::access(file.Target().c_str(), W_OK) != 0)) throw failure;
    // Written in pieces of about a megabyte, so a large file is never held twice.
    std::string pending;
    auto sink = [&](std::string_view piece) {
        if (pending.size() + piece.size() < (1u << 20)) {
            pending += piece;
            return true;
        }
        if (!pending.empty() && !file.Write(pending)) return false;
        pending.clear();
        if (piece.size() >= (1u << 20)) return file.Write(piece);
        pending = piece;
        return true;
    };
    if (!doc.Serialize(sink) || (!pending.empty() && !file.Write(pending)) || !file.Commit()) throw failure;
}

} // namespace vantaro
