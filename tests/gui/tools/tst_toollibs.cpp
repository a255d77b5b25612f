// libsystweak1 and liblinkmake1 loaded with dlopen, their dialogs driven while shown.
#include "app/tempenv.h"
#include "modalscript.h"
#include "tools/desktopcheck.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>

#include <dlfcn.h>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using OwnerFn = std::int32_t (*)(void*);
using DeleteFn = std::int32_t (*)(void*, const char*, std::int32_t);
using LinkFn = std::int32_t (*)(const char*, const char*, const char*, std::int32_t, std::int32_t, std::int32_t);

// Opens lib<name>.so from the build's library folder with every symbol bound at once; it returns
// null on failure, which initTestCase reports through dlerror.
void* Load(const char* name) {
    return ::dlopen(QByteArray(VANTARO_LIBRARY_DIR "/lib" + QByteArray(name) + ".so").constData(), RTLD_NOW | RTLD_LOCAL);
}
// Replaces the file's contents with bytes, creating the file if it does not exist.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// Makes a one-byte file; perms, when given, replace its permissions, so ReadOwner alone leaves a
// read-only file.
void Touch(const QString& path, QFileDevice::Permissions perms = {}) {
    Write(path, "x");
    if (perms) QFile::setPermissions(path, perms);
}
// Lists every entry under root, hidden and system ones included, as sorted paths relative to root,
// so comparisons do not depend on iteration order; root/keep/precious becomes keep/precious. Links
// are listed but not descended into.
QStringList Tree(const QString& root) {
    QStringList all;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) all << it.next().mid(root.size() + 1);
    all.sort();
    return all;
}
// A chain of `depth` folders named "d" below root, made through descriptors since the whole
// path is longer than the system allows in one name.
void MakeDeepChain(const QString& root, int depth) {
    // Each step makes "d" relative to the current descriptor, opens it and closes the parent, so
    // no call ever sees more than one path component. A failed open ends the loop.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        ::mkdirat(fd, "d", 0755);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        // Only the deepest level gets "leaf", made read-only with 0444, so the emptying also meets
        // a read-only file at the bottom.
        if (i == depth - 1) ::close(::openat(next, "leaf", O_CREAT | O_WRONLY, 0444));
        ::close(fd);
        fd = next;
    }
    if (fd >= 0) ::close(fd);
}
} // namespace

class TestToolLibs : public QObject {
    Q_OBJECT
    TTempEnvironment env;
    // dlopen handles, opened once in initTestCase and closed in cleanupTestCase.
    void* systweak = nullptr;
    void* linkmake = nullptr;
    // Per-test scratch folder under the temporary home, rebuilt by init.
    QString work;

