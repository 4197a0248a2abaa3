/*
 * Tests how the program starts, through runProgram with EntryHooks, and the machinery that keeps
 * one running program per data root. packageArguments picks package files from the command line,
 * InstanceLock guards a data root, instanceServerName turns the root into a local socket name, and
 * FileOpenServer with forwardOpenFiles carries a later start's files to the running one as one
 * JSON line that parseOpenFilesMessage checks. Program tests point KOBARUN_DATA_DIR at a temporary
 * root, answer modal boxes, and end the event loop with closeProgramSoon or a timer. snapshot
 * compares the root's files before and after to show that a start left them unchanged.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "core/model/errors.h"
#include "core/storage/background_backup.h"
#include "core/storage/data_file.h"
#include "core/storage/data_root.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "dialog_driver.h"
#include "support/sample_package.h"
#include "support/scoped_env.h"
#include "support/store_helpers.h"
#include "ui/shell/app_context.h"
#include "ui/shell/entry.h"
#include "ui/shell/instance_channel.h"
#include "ui/shell/shell.h"
#include "ui_test_support.h"

namespace kobarun {
namespace {

// Closes the main window once the current event is done, which ends the program.
void closeProgramSoon(AppContext& ctx) {
    // The queued call runs only after the handler that asked for it has returned, so the shell is
    // not closed while it is still in that call; quit then ends the event loop that runProgram
    // runs, and runProgram returns.
    QPointer<Shell> shell = ctx.shell();
    QMetaObject::invokeMethod(
        shell,
        [shell] {
            shell->close();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

// Everything in a folder: relative path → bytes.
std::map<QString, QByteArray> snapshot(const QString& root) {
    // Only files directly in root are read, hidden ones such as a lock file included; subfolders
    // are not entered, and the key is the bare file name.
    std::map<QString, QByteArray> files;
    QDir dir(root);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile f(info.absoluteFilePath());
        f.open(QIODevice::ReadOnly);
        files[info.fileName()] = f.readAll();
    }
    return files;
}

TEST(Entry, PackageArgumentsKeepTavekFilesInOrderInAnyCase) {
    // The .tavek ending matches in any letter case and the order of the arguments is kept; other
    // files are dropped.
    EXPECT_EQ(packageArguments({"a.TAVEK", "b.txt", "c.tavek"}), (QStringList{"a.TAVEK", "c.tavek"}));
    EXPECT_EQ(packageArguments({}), QStringList{});
    // ".tavek" alone counts, while a further ending (".bak") or a trailing space does not.
    EXPECT_EQ(packageArguments({"C:/日報/山田.Tavek", "x.tavek.bak", ".tavek", "d.tavek "}),
              (QStringList{"C:/日報/山田.Tavek", ".tavek"}));
}

TEST(InstanceChannel, MessagesAreCheckedBeforeTheirPathsAreUsed) {
    const QStringList paths = {"C:/日報/a.tavek", "/home/x/b.tavek"};
    // openFilesMessage ends its line with a separator that the parser does not take, hence
    // trimmed(); an empty list round-trips as empty.
    EXPECT_EQ(parseOpenFilesMessage(openFilesMessage(paths).trimmed()), paths);
    EXPECT_EQ(parseOpenFilesMessage(openFilesMessage({}).trimmed()), QStringList{});

    // Refused in turn: another channel, another method, no method, args not an array, a non-string
    // or empty path, no args, a bare array, unfinished JSON and an empty message.
    const char* refused[] = {
        R"({"channel":"other","method":"openFiles","args":["a"]})",
        R"({"channel":"kumoza.manager/files","method":"closeAll","args":["a"]})",
        R"({"channel":"kumoza.manager/files","args":["a"]})",
        R"({"channel":"kumoza.manager/files","method":"openFiles","args":"a.tavek"})",
        R"({"channel":"kumoza.manager/files","method":"openFiles","args":["a", 3]})",
        R"({"channel":"kumoza.manager/files","method":"openFiles","args":[""]})",
        R"({"channel":"kumoza.manager/files","method":"openFiles"})",
        R"(["kumoza.manager/files","openFiles",["a"]])",
        R"({"channel":"kumoza.manager/files","method":"openFiles","args":["a"])",
        "",
    };
    // A refused message gives a result that tests false.
    for (const char* m : refused) EXPECT_FALSE(parseOpenFilesMessage(QByteArray(m))) << m;

    // kMaxOpenFilesPaths + 1 paths, one path of kMaxPathLength + 1 characters, and
    // kMaxOpenFilesMessageBytes + 1 bytes are each one over a limit and refused.
    QStringList tooMany;
    for (int i = 0; i <= kMaxOpenFilesPaths; ++i) tooMany.push_back(QStringLiteral("f%1.tavek").arg(i));
    EXPECT_FALSE(parseOpenFilesMessage(openFilesMessage(tooMany).trimmed()));
    EXPECT_FALSE(parseOpenFilesMessage(openFilesMessage({QString(kMaxPathLength + 1, QChar('a'))}).trimmed()));
    EXPECT_FALSE(parseOpenFilesMessage(QByteArray(kMaxOpenFilesMessageBytes + 1, ' ')));
}

TEST(InstanceChannel, ServerNameFollowsTheDataRoot) {
    // A trailing slash and a ".." segment give the same name, so two spellings of one root find
    // the same program.
    EXPECT_EQ(instanceServerName("/data/a"), instanceServerName("/data/a/"));
    EXPECT_EQ(instanceServerName("/data/a"), instanceServerName("/data/x/../a"));
    EXPECT_NE(instanceServerName("/data/a"), instanceServerName("/data/b"));
    EXPECT_TRUE(instanceServerName("/data/a").startsWith("kobarun-"));
}

TEST(InstanceChannel, OneLockPerDataRootAndStaleLocksAreTakenOver) {
    testing::TempRoot root;
    const QString dataRoot = root.file("data");
    {
        InstanceLock first(dataRoot);
        EXPECT_EQ(first.acquire(), InstanceLock::Status::acquired);
        EXPECT_TRUE(QFileInfo(first.path()).isFile());
        // A second lock on the same root is refused even within this process, while a lock on
        // another root is independent.
        InstanceLock second(dataRoot);
        EXPECT_EQ(second.acquire(), InstanceLock::Status::heldElsewhere);
        InstanceLock otherRoot(root.file("other"));
        EXPECT_EQ(otherRoot.acquire(), InstanceLock::Status::acquired);
    }
    InstanceLock again(dataRoot);
    // first and second went out of scope, so the root is free again.
    EXPECT_EQ(again.acquire(), InstanceLock::Status::acquired) << "released when the holder ends";

    // A lock file left by a process that is gone.
    testing::TempRoot crashed;
    // The file names a process number and this machine's host name; no such process is running, so
    // the lock is taken over.
    crashed.write("kobarun.lock", "999999\nkobarun\n" + QSysInfo::machineHostName().toStdString() + "\n");
    InstanceLock takeover(crashed.path());
    EXPECT_EQ(takeover.acquire(), InstanceLock::Status::acquired);

    // A data root that cannot be made.
    testing::TempRoot blocked;
    blocked.write("file", "x");
    // "file/data" lies under a regular file and cannot be created, which gives failed rather than
    // heldElsewhere.
    InstanceLock impossible(blocked.file("file/data"));
    EXPECT_EQ(impossible.acquire(), InstanceLock::Status::failed);
}

// Lock files that say nothing about a running program of this machine: a power cut (empty, or zeros
// where the text was), a damaged file, another computer's lock (the data root copied over, or the computer
// renamed). Each is taken over at once; the lock is then this program's.
TEST(InstanceChannel, LocksWhoseOwnerCannotBeConfirmedAreTakenOver) {
    // Each case writes the lock file, ages it by an hour, then takes it over.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty", ""},
        {"zeros", QByteArray(60, '\0')},
        {"garbled", "\x89PNG\r\n\x1a\n\xff\xfe garbage"},
        {"no process number", "kobarun\n" + QSysInfo::machineHostName().toUtf8() + "\n"},
        {"process number 0", "0\nkobarun\n" + QSysInfo::machineHostName().toUtf8() + "\n"},
        {"another computer",
         QByteArray::number(QCoreApplication::applicationPid()) + "\nkobarun_ui_tests\nother-pc.example\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempRoot root;
        root.write("kobarun.lock", c.content.toStdString());
        // Written long ago, as such leftovers are.
        QFile old(root.file("kobarun.lock"));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        old.close();

        InstanceLock lock(root.path());
        ASSERT_EQ(lock.acquire(), InstanceLock::Status::acquired);
        QLockFile probe(lock.path());
        qint64 pid = 0;
        // QLockFile reads the process number from the taken-over file: the lock now names this
        // process.
        ASSERT_TRUE(probe.getLockInfo(&pid, nullptr, nullptr));
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
        InstanceLock second(root.path());
        EXPECT_EQ(second.acquire(), InstanceLock::Status::heldElsewhere) << "and respected like any other";
        // No .rmlock file is left behind by the takeover.
        EXPECT_FALSE(QFileInfo::exists(lock.path() + ".rmlock"));
    }
}

// A program that holds its lock file keeps it, whatever the file says.
TEST(InstanceChannel, ALockHeldByARunningProgramIsRespectedWhateverItsFileSays) {
    // Empty text, unreadable text, and another machine's text all failed to keep a file in the
    // previous test; here a running holder keeps its lock with each of them.
    const QByteArray contents[] = {"", "garbled", "4242\nkobarun\nother-pc.example\n"};
    for (const QByteArray& content : contents) {
        SCOPED_TRACE(content.toStdString());
        testing::TempRoot root;
        InstanceLock holder(root.path());
        ASSERT_EQ(holder.acquire(), InstanceLock::Status::acquired);
        QFile file(holder.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.flush();
        // Aged by an hour like a leftover, so age alone cannot explain the refusal.
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();

        InstanceLock second(root.path());
        EXPECT_EQ(second.acquire(), InstanceLock::Status::heldElsewhere);
        EXPECT_TRUE(QFileInfo(holder.path()).isFile());
        // The refused attempt neither removes nor rewrites the holder's file.
        EXPECT_EQ(fileio::readFile(holder.path()), content.toStdString());
    }
}

#ifndef _WIN32
// On POSIX a starting program creates its lock file, and only then locks and fills it: the empty file of
// that moment is not taken from it.
TEST(InstanceChannel, ALockFileBeingWrittenByAStartingProgramIsNotTakenFromIt) {
    // The empty lock file is freshly written, unlike the hour-old leftovers taken over above.
    testing::TempRoot root;
    const QString path = root.file("kobarun.lock");
    root.write("kobarun.lock", "");
    // The starting program's side holds this while it uses its descriptor; the test closes it afterwards.
    std::mutex starter;
    int fd = -1;
    std::unique_ptr<QThread> starting(QThread::create([&] {
        // The starting side waits 300 ms before it locks: acquire must not take the empty file
        // during that time.
        QThread::msleep(300);
        const std::lock_guard<std::mutex> lock(starter);
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + "\n" +
                                QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + "\n" +
                                QSysInfo::machineHostName().toUtf8() + "\n";
        ASSERT_EQ(::write(fd, text.constData(), std::size_t(text.size())), ssize_t(text.size()));
    }));
    starting->start();
    InstanceLock lock(root.path());
    EXPECT_EQ(lock.acquire(), InstanceLock::Status::heldElsewhere);
    starting->wait();
    EXPECT_TRUE(QFileInfo(path).isFile());
    const std::lock_guard<std::mutex> done(starter);
    if (fd >= 0) ::close(fd);
}
#endif

TEST(InstanceChannel, ForwardedFilesReachTheServerAndOtherCallsAreIgnored) {
    testing::TempRoot root;
    const QString name = instanceServerName(root.path());
    FileOpenServer server;
    // The server's error text is printed when it cannot listen.
    ASSERT_TRUE(server.listen(name)) << server.errorString().toStdString();
    QSignalSpy received(&server, &FileOpenServer::openFiles);

    // The call returns true once the server has taken the files; the signal then carries them in
    // the order sent.
    EXPECT_TRUE(forwardOpenFiles(name, {"/x/a.tavek", "/x/山田.tavek"}, 5000));
    ASSERT_TRUE(testing::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0][0].toStringList(), (QStringList{"/x/a.tavek", "/x/山田.tavek"}));

    // Another method is answered with a refusal and reaches nobody.
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(testing::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    // A raw socket sends a valid line with another method; the server answers {"ok":false} on one
    // line and emits nothing.
    socket.write(R"({"channel":"kumoza.manager/files","method":"quit","args":[]})"
                 "\n");
    QByteArray answer;
    testing::waitUntil([&] {
        answer += socket.readAll();
        return answer.contains('\n');
    });
    EXPECT_EQ(answer, "{\"ok\":false}\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 1);

    // Nobody listening: not taken.
    server.close();
    // With the server closed, forwarding gives up after its 300 ms wait and reports false.
    EXPECT_FALSE(forwardOpenFiles(name, {"/x/a.tavek"}, 300));
}

// Starts the real program a second time while this process holds the lock and listens as the first
// program.
TEST(InstanceChannel, ASecondStartOfTheProgramHandsOverItsFilesAndEnds) {
    testing::TempRoot root;
    const QString dataRoot = root.file("data");
    InstanceLock lock(dataRoot);
    ASSERT_EQ(lock.acquire(), InstanceLock::Status::acquired);
    FileOpenServer server;
    ASSERT_TRUE(server.listen(instanceServerName(dataRoot)));
    QSignalSpy received(&server, &FileOpenServer::openFiles);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KOBARUN_DATA_DIR", dataRoot);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(root.path());
    // The relative arguments are resolved against the working directory before they are sent, and
    // b.txt is dropped.
    second.start(QStringLiteral(KOBARUN_EXECUTABLE), {"a.TAVEK", "b.txt", "sub/c.tavek"});
    ASSERT_TRUE(second.waitForStarted());
    // The event loop must run here: this process answers the other one.
    ASSERT_TRUE(testing::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30000))
        << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].toStringList(), (QStringList{root.file("a.TAVEK"), root.file("sub/c.tavek")}));
    // No data.json appears: a start that hands over its files never loads or saves the store.
    EXPECT_FALSE(QFileInfo::exists(dataRoot + "/data.json")) << "the second start touched no data";
}

// Later starts of the program on the data root of this one, one after the other as Explorer makes them
// for a multi-file double-click, each handing over one file; started while this one loads its data.
struct LaterStarts {
    // taken counts the files the running program accepted, done is set once every file was tried,
    // and thread starts only once.
    std::atomic<int> taken{0};
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> thread;

    void start(const QStringList& files) {
        if (thread) return;
        // Each file is sent by its own forwardOpenFiles call with a 15 s wait, to the socket name
        // of the data root read from the environment.
        thread.reset(QThread::create([this, files] {
            for (const QString& f : files)
                if (forwardOpenFiles(instanceServerName(dataRootFromEnvironment()), {f}, 15000)) ++taken;
            done = true;
        }));
        thread->start();
    }
    // Waits for the thread, which uses this object's fields until it ends.
    ~LaterStarts() {
        if (thread) thread->wait();
    }
};

// The first start of a day makes the daily backup; meanwhile its loading window lets events through, so a
// second start's files are answered "taken" before the main window exists. Each one must be imported.
TEST(Entry, FilesHandedOverWhileTheProgramIsStillStartingAreAllImported) {
    testing::TempRoot root;
    testing::TempRoot files;
    testing::TempRoot elsewhere;
    // Everything below runs against root as the data root.
    testing::ScopedEnv env("KOBARUN_DATA_DIR", root.path().toUtf8());
    const QString person = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    {
        // 山田太郎's phone and the site 本町 are known; a report with many photos still referenced where an
        // older version kept them, which the start copies into the data root.
        Data d;
        auto yamada = std::make_shared<Employee>(newUuid(), "山田太郎", clock::now());
        yamada->identities = {person};
        d.employees.push_back(yamada);
        d.sites.push_back(std::make_shared<Site>(newUuid(), "本町", clock::now()));
        QStringList photos;
        // Two hundred photos outside the data root, referenced by the old report, make the start
        // copy them in while loading.
        for (int i = 1; i <= 200; ++i) {
            const QString name = QStringLiteral("oldphotos/p%1.jpg").arg(i);
            elsewhere.write(name, "photo");
            photos.push_back(elsewhere.file(name));
        }
        d.reports.push_back(testing::reportWithPhotos("old", photos));
        root.write("data.json", encodeDataFile(d));
    }
    QStringList ids;
    const auto package = [&](const QString& name, const QString& date) {
        ids.push_back(newUuid());
        files.write(name,
                    sample::packageBytes(sample::packageOf(
                        {sample::reportObject(ids.back(), date, date + "T18:00:00", {"本町"})}, person, "山田太郎")));
        return files.file(name);
    };
    // ids[0] belongs to the program's own file a.tavek; ids[1] to ids[3] to b, c and d, which are
    // handed over. The broken file adds no id.
    const QString own = package("a.tavek", "2025-04-01");
    QStringList handedOver = {package("b.tavek", "2025-04-02"), package("c.tavek", "2025-04-03")};
    files.write("壊れ.tavek", "not a package");
    handedOver.push_back(files.file("壊れ.tavek"));
    handedOver.push_back(package("d.tavek", "2025-04-04"));

    // The photo migration is slowed until every later start has had its answer.
    LaterStarts later;
    // The callback sees each file operation; returning false lets it go ahead. Each copy of an old
    // photo is delayed 25 ms until every later start was answered, which keeps the loading phase
    // open.
    testing::FaultScope slow([&](fileio::Op, const QString& path) {
        if (path.contains("/oldphotos/") && !later.done) QThread::msleep(25);
        return false;
    });
    bool handedOverDuringLoad = false;

    EntryHooks hooks;
    // A limit of zero makes any data file count as large, so the loading window is shown.
    hooks.loadingWindowBytes = 0;
    hooks.loadingWindowShown = [&](QWidget&) { later.start(handedOver); };
    AppContext* context = nullptr;
    // Records whether a file was already taken before the context existed, that is, during
    // loading.
    hooks.contextCreated = [&](AppContext& ctx) {
        context = &ctx;
        handedOverDuringLoad = later.taken > 0;
    };
    testing::DialogDriver driver;
    QStringList results;
    driver.then([&](QWidget* d) {
        results = testing::listEntries(d);
        testing::clickButton(d, "閉じる");
    });
    // Ends the program once every file has been dealt with (or after a while, when one never is).
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer finish;
    // Every 20 ms checks whether all five reports are stored, the broken file is listed as an
    // issue, no import runs and the result dialog was closed; after 30 s it ends the program
    // anyway.
    QObject::connect(&finish, &QTimer::timeout, [&] {
        if (!context || !context->shell()) return;
        const Data& data = context->store.data;
        const bool settled = data.reports.size() == 5 && !data.issues.empty() && !context->importing() && driver.done();
        if (!settled && elapsed.elapsed() < 30000) return;
        context->shell()->close();
        QCoreApplication::quit();
    });
    finish.start(20);

    EXPECT_EQ(runProgram({own}, hooks), 0);
    later.thread->wait();
    // The broken file counts too: it was taken, then reported as an issue.
    EXPECT_EQ(later.taken, 4) << "every later start was told its file was taken";
    EXPECT_TRUE(handedOverDuringLoad) << "the hand-overs came while the data was loading";

    EXPECT_EQ(driver.titles, QStringList{"取り込み結果"}) << "one import, with the program's own file first";
    // Five entries in the one result dialog: the program's own file and the four handed over.
    EXPECT_EQ(results.size(), 5);
    Store after;
    after.load(root.path());
    QStringList stored;
    for (const auto& r : after.data.reports) stored.push_back(r->id);
    // Expected order traced: the old report, then a.tavek, b.tavek, c.tavek and d.tavek, with
    // 壊れ.tavek adding only an issue.
    EXPECT_EQ(stored, (QStringList{"old", ids[0], ids[1], ids[2], ids[3]})) << "in the order they came";
    ASSERT_EQ(after.data.issues.size(), 1u);
    EXPECT_EQ(after.data.issues[0]->file, "壊れ.tavek");
}

// A start that fails after it took a later start's file says which file was not imported.
TEST(Entry, AStartThatFailsNamesTheFilesHandedOverToIt) {
    testing::TempRoot root(testing::TempRoot::memoryBase());
    testing::TempRoot elsewhere(testing::TempRoot::memoryBase());
    testing::ScopedEnv env("KOBARUN_DATA_DIR", root.path().toUtf8());
    {
        // Old photo references to copy in: the start is slow, and lets events through while it copies.
        Data d;
        QStringList photos;
        // 256 photos in another folder to copy in; each file operation waits 2 ms until the file
        // is handed over.
        for (int i = 1; i <= 256; ++i) {
            photos.push_back(elsewhere.file(QStringLiteral("IMG_%1.JPG").arg(i)));
            elsewhere.write(QStringLiteral("IMG_%1.JPG").arg(i), "photo");
        }
        d.reports.push_back(testing::reportWithPhotos("old", photos));
        root.write("data.json", encodeDataFile(d));
    }
    const QString file = elsewhere.file("山田.tavek");
    LaterStarts later;
    // Slow until the file is handed over; then the start-up save fails.
    testing::FaultScope fault([&](fileio::Op op, const QString& path) {
        if (!later.done) QThread::msleep(2);
        // Once the file was handed over, every write to the save file fails, so the start fails
        // with that file still waiting.
        return later.done && op == fileio::Op::write && testing::isSaveFile(path);
    });
    EntryHooks hooks;
    hooks.loadingWindowBytes = 0;
    hooks.loadingWindowShown = [&](QWidget&) { later.start({file}); };
    QString shown;
    testing::DialogDriver dialogs;
    testing::answerNextModal([&](QWidget* box) {
        shown = static_cast<QMessageBox*>(box)->text();
        testing::clickButton(box, "閉じる");
    });
    // The failing start returns 1; the message box is answered by answerNextModal, and no other
    // dialog may appear.
    EXPECT_EQ(runProgram({}, hooks), 1);
    EXPECT_TRUE(dialogs.done());
    EXPECT_TRUE(dialogs.unexpected.isEmpty());
    later.thread->wait();
    ASSERT_EQ(later.taken, 1);
    // The message ends with the files not imported, one per line, in native separators.
    EXPECT_TRUE(shown.endsWith("\n\n次のファイルは取り込まれていません:\n" + QDir::toNativeSeparators(file)))
        << shown.toStdString();
}

TEST(Entry, ASecondStartThatCannotHandOverRefusesWithAMessage) {
    testing::TempRoot root;
    testing::ScopedEnv env("KOBARUN_DATA_DIR", root.path().toUtf8());
    InstanceLock holder(root.path());
    // The lock is held but no server listens, so the start cannot hand over a.tavek.
    ASSERT_EQ(holder.acquire(), InstanceLock::Status::acquired);  // held, but nobody listens
    const auto before = snapshot(root.path());

    EntryHooks hooks;
    // Forwarding gives up after 300 ms, which keeps the test short.
    hooks.forwardTimeoutMs = 300;
    QString shown;
    int code = -1;
    ASSERT_TRUE(testing::withModal([&] { code = runProgram({"a.tavek"}, hooks); },
                                   [&](QWidget* box) {
                                       shown = static_cast<QMessageBox*>(box)->text();
                                       testing::clickButton(box, "閉じる");
                                   }));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(shown, alreadyRunningMessage());
    EXPECT_TRUE(shown.startsWith("ハナモク！ PC管理は既に起動しています"));
    // The root, with the held lock file, is byte for byte as before.
    EXPECT_EQ(snapshot(root.path()), before);
}

TEST(Entry, AFailedStartIsShownAndLeavesTheDataAlone) {
    testing::TempRoot root;
    // reports as a number makes the data file unreadable for the store.
    root.write("data.json", R"({"reports": 1})");
    testing::ScopedEnv env("KOBARUN_DATA_DIR", root.path().toUtf8());
    // The message the store gives for this data file (checked on a copy).
    QString expected;
    {
        // The probe loads a copy so that the root's snapshot is not taken after a load of the root
        // itself.
        testing::TempRoot copy;
        copy.write("data.json", R"({"reports": 1})");
        Store probe;
        try {
            probe.load(copy.path());
        } catch (const std::exception& e) {
            expected = errorMessage(e);
        }
    }
    ASSERT_FALSE(expected.isEmpty());
    const auto before = snapshot(root.path());

    QString shown;
    int code = -1;
    ASSERT_TRUE(testing::withModal([&] { code = runProgram({}); },
                                   [&](QWidget* box) {
                                       shown = static_cast<QMessageBox*>(box)->text();
                                       testing::clickButton(box, "閉じる");
                                   }));
    EXPECT_EQ(code, 1);
    EXPECT_EQ(shown, expected);
    // A failed start writes nothing, and no main window is created.
    EXPECT_EQ(snapshot(root.path()), before) << "data.json unchanged, no other file left";
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(qobject_cast<Shell*>(w)) << "no main window";
}

TEST(Entry, ANormalStartShowsTheWindowImportsTheArgumentsAndReturnsZero) {
    testing::TempRoot root;
    testing::ScopedEnv env("KOBARUN_DATA_DIR", root.path().toUtf8());
    // KOBARUN_REVIEW_PAGE makes the program start on page 4, which the handler reads from
    // c.state.page.
    testing::ScopedEnv page("KOBARUN_REVIEW_PAGE", "4");
    QList<QStringList> imports;
    QPointer<Shell> shell;
    QRect geometry;
    QString title, pageTitle;
    bool sawWindowHook = false;

    EntryHooks hooks;
    hooks.contextCreated = [&](AppContext& ctx) {
        // Replaces the import step: it gets the filtered arguments once the window is shown,
        // records what it sees, and ends the program.
        ctx.setImportHandler([&](AppContext& c, const QStringList& paths) {
            imports.push_back(paths);
            shell = c.shell();
            geometry = QRect(shell->pos(), shell->size());
            title = shell->windowTitle();
            pageTitle = c.state.page == 4 ? QStringLiteral("カレンダー") : QString();
            // Done looking.
            closeProgramSoon(c);
        });
    };
    // The window hook runs while the window is still hidden.
    hooks.windowCreated = [&](QWidget& w) { sawWindowHook = !w.isVisible(); };
    const int code = runProgram({"a.TAVEK", "b.txt", "c.tavek"}, hooks);

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(sawWindowHook) << "the hook runs before the window is shown";
    ASSERT_EQ(imports.size(), 1);
    EXPECT_EQ(imports[0], (QStringList{"a.TAVEK", "c.tavek"}));
    // The window opens at 10, 10 with a size of 1280 by 720.
    EXPECT_EQ(geometry, QRect(10, 10, 1280, 720));
    EXPECT_EQ(title, "ハナモク！ PC管理");
    EXPECT_EQ(pageTitle, "カレンダー");
    EXPECT_TRUE(QFileInfo(root.file("data.json")).isFile()) << "the store was loaded and saved";
    // The lock file is removed when the program ends.
    EXPECT_FALSE(QFileInfo::exists(root.file("kobarun.lock"))) << "the lock ends with the program";
}

TEST(Entry, ALargeDataFileShowsALoadingWindowUntilTheMainWindowAppears) {
    testing::TempRoot root;
    root.write("data.json", encodeDataFile(Data()));
    testing::ScopedEnv env("KOBARUN_DATA_DIR", root.path().toUtf8());
    QPointer<QWidget> loading;
    bool loadingVisible = false;
    bool loadingGoneAtFirstFrame = false;

    EntryHooks hooks;
    hooks.loadingWindowBytes = 0;  // any data file counts as large
    hooks.loadingWindowShown = [&](QWidget& w) {
        loading = &w;
        loadingVisible = w.isVisible();
    };
    hooks.contextCreated = [&](AppContext& ctx) {
        ctx.setImportHandler([&](AppContext& c, const QStringList&) {
            // By the time the first import runs, the loading window is closed or already deleted.
            loadingGoneAtFirstFrame = !loading || !loading->isVisible();
            closeProgramSoon(c);
        });
    };
    EXPECT_EQ(runProgram({"a.tavek"}, hooks), 0);
    EXPECT_TRUE(loadingVisible) << "shown before the store loads";
    EXPECT_TRUE(loadingGoneAtFirstFrame) << "closed before the main window shows";
}

TEST(Entry, ASmallDataFileStartsWithoutALoadingWindow) {
    testing::TempRoot root;
    root.write("data.json", encodeDataFile(Data()));
    testing::ScopedEnv env("KOBARUN_DATA_DIR", root.path().toUtf8());
    bool shown = false;
    EntryHooks hooks;
    // The default limit is used, and an empty data file stays under it.
    hooks.loadingWindowShown = [&](QWidget&) { shown = true; };
    hooks.contextCreated = [&](AppContext& ctx) {
        ctx.setImportHandler([&](AppContext& c, const QStringList&) { closeProgramSoon(c); });
    };
    EXPECT_EQ(runProgram({"a.tavek"}, hooks), 0);
    EXPECT_FALSE(shown);
}

TEST(Entry, ClosingWhileTheDailyBackupIsWrittenLeavesNoHalfArchive) {
    testing::TempRoot root;
    // Photos that do not compress, so that the backup is still being written when the window closes.
    Data data;
    QStringList paths;
    // Forty photos of 512 KiB each, filled from a byte pattern that changes per photo.
    std::string bytes(512 * 1024, '\0');
    for (int i = 0; i < 40; ++i) {
        for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = char((b * 2654435761u + std::size_t(i)) >> 13);
        paths << QStringLiteral("photos/r1/p%1.jpg").arg(i);
        root.write(paths.back(), bytes);
    }
    data.reports.push_back(testing::reportWithPhotos("r1", paths));
    root.write("data.json", encodeDataFile(data));
    testing::ScopedEnv env("KOBARUN_DATA_DIR", root.path().toUtf8());
    bool running = false;
    EntryHooks hooks;
    hooks.contextCreated = [&](AppContext& ctx) {
        ctx.setImportHandler([&](AppContext& c, const QStringList&) {
            // Samples the daily backup when the window is already usable, just before closing.
            running = c.dailyBackup().running();
            closeProgramSoon(c);
        });
    };
    EXPECT_EQ(runProgram({"a.tavek"}, hooks), 0);
    EXPECT_TRUE(running) << "the window was usable while the backup was written";
    // Stopped, it left nothing; finished, it was recorded.
    const Data stored = Store::storedData(root.path());
    const QStringList left = QDir(root.file("backups")).entryList(QDir::Files);
    for (const QString& name : left) EXPECT_TRUE(name.endsWith(".kobarun-backup")) << qPrintable(name);
    EXPECT_EQ(left.size(), stored.lastBackupAt ? 1 : 0);
}

}  // namespace
}  // namespace kobarun
