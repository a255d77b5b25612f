/*
 * Tests the registry emulation. Values are kept under a root, key and name in
 * config/vantaro/registry.ini inside the scratch config home. Keys and names match without regard
 * to case or stray backslashes. A value written to kRunKey is also mirrored as a .desktop
 * autostart entry, and removing the value deletes that entry. An autostart file that is already
 * there is neither overwritten nor deleted.
 */
#include "core/platform/registry.h"
#include "platform/scratch_env.h"

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace vantaro;
namespace fs = std::filesystem;

class Registry : public test::ScratchEnv {};

TEST_F(Registry, ValuesRoundTripAndMatchWithoutCase) {
    EXPECT_EQ(RegistryStorePath(), Path("config/vantaro/registry.ini"));
    EXPECT_EQ(RegReadText(RegRoot::CurrentUser, "Software\\A", "x"), "");

    // The value holds "=", "%", brackets, a newline, a tab and non-ASCII text, all of which must
    // come back unchanged from the store.
    const std::string awkward = "a=b %41 [c]\nsecond line\t网址";
    ASSERT_TRUE(RegWriteText(RegRoot::CurrentUser, "Software\\Microsoft\\Internet Explorer\\Main", "Start Page",
                             "http://例子.cn/"));
    ASSERT_TRUE(RegWriteText(RegRoot::CurrentUser, "Software\\A", "na=me]", awkward));
    // A different case and a trailing backslash still address the same key and value, so this
    // write replaces the previous one.
    ASSERT_TRUE(RegWriteText(RegRoot::CurrentUser, "SOFTWARE\\a\\", "NA=ME]", awkward + "!")); // same key and value

    EXPECT_EQ(RegReadText(RegRoot::CurrentUser, "software\\microsoft\\internet explorer\\main", "start page"),
              "http://例子.cn/");
    // A leading backslash and a doubled one are ignored when the key is matched.
    EXPECT_EQ(RegReadText(RegRoot::CurrentUser, "\\Software\\\\A", "na=me]"), awkward + "!");
    EXPECT_EQ(RegReadText(RegRoot::LocalMachine, "Software\\A", "na=me]"), ""); // another root

    struct stat st {};
    ASSERT_EQ(::stat(RegistryStorePath().c_str(), &st), 0);
    // The store file is expected to be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Registry, RemoveValue) {
    EXPECT_FALSE(RegRemoveValue(RegRoot::LocalMachine, "SOFTWARE\\QUORIN_SELF_SOFTWARE", "cdvault1"));
    // Removing from an empty store returns false and must not create the store file.
    EXPECT_FALSE(fs::exists(RegistryStorePath())); // removing never creates the key

    ASSERT_TRUE(RegWriteText(RegRoot::LocalMachine, "SOFTWARE\\QUORIN_SELF_SOFTWARE", "cdvault1", "/a/1.desktop"));
    ASSERT_TRUE(RegWriteText(RegRoot::LocalMachine, "SOFTWARE\\QUORIN_SELF_SOFTWARE", "cdvault2", "/a/2.desktop"));
    // Removal matches names without case. A second removal finds nothing and returns false.
    EXPECT_TRUE(RegRemoveValue(RegRoot::LocalMachine, "software\\quorin_self_software", "CDVAULT1"));
    EXPECT_FALSE(RegRemoveValue(RegRoot::LocalMachine, "SOFTWARE\\QUORIN_SELF_SOFTWARE", "cdvault1"));
    EXPECT_EQ(RegReadText(RegRoot::LocalMachine, "SOFTWARE\\QUORIN_SELF_SOFTWARE", "cdvault1"), "");
    EXPECT_EQ(RegReadText(RegRoot::LocalMachine, "SOFTWARE\\QUORIN_SELF_SOFTWARE", "cdvault2"), "/a/2.desktop");
}

TEST_F(Registry, RunValuesAreMirroredAsAutostartEntries) {
    const std::string entry = Path("config/autostart/vantaro_pellory.desktop");
    EXPECT_EQ(AutostartEntryPath("vantaro_pellory"), entry);
    ASSERT_TRUE(RegWriteText(RegRoot::LocalMachine, kRunKey, "vantaro_pellory", "/opt/My App/a$b"));
    const std::string text = ReadFile(entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // The Exec line quotes the path because of its space, and "$" is escaped for the desktop entry
    // format. In the file this reads as two backslashes before "$".
    EXPECT_NE(text.find("\nExec=\"/opt/My App/a\\\\$b\"\n"), std::string::npos) << text;

    ASSERT_TRUE(RegRemoveValue(RegRoot::LocalMachine, kRunKey, "vantaro_pellory"));
    EXPECT_FALSE(fs::exists(entry));

    // A value name made of separators cannot place the entry elsewhere.
    EXPECT_EQ(AutostartEntryPath("../../evil"), Path("config/autostart/....evil.desktop"));
    // A name of only ".." yields no path at all.
    EXPECT_EQ(AutostartEntryPath(".."), "");
}

TEST_F(Registry, ForeignAutostartEntryIsLeftAlone) {
    const std::string entry = Path("config/autostart/other.desktop");
    WriteFile(entry, "[Desktop Entry]\nExec=other\n");
    // The write is refused because other.desktop already exists and was not written for this
    // value. The removal that follows leaves that file's bytes untouched.
    EXPECT_FALSE(RegWriteText(RegRoot::CurrentUser, kRunKey, "other", "/usr/bin/cdvault"));
    RegRemoveValue(RegRoot::CurrentUser, kRunKey, "other");
    EXPECT_EQ(ReadFile(entry), "[Desktop Entry]\nExec=other\n");
}

TEST_F(Registry, MenuDelayAndBootTimeout) {
    ASSERT_TRUE(SetMenuShowDelay(1));
    // The delay is stored as the text "1" under Control Panel\Desktop.
    EXPECT_EQ(RegReadText(RegRoot::CurrentUser, "Control Panel\\Desktop", "MenuShowDelay"), "1");
    // With no boot.ini present, the call fails and writes nothing.
    EXPECT_FALSE(SetBootTimeout(3000)); // no boot.ini here, nothing written
}