    // Runs ShowDelDirOrFile through counting, the second question and the deletion; the
    // counts label as it read before deleting goes to *counts.
    void EmptyThroughDialog(const QString& folder, int mode, QString* counts = nullptr) {
        // The exported function is called through DeleteFn; mode 1 empties including subfolders
        // and mode 0 removes files only, as the tests below show.
        auto clear = reinterpret_cast<DeleteFn>(::dlsym(systweak, "ShowDelDirOrFile"));
        QVERIFY(clear);
        TModalScript script;
        script.Then<QDialog>([counts](QDialog* d) {
            auto* del = d->findChild<QPushButton*>(QStringLiteral("btndel"));
            // QTRY_VERIFY_WITH_TIMEOUT keeps the event loop running for up to 30 s, so the
            // dialog's counting can finish while this step waits for the delete button.
            QTRY_VERIFY_WITH_TIMEOUT(del->isEnabled(), 30000);
            if (counts) *counts = d->findChild<QLabel*>(QStringLiteral("lblcounts"))->text();
            del->click();
        }, QStringLiteral("frmDelDirOrFile"));
        script.Then<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        // The same dialog name again: this step matches only after the confirmation has closed and
        // the window is the active modal one once more.
        script.Then<QDialog>([](QDialog* d) {
            auto* label = d->findChild<QLabel*>(QStringLiteral("lblcounts"));
            QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith(QStringLiteral("删除完毕")), 30000);
            d->findChild<QPushButton*>(QStringLiteral("btnclose"))->click();
        }, QStringLiteral("frmDelDirOrFile"));
        script.Start();
        // Blocks inside the dialogs' exec() loops until the last step closes the window, while the
        // script's timer keeps polling.
        clear(nullptr, QFile::encodeName(folder).constData(), mode);
        QVERIFY(script.Done());
    }

    // Runs ShowWinup: lists its entries in *listed (the text, then "+" or "-" for a ticked or
    // cleared box, nothing without a box), lets `change` act on the list, removes the entry at
    // `row` with its question answered yes, and closes the window.
    void RemoveInAutostartList(int row, QStringList* listed, const std::function<void(QTreeWidget*)>& change = {}) {
        auto show = reinterpret_cast<OwnerFn>(::dlsym(systweak, "ShowWinup"));
        QVERIFY(show);
        TModalScript script;
        // Captures listed, change and row by reference; they live until show returns, and show
        // returns only after the steps have run.
        script.Then<QDialog>([&](QDialog* d) {
            auto* list = d->findChild<QTreeWidget*>(QStringLiteral("lventries"));
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                QTreeWidgetItem* item = list->topLevelItem(i);
                // An item counts as having a box only when it carries a check state and is
                // user-checkable; that decides whether "+", "-" or nothing is appended.
                const bool box = item->data(0, Qt::CheckStateRole).isValid() && (item->flags() & Qt::ItemIsUserCheckable);
                *listed << item->text(0) + (!box ? "" : item->checkState(0) == Qt::Checked ? "+" : "-");
            }
            if (change) change(list);
            // row selects the entry to remove, and the next step answers the confirmation that
            // follows.
            list->setCurrentItem(list->topLevelItem(row));
            d->findChild<QPushButton*>(QStringLiteral("btnremove"))->click();
        }, QStringLiteral("frmWinup"));
        script.Then<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        script.Then<QDialog>([](QDialog* d) { d->findChild<QPushButton*>(QStringLiteral("btnclose"))->click(); },
                             QStringLiteral("frmWinup"));
        script.Start();
        show(nullptr);
        QVERIFY(script.Done());
    }

