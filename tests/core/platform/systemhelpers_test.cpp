/*
 * Tests small platform helpers. The file operations run against a mount table in which root/cd is
 * an iso9660 mount. The launcher indirection is tested by swapping in a RecordingLauncher. The
 * real SystemLauncher is tested on what it cannot start, and the folder-picker library lookup on
 * its candidate names.
 */
#include "core/platform/drives.h"
#include "core/platform/fileops.h"
#include "core/platform/launcher.h"
#include "core/platform/pickfolder.h"
#include "platform/scratch_env.h"

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace vantaro;
namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Keeps the permission bits together with the setuid, setgid and sticky bits. If stat fails,
    // st stays zeroed and the result is 0.
    return st.st_mode & 07777;
}

} // namespace

class FileOps : public test::ScratchEnv {
protected:
    void SetUp() override {
        ScratchEnv::SetUp();
        fs::create_directories(Path("cd"));
        WriteFile(Path("mountinfo"), "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                     "2 1 11:0 / " + Path("cd") + " ro - iso9660 /dev/sr0 ro\n");
        saved_ = CurrentDriveSources();
        // Neither the labels folder nor sys exists. Only the mount table matters for these tests.
        SetDriveSources({Path("mountinfo"), Path("labels"), Path("sys")});
    }
    void TearDown() override {
        SetDriveSources(saved_);
        ScratchEnv::TearDown();
    }
    DriveSources saved_;
};

TEST_F(FileOps, MakeWritable) {
    WriteFile(Path("ro.txt"), "x");
    ::chmod(Path("ro.txt").c_str(), 0444);
    EXPECT_TRUE(MakeWritable(Path("ro.txt")));
    EXPECT_EQ(ModeOf(Path("ro.txt")), 0644u); // only the owner's write permission is added

    // The second call finds the owner already able to write, changes nothing and returns false.
    EXPECT_FALSE(MakeWritable(Path("ro.txt"))); // already writable: left alone
    // A missing file counts as success.
    EXPECT_TRUE(MakeWritable(Path("missing.txt")));

    WriteFile(Path("cd/file"), "x");
    ::chmod(Path("cd/file").c_str(), 0444);
    // The file is under the iso9660 mount at root/cd, so the call reports success but leaves the
    // mode at 0444.
    EXPECT_TRUE(MakeWritable(Path("cd/file"))); // on a CD nothing is changed
    EXPECT_EQ(ModeOf(Path("cd/file")), 0444u);
}

TEST_F(FileOps, CreateEmptyFileAndDeletes) {
    WriteFile(Path("a.qdf"), "old content");
    ::chmod(Path("a.qdf").c_str(), 0644);
    // An existing file is truncated to zero bytes rather than refused.
    EXPECT_TRUE(CreateEmptyFile(Path("a.qdf")));
    EXPECT_EQ(fs::file_size(Path("a.qdf")), 0u);

    std::string error;
    // A missing parent folder makes creation fail and fills the error text.
    EXPECT_FALSE(CreateEmptyFile(Path("no/such/a.qdf"), &error));
    EXPECT_FALSE(error.empty());

    fs::create_directories(Path("full/x"));
    // Neither call touches a folder that still holds something, so full/x survives both.
    DeleteFileIfExists(Path("full")); // never a folder
    RemoveDirIfExists(Path("full"));  // only an empty one
    EXPECT_TRUE(fs::exists(Path("full/x")));
    DeleteFileIfExists(Path("a.qdf"));
    EXPECT_FALSE(fs::exists(Path("a.qdf")));

    // The smaller value comes first.
    EXPECT_EQ(OrderPair(9, 2), std::make_pair(2, 9));
}

TEST(Launcher, RequestsGoThroughTheCurrentLauncher) {
    auto recorder = std::make_shared<RecordingLauncher>();
    // SetCurrentLauncher returns the launcher it replaced. Restoring it below keeps later tests
    // from using this recorder.
    auto previous = SetCurrentLauncher(recorder);
    OpenInNotepad("/tmp/report file.txt");
    // SetResult only affects calls made after it, so the first OpenInNotepad is recorded as a
    // successful Document request.
    recorder->SetResult(false, "坏了");
    std::string error;
    // The URL is passed on as one argument, with "?" and "&" intact.
    EXPECT_FALSE(CurrentLauncher()->StartProgram("/opt/browser", {"http://a/?x=1&y=2"}, &error));
    EXPECT_EQ(error, "坏了");
    SetCurrentLauncher(previous);

    const std::vector<RecordingLauncher::Call> want = {
        {RecordingLauncher::Kind::Document, "/tmp/report file.txt", {}},
        {RecordingLauncher::Kind::Program, "/opt/browser", {"http://a/?x=1&y=2"}},
    };
    EXPECT_EQ(recorder->Calls(), want);
}

// Nobody waits for Notepad's stand-in, so its failure goes to the failure handler.
TEST(Launcher, FailedNotepadIsReported) {
    auto recorder = std::make_shared<RecordingLauncher>();
    auto previous = SetCurrentLauncher(recorder);
    std::vector<std::string> told;
    // The handler receives only the failure text. The first OpenInNotepad succeeds, so exactly one
    // message is expected.
    SetLaunchFailureHandler([&told](const std::string& text) { told.push_back(text); });
    OpenInNotepad("/tmp/report.txt");
    recorder->SetResult(false, "文件不存在：/tmp/report.txt");
    OpenInNotepad("/tmp/report.txt");
    // The handler is cleared before told goes out of scope, since the lambda holds a reference to
    // it.
    SetLaunchFailureHandler({});
    SetCurrentLauncher(previous);
    EXPECT_EQ(told, std::vector<std::string>{"文件不存在：/tmp/report.txt"});
}

TEST(Launcher, SystemLauncherReportsWhatCannotStart) {
    SystemLauncher launcher;
    std::string error;
    EXPECT_FALSE(launcher.StartProgram("/no/such/program", {}, &error));
    EXPECT_NE(error.find("/no/such/program"), std::string::npos);
    EXPECT_FALSE(launcher.OpenDocument("/no/such/file.txt", &error));
    EXPECT_FALSE(launcher.Explore("/no/such/folder", &error));
    // An argument shaped like an option is expected to be refused as a URL.
    EXPECT_FALSE(launcher.OpenUrl("--help", &error));
}

TEST(PickFolder, EmptyWithoutLibraryOrExport) {
    // Paths that do not exist and a library without the export both give an empty answer.
    EXPECT_EQ(PickFolderFrom({"/no/such/folder/libdirpick.so", "libdirpick-none.so"}), "");
    EXPECT_EQ(PickFolderFrom({"libm.so.6"}), ""); // loads, but has no such export
    const auto candidates = DirpickCandidates();
    // Two candidates are expected: first a path ending in libdirpick.so, then the bare name, which
    // the dynamic loader looks up by its own search rules.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates.back(), "libdirpick.so");
    EXPECT_EQ(fs::path(candidates.front()).filename(), "libdirpick.so");
}