private slots:
    // Both libraries are loaded once for every test; if either fails, the test case stops with
    // dlerror's message.
    void initTestCase() {
        systweak = Load("systweak1");
        linkmake = Load("linkmake1");
        QVERIFY2(systweak && linkmake, ::dlerror());
    }
    void cleanupTestCase() {
        if (systweak) ::dlclose(systweak);
        if (linkmake) ::dlclose(linkmake);
    }
    // Read-only folders a test leaves behind would keep the temporary folder from going.
    void cleanup() {
        // Gives the owner rwx on every folder below work, without following links, so no folder
        // outside work is changed.
        QDirIterator it(work, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext())
            QFile::setPermissions(it.next(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Layout: target holds a plain file, a read-only file, a link to outside/keep/precious, and
    // sub/deeper with a read-only file plus a link to the outside folder. outside/keep/precious
    // must survive every emptying.
    void init() {
        work = env.dir.path() + QStringLiteral("/work");
        // Clears what the previous test left; cleanup has already made its folders writable again.
        QDir(work).removeRecursively();
        QDir().mkpath(work + QStringLiteral("/target/sub/deeper"));
        QDir().mkpath(work + QStringLiteral("/outside/keep"));
        Touch(work + QStringLiteral("/outside/keep/precious"));
        Touch(work + QStringLiteral("/target/plain"));
        Touch(work + QStringLiteral("/target/readonly"), QFileDevice::ReadOwner);
        Touch(work + QStringLiteral("/target/sub/deeper/readonly"), QFileDevice::ReadOwner);
        QVERIFY(QFile::link(work + QStringLiteral("/outside"), work + QStringLiteral("/target/sub/tooutside")));
        QVERIFY(QFile::link(work + QStringLiteral("/outside/keep/precious"), work + QStringLiteral("/target/tofile")));
        // A folder without write permission still gets emptied.
        QFile::setPermissions(work + QStringLiteral("/target/sub/deeper"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }

    void emptyWithSubfolders() {
        QString counts;
        // Counts from init: files plain, readonly and sub/deeper/readonly make 3; subfolders sub
        // and sub/deeper make 2; links tofile and sub/tooutside make 2.
        EmptyThroughDialog(work + QStringLiteral("/target"), 1, &counts);
        QCOMPARE(counts, QStringLiteral("将删除 3 个文件、2 个子目录、2 个链接（链接本身，不删除它指向的东西）"));
        QCOMPARE(Tree(work + QStringLiteral("/target")), QStringList());
        QCOMPARE(Tree(work + QStringLiteral("/outside")), QStringList({"keep", "keep/precious"}));
    }

    void emptyFilesOnly() {
        QString counts;
        // Files only: plain and readonly at the top make 2 files and tofile makes 1 link; sub and
        // everything inside it stays, sub/tooutside included.
        EmptyThroughDialog(work + QStringLiteral("/target"), 0, &counts);
        QCOMPARE(counts, QStringLiteral("将删除 2 个文件、1 个链接（子目录保留）"));
        QCOMPARE(Tree(work + QStringLiteral("/target")),
                 QStringList({"sub", "sub/deeper", "sub/deeper/readonly", "sub/tooutside"}));
        QCOMPARE(Tree(work + QStringLiteral("/outside")), QStringList({"keep", "keep/precious"}));
    }

    void emptyADeepTree() {
        const QString deep = work + QStringLiteral("/deep");
        QDir().mkpath(deep);
        // 2500 levels of "d/" give a path of about 5000 characters, more than the 4096-byte
        // PATH_MAX common on Linux, so the deletion is exercised beyond the length one path name
        // can have.
        MakeDeepChain(deep, 2500);
        EmptyThroughDialog(deep, 1);
        QCOMPARE(Tree(deep), QStringList());
    }

    void refusesHomeAndAbove_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("root") << QStringLiteral("/");
        // Only the system folders that exist on this machine become rows.
        for (const char* system : {"/etc", "/etc/", "/root", "/usr", "/var", "/boot", "/opt", "/proc", "/lib"})
            if (QFileInfo(QString::fromLatin1(system)).isDir()) QTest::newRow(system) << QString::fromLatin1(system);
        // A folder that is a mount point of its own: a whole disc or partition.
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (table.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : table.readAll().split('\n')) {
                // The fifth field of a mountinfo line is the mount point. Requiring two slashes
                // skips "/" and top-level mounts such as /proc, and only the first such mount is
                // used.
                const QString mount = QString::fromUtf8(line.split(' ').value(4));
                if (mount.count(QLatin1Char('/')) >= 2 && QFileInfo(mount).isDir()) {
                    QTest::newRow("mount point") << mount;
                    break;
                }
            }
        }
        // Home is given five ways: plain, with a trailing slash, its parent, through a link made
        // in the test, and as work/.., which resolves to home because work lies directly inside
        // it.
        QTest::newRow("home") << env.dir.path();
        QTest::newRow("home with slash") << env.dir.path() + QStringLiteral("/");
        QTest::newRow("above home") << QFileInfo(env.dir.path()).absolutePath();
        QTest::newRow("link to home") << work + QStringLiteral("/tohome");
        QTest::newRow("home by dot-dot") << work + QStringLiteral("/..");
    }
    void refusesHomeAndAbove() {
        QFETCH(QString, folder);
        // The link is made in every row because init rebuilds work before each one; rows that do
        // not name it are unaffected.
        QFile::link(env.dir.path(), work + QStringLiteral("/tohome"));
        auto clear = reinterpret_cast<DeleteFn>(::dlsym(systweak, "ShowDelDirOrFile"));
        TModalScript script;
        QString said;
        script.Then<QMessageBox>([&said](QMessageBox* box) {
            said = box->text();
            box->accept();
        }, QStringLiteral("frmRefused"));
        script.Start();
        // A refusal shows the frmRefused box and returns 0, and target/plain still existing shows
        // that nothing was deleted.
        QCOMPARE(clear(nullptr, QFile::encodeName(folder).constData(), 1), 0);
        QVERIFY(script.Done());
        QVERIFY(said.startsWith(QStringLiteral("不能清空这个目录")));
        QVERIFY(QFileInfo::exists(work + QStringLiteral("/target/plain")));
    }

    void autostartEntriesSwitchedAndRemoved() {
        const QString folder = env.dir.path() + QStringLiteral("/config/autostart");
        QDir().mkpath(folder);
        // a.desktop has a Hidden key only in a later group, which has to survive untouched;
        // b.desktop starts out hidden.
        Write(folder + QStringLiteral("/a.desktop"),
              "[Desktop Entry]\nType=Application\nName=Alpha\nExec=alpha\n\n[Desktop Action x]\nHidden=keep\n");
        Write(folder + QStringLiteral("/b.desktop"), "[Desktop Entry]\nType=Application\nName=Beta\nExec=beta\nHidden=true\n");
        QStringList listed;
        // Row 1 is Beta, removed after both boxes have been switched.
        RemoveInAutostartList(1, &listed, [](QTreeWidget* list) {
            list->topLevelItem(0)->setCheckState(0, Qt::Unchecked); // Alpha off
            list->topLevelItem(1)->setCheckState(0, Qt::Checked);   // Beta on
        });
        // Hidden=true shows as a cleared box: Alpha is listed ticked and Beta cleared, as they
        // were before the change.
        QCOMPARE(listed, QStringList({"Alpha+", "Beta-"}));
        QFile a(folder + QStringLiteral("/a.desktop"));
        QVERIFY(a.open(QIODevice::ReadOnly));
        // Unticking adds Hidden=true as the first key of [Desktop Entry] and keeps the other keys
        // and the later group exactly as they were.
        QCOMPARE(a.readAll(), QByteArray("[Desktop Entry]\nHidden=true\nType=Application\nName=Alpha\nExec=alpha\n\n"
                                         "[Desktop Action x]\nHidden=keep\n"));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/b.desktop")));
    }

    // Nothing in the folder may block the list or fill the memory: a FIFO, a link to an endless
    // device and an oversized file are listed by name, unread, and can still be removed.
    void autostartListReadsOnlyRegularFiles() {
        const QString folder = env.dir.path() + QStringLiteral("/config/autostart");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        // mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/fifo.desktop")).constData(), 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("/zero.desktop")));
        // The header is 25 bytes followed by 1 MiB of filler, which is the 25 + 1048576 size
        // checked at the end.
        Write(folder + QStringLiteral("/big.desktop"), "[Desktop Entry]\nName=Big\n" + QByteArray(1 << 20, '#'));
        Write(folder + QStringLiteral("/ok.desktop"), "[Desktop Entry]\nName=Fine\n");
        QStringList listed;
        // The listed order below puts the FIFO at row 1.
        RemoveInAutostartList(1, &listed); // the FIFO
        const QString unread = QStringLiteral("（不是普通文件或者太大，没有读取）");
        // Entries that were not read show their file name plus a note; only ok.desktop shows its
        // Name value.
        QCOMPARE(listed, QStringList({"big.desktop" + unread, "fifo.desktop" + unread, "Fine+", "zero.desktop" + unread}));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/fifo.desktop")));
        // The size is unchanged, so listing and removing left big.desktop as it was written.
        QCOMPARE(QFileInfo(folder + QStringLiteral("/big.desktop")).size(), qint64(25 + (1 << 20)));
    }

    // With nothing to delete the bar stands still, the count line says so, and delete is off.
    void emptyingAnEmptyFolder() {
        const QString folder = work + QStringLiteral("/empty");
        QDir().mkpath(folder);
        auto clear = reinterpret_cast<DeleteFn>(::dlsym(systweak, "ShowDelDirOrFile"));
        TModalScript script;
        QString counts;
        bool running = true, deletable = true;
        script.Then<QDialog>([&](QDialog* d) {
            auto* label = d->findChild<QLabel*>(QStringLiteral("lblcounts"));
            // Waits until counting has written its result before the bar and the button are read.
            QTRY_VERIFY_WITH_TIMEOUT(label->text().startsWith(QStringLiteral("将删除")), 30000);
            counts = label->text();
            auto* bar = d->findChild<QProgressBar*>(QStringLiteral("pbdel"));
            // Equal minimum and maximum is QProgressBar's busy mode, which must be off once the
            // count is zero.
            running = bar->minimum() == bar->maximum();
            deletable = d->findChild<QPushButton*>(QStringLiteral("btndel"))->isEnabled();
            d->findChild<QPushButton*>(QStringLiteral("btnclose"))->click();
        }, QStringLiteral("frmDelDirOrFile"));
        script.Start();
        clear(nullptr, QFile::encodeName(folder).constData(), 1);
        QVERIFY(script.Done());
        QCOMPARE(counts, QStringLiteral("将删除 0 个文件、0 个子目录、0 个链接（链接本身，不删除它指向的东西）\n"
                                        "这个目录里没有要删除的东西"));
        QVERIFY(!running);
        QVERIFY(!deletable);
    }

    void browserTweaksSayThereIsNoSuchBrowser() {
        // On this platform each tweak ends in a single message box whose text must say that the
        // browser is absent.
        for (const char* name : {"ShowIeYou", "ShowIeKuoZhan"}) {
            auto show = reinterpret_cast<OwnerFn>(::dlsym(systweak, name));
            QVERIFY(show);
            TModalScript script;
            QString said;
            script.Then<QMessageBox>([&said](QMessageBox* box) {
                said = box->text();
                box->accept();
            });
            script.Start();
            show(nullptr);
            QVERIFY(script.Done());
            QVERIFY2(said.contains(QStringLiteral("没有 Internet Explorer")), qPrintable(said));
        }
    }

    void shortcutLocations_data() {
        QTest::addColumn<int>("location");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("submenu");
        QTest::addColumn<QString>("file"); // relative to the temporary home; empty: nothing made
        // Location 0 maps to Desktop; 11, 48 and 2 map to data/applications, with 2 adding the
        // submenu as a subfolder. Slashes are dropped from the title ("../a/b" becomes "..ab"),
        // while a ".." submenu or the unknown location 7 makes nothing.
        QTest::newRow("desktop") << 0 << QByteArray("T 1") << QByteArray() << QStringLiteral("Desktop/T 1.desktop");
        QTest::newRow("menu 11") << 11 << QByteArray("T") << QByteArray() << QStringLiteral("data/applications/T.desktop");
        QTest::newRow("menu 48") << 48 << QByteArray("T") << QByteArray() << QStringLiteral("data/applications/T.desktop");
        QTest::newRow("submenu") << 2 << QByteArray("T") << QByteArray("Sub") << QStringLiteral("data/applications/Sub/T.desktop");
        QTest::newRow("title with slash") << 0 << QByteArray("../a/b") << QByteArray() << QStringLiteral("Desktop/..ab.desktop");
        QTest::newRow("submenu dot-dot") << 2 << QByteArray("T") << QByteArray("..") << QString();
        QTest::newRow("unknown location") << 7 << QByteArray("T") << QByteArray() << QString();
    }
    void shortcutLocations() {
        QFETCH(int, location);
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, submenu);
        QFETCH(QString, file);
        auto make = reinterpret_cast<LinkFn>(::dlsym(linkmake, "CreateSelfAppExeShellLinkDllOut"));
        QVERIFY(make);
        // Returns 1 when a file was made and 0 otherwise; the first argument names the value
        // recorded in the registry store.
        QCOMPARE(make("value", title.constData(), submenu.constData(), location, 1, 0), file.isEmpty() ? 0 : 1);
        QFile store(env.dir.path() + QStringLiteral("/config/vantaro/registry.ini"));
        if (file.isEmpty()) return;
        const QString path = env.dir.path() + QLatin1Char('/') + file;
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QCOMPARE(DesktopFileProblems(path), QString());
        // The installed icon, and files dropped on it handed to the program.
        QFile entry(path);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray text = entry.readAll();
        // Checks the entry's Icon line and a quoted Exec line ending in %F.
        QVERIFY2(text.contains("\nIcon=cdvault\n"), text.constData());
        QVERIFY2(QRegularExpression(QStringLiteral("\nExec=\"[^\n]+\" %F\n")).match(QString::fromUtf8(text)).hasMatch(),
                 text.constData());
        QVERIFY(store.open(QIODevice::ReadOnly));
        // The made path is recorded in the store under the name passed as the first argument.
        QVERIFY(store.readAll().contains("value=" + QFile::encodeName(path)));
        // Removed so that the next row writing the same file, as menu 11 and menu 48 both do,
        // starts without it.
        QFile::remove(path);
    }
};

// QTEST_MAIN creates the QApplication that the library dialogs need and runs every private slot,
// including the data-driven ones once per row.
QTEST_MAIN(TestToolLibs)
#include "tst_toollibs.moc"
