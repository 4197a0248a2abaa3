// Kills a process that saves or restores at random moments and checks what the next start finds.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "core/storage/data_file.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "core/storage/zip_archive.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

using Clock = std::chrono::steady_clock;

// A forked child that runs `work` with the write end of a pipe for its acknowledgements, then ends
// without returning into the test runner.
struct Child {
    pid_t pid = -1;
    int acks = -1;  // read end

    explicit Child(const std::function<void(int ackFd)>& work) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            ::close(fds[0]);
            int status = 0;
            try {
                work(fds[1]);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "child failed: %s\n", qUtf8Printable(errorMessage(e)));
                status = 3;
            }
            ::_exit(status);
        }
        ::close(fds[1]);
        acks = fds[0];
    }

    // Waits for the child's next acknowledgement.
    std::int64_t next() {
        std::int64_t n = -1;
        EXPECT_EQ(::read(acks, &n, sizeof n), ssize_t(sizeof n)) << "the child ended early";
        return n;
    }

    // Kills the child once `delay` has passed, unless it ended before, and returns the numbers it acknowledged.
    std::vector<std::int64_t> killAfter(std::chrono::microseconds delay, bool* finished = nullptr) {
        const auto deadline = Clock::now() + delay;
        int status = 0;
        bool ended = false;
        while (!ended && Clock::now() < deadline) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) {
                const timespec pause{0, 50 * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        if (finished) *finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "the child failed on its own";
        std::vector<std::int64_t> out;
        std::int64_t n = 0;
        while (::read(acks, &n, sizeof n) == ssize_t(sizeof n)) out.push_back(n);
        ::close(acks);
        return out;
    }
};

void acknowledge(int fd, std::int64_t n) {
    if (::write(fd, &n, sizeof n) != ssize_t(sizeof n)) ::_exit(4);
}

// Loads the data root as the next start does, twice, the first start ending before the second (`kept`)
// begins; the first load must not fail and the second must find what the first left.
void loadTwice(const QString& root, Store& kept) {
    std::size_t reports = 0;
    std::size_t sites = 0;
    {
        Store first;
        ASSERT_NO_THROW(first.load(root)) << "the next start refuses the data root";
        reports = first.data.reports.size();
        sites = first.data.sites.size();
    }
    ASSERT_NO_THROW(kept.load(root));
    EXPECT_EQ(kept.data.reports.size(), reports);
    EXPECT_EQ(kept.data.sites.size(), sites);
}

// The data root of the save test: the number of saves done is the number of sites, and is also kept as the
// man-day basis, so that a half-written mixture of two versions would show.
void growAndSave(Store& store, std::int64_t n) {
    // Each version is a few kilobytes longer, so that writes take long enough to be cut off.
    store.data.sites.push_back(Data::make(Site(QStringLiteral("site-%1").arg(n), QStringLiteral("現場%1").arg(n),
                                               clock::now(), QString(500, QChar(0x4e00 + int(n % 500))))));
    store.data.laborMinutesPerDay = n;
    store.save();
    // The journal is folded into the data file now and then, so that kills land in rewrites as well: in the
    // foreground, and (when the threshold is low) on a worker while the next save goes on.
    if (n % 4 == 2) store.finishCompaction();
    if (n % 4 == 0) store.compact();
}

}  // namespace

TEST(CrashConsistencyTest, KilledSavesLeaveTheOldOrTheNewData) {
    TempRoot tmp(TempRoot::memoryBase());
    const QString root = tmp.file("root");
    {
        Data d;
        d.laborMinutesPerDay = 0;
        d.lastBackupAt = clock::now();
        QDir().mkpath(root);
        fileio::writeFile(root + "/data.json", encodeDataFile(d), false);
    }
    std::mt19937 random(20250610);
    std::int64_t saved = 0;  // the newest version whose save completed
    // How long a start and a save take here, measured as the test goes: the kills must land inside them
    // on a fast machine and under the sanitizers alike.
    std::int64_t startUs = 0, saveUs = 0;
    for (int round = 0; round < 60; ++round) {
        const auto forked = Clock::now();
        Child child([&](int ackFd) {
            Store store;
            store.load(root);
            if (round % 4 >= 2) store.compactionThreshold = 1;
            acknowledge(ackFd, 0);
            for (std::int64_t n = std::int64_t(store.data.sites.size()) + 1;; ++n) {
                growAndSave(store, n);
                acknowledge(ackFd, n);
            }
        });
        std::int64_t delayUs = 0;
        if (round % 2 == 0) {
            // Within the saves.
            child.next();
            const auto started = Clock::now();
            saved = child.next();
            startUs = std::chrono::duration_cast<std::chrono::microseconds>(started - forked).count();
            saveUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
            delayUs = std::int64_t(random() % std::uint64_t(3 * saveUs + 1));
        } else {
            // Within the start-up as well: its recovery and its save.
            delayUs = std::int64_t(random() % std::uint64_t(startUs + 2 * saveUs + 1));
        }
        for (const std::int64_t n : child.killAfter(std::chrono::microseconds(delayUs)))
            if (n > 0) saved = n;

        Store store;
        loadTwice(root, store);
        if (::testing::Test::HasFatalFailure()) return;
        const auto version = std::int64_t(store.data.sites.size());
        // A completed save is never lost; the save that was cut off is there entirely or not at all.
        EXPECT_TRUE(version == saved || version == saved + 1)
            << "round " << round << ": " << version << " after " << saved;
        EXPECT_EQ(store.data.laborMinutesPerDay, version) << "round " << round;
        for (std::int64_t i = 0; i < version; ++i)
            ASSERT_EQ(store.data.sites[std::size_t(i)]->id, QStringLiteral("site-%1").arg(i + 1));
        saved = version;
    }
}

namespace {

const std::string kOldPhoto = "old photo bytes";
const std::string kNewPhoto = "new photo bytes";

// A data root with one report and its photo.
void writeRoot(const QString& root, const QString& reportId, const std::string& photo) {
    fileio::removeTree(root);
    Data d;
    d.lastBackupAt = clock::now();
    d.reports.push_back(reportWithPhotos(reportId, {QStringLiteral("photos/%1/p1.jpg").arg(reportId)}));
    QDir().mkpath(root + "/photos/" + reportId);
    fileio::writeFile(root + "/photos/" + reportId + "/p1.jpg", photo, false);
    fileio::writeFile(root + "/data.json", encodeDataFile(d), false);
}

// The report id of the data and the photos folder must belong to the same state.
void expectConsistentPair(const Store& store, const QString& reportId, const std::string& photo) {
    ASSERT_EQ(store.data.reports.size(), 1u);
    EXPECT_EQ(store.data.reports[0]->id, reportId);
    const QString path = store.photos() + "/" + reportId + "/p1.jpg";
    ASSERT_TRUE(fileio::isFile(path)) << qPrintable(reportId);
    EXPECT_EQ(fileio::readFile(path), photo);
    EXPECT_EQ(entryNames(store.photos()), QStringList{reportId});
}

// The old state survives in the data file set aside, or in the safety backup.
bool oldStateKept(const Store& store) {
    const QString previous = store.file() + ".pre-restore";
    if (fileio::isFile(previous) && fileio::isFile(store.root() + "/photos.pre-restore/old/p1.jpg")) {
        const Data d = Store::validatedData(fileio::readFile(previous));
        if (d.reports.size() == 1 && d.reports[0]->id == "old") return true;
    }
    for (const QString& name : backupsEnding(store, ".kobarun-backup")) {
        if (!name.startsWith("before-restore-")) continue;
        auto zip = ZipReader::open(fileio::readFile(store.backups() + "/" + name));
        if (!zip) continue;
        const auto* data = zip->find("data.json");
        const auto* photo = zip->find("photos/old/p1.jpg");
        if (!data || !photo || zip->read(*photo, 1 << 20) != kOldPhoto) continue;
        const Data d = Store::validatedData(zip->read(*data, 1 << 20).value_or(""));
        if (d.reports.size() == 1 && d.reports[0]->id == "old") return true;
    }
    return false;
}

// The history lines "復元" of the data loaded.
QStringList restoreLines(const Store& store) {
    QStringList lines;
    for (const auto& a : store.data.audit)
        if (a->action == "復元") lines.push_back(a->target + " | " + a->note);
    return lines;
}

// After a start, a restore is whole: done, with its history line and nothing it replaced left in the data
// root (that is in the safety backup), or not done at all.
void expectRestoreSettled(const Store& store, bool restored, const QString& line) {
    EXPECT_EQ(restoreLines(store), restored ? QStringList{line} : QStringList{});
    for (const QString& name : entryNames(store.root()))
        EXPECT_TRUE(name == "data.json" || name == "photos" || name == "backups" ||
                    name.startsWith("data.json.tmp.preserved-"))
            << "left: " << qPrintable(name);
}

}  // namespace

TEST(CrashConsistencyTest, KilledRestoreLeavesAConsistentPairAndTheOldStateRecoverable) {
    TempRoot tmp(TempRoot::memoryBase());
    const QString root = tmp.file("root");
    QString archive;
    {
        writeRoot(tmp.file("source"), "new", kNewPhoto);
        Store source;
        source.load(tmp.file("source"));
        archive = source.backup();
    }
    const auto restoreInChild = [&] {
        return Child([&](int ackFd) {
            Store store;
            store.load(root);
            store.restore(archive);
            acknowledge(ackFd, 1);
        });
    };

    // How long an uninterrupted restore takes, so that the kills spread over all of it.
    writeRoot(root, "old", kOldPhoto);
    const auto started = Clock::now();
    bool finished = false;
    restoreInChild().killAfter(std::chrono::seconds(5), &finished);
    ASSERT_TRUE(finished) << "a restore takes more than five seconds";
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();

    std::mt19937 random(20250611);
    int oldOnes = 0, newOnes = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        writeRoot(root, "old", kOldPhoto);
        // The last round runs to its end, so that a machine busier than during the measuring run still
        // shows both outcomes.
        const auto delay = round == 29 ? std::chrono::microseconds(std::chrono::seconds(5))
                                       : std::chrono::microseconds(random() % (span * 11 / 10 + 1));
        const auto acks = restoreInChild().killAfter(delay);

        Store store;
        loadTwice(root, store);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_EQ(store.data.reports.size(), 1u);
        const bool restored = store.data.reports[0]->id == "new";
        if (!restored) {
            EXPECT_TRUE(acks.empty()) << "a completed restore was lost";
            expectConsistentPair(store, "old", kOldPhoto);
            ++oldOnes;
        } else {
            expectConsistentPair(store, "new", kNewPhoto);
            EXPECT_TRUE(oldStateKept(store)) << "the state before the restore cannot be recovered";
            ++newOnes;
        }
        expectRestoreSettled(store, restored, QFileInfo(archive).fileName() + " | 写真1枚 / 欠損0枚");
    }
    EXPECT_GT(oldOnes, 0);
    EXPECT_GT(newOnes, 0);
}

namespace {

// Runs `work` on a store loaded from `root` in a child that kills itself just before its `stopAt`-th file
// operation that changes the disk (0: never). Returns the number of such operations `work` made when it ran
// to the end, else -1.
int runKilledAt(const QString& root, const std::function<void(Store&)>& work, int stopAt) {
    Child child([&](int ackFd) {
        Store store;
        store.load(root);
        int count = 0;
        // Reads change nothing on disk: a kill before one leaves what a kill before the next change leaves.
        fileio::setFaultInjectorForTesting([&](fileio::Op op, const QString&) {
            if (op != fileio::Op::read && ++count == stopAt) ::raise(SIGKILL);
        });
        work(store);
        acknowledge(ackFd, count);
    });
    const auto acks = child.killAfter(std::chrono::seconds(20));
    return acks.empty() ? -1 : int(acks.back());
}

std::int64_t basisOnDisk(const Store& store) { return Store::storedData(store.root()).laborMinutesPerDay; }

}  // namespace

// The random kills above can miss a step; these stop the work just before each of its file operations in
// turn (the step itself never happens, as when the power fails there).
TEST(CrashConsistencyTest, KilledBeforeEachFileStepTheNextStartFindsTheOldOrTheNewState) {
    TempRoot tmp(TempRoot::memoryBase());
    const QString root = tmp.file("root");
    QString archive;
    QString legacy;
    {
        writeRoot(tmp.file("source"), "new", kNewPhoto);
        Store source;
        source.load(tmp.file("source"));
        archive = source.backup();
        legacy = tmp.file("older-backup.json");
        fileio::writeFile(legacy, encodeDataFile(source.data), false);
    }
    // Eight regular backups already, so that a backup also prunes.
    const auto withOldBackups = [&] {
        writeRoot(root, "old", kOldPhoto);
        QDir().mkpath(root + "/backups");
        for (int i = 1; i <= 8; ++i)
            fileio::writeFile(root + QStringLiteral("/backups/backup-17000000000%1.kobarun-backup").arg(i),
                              fileio::readFile(archive), false);
    };

    const struct {
        const char* name;
        std::function<void()> prepare;
        std::function<void(Store&)> work;
        // Checks the state the next start loaded; `done` when the work ran to its end.
        std::function<void(Store&, bool done)> check;
    } cases[] = {
        {"save", [&] { writeRoot(root, "old", kOldPhoto); },
         [](Store& s) {
             s.data.laborMinutesPerDay = 420;
             s.save();
         },
         [](Store& s, bool done) {
             EXPECT_TRUE(s.data.laborMinutesPerDay == 420 || (!done && s.data.laborMinutesPerDay == 480));
             EXPECT_EQ(basisOnDisk(s), s.data.laborMinutesPerDay);
         }},
        {"saves and a compaction", [&] { writeRoot(root, "old", kOldPhoto); },
         [](Store& s) {
             s.data.laborMinutesPerDay = 420;
             s.save();
             s.data.sites.push_back(Data::make(Site(QStringLiteral("site"), QStringLiteral("現場"), clock::now())));
             s.save();
             s.compact();
         },
         [](Store& s, bool done) {
             const std::int64_t basis = s.data.laborMinutesPerDay;
             EXPECT_TRUE(basis == 420 || (!done && basis == 480)) << basis;
             EXPECT_TRUE(s.data.sites.size() == 1 || (!done && s.data.sites.empty()));
             if (!s.data.sites.empty()) {
                 EXPECT_EQ(basis, 420) << "the second save came after the first";
             }
             EXPECT_EQ(storedText(s.root()), encodeDataFile(s.data));
             if (done) {
                 EXPECT_EQ(fileio::readFile(s.file()), encodeDataFile(s.data)) << "compacted, byte for byte";
             }
         }},
        {"saves during a rewrite on a worker", [&] { writeRoot(root, "old", kOldPhoto); },
         [](Store& s) {
             s.compactionThreshold = 1;
             s.data.laborMinutesPerDay = 401;
             s.save();  // begins the rewrite
             s.compactionThreshold.reset();
             s.data.laborMinutesPerDay = 402;
             s.save();
             s.data.sites.push_back(Data::make(Site(QStringLiteral("site"), QStringLiteral("現場"), clock::now())));
             s.save();
             s.finishCompaction();
             s.data.laborMinutesPerDay = 404;
             s.save();
         },
         [](Store& s, bool done) {
             const std::int64_t basis = s.data.laborMinutesPerDay;
             const bool site = s.data.sites.size() == 1;
             // The state one of the saves left (the last one when the work ran to its end).
             const std::vector<std::pair<std::int64_t, bool>> states = {
                 {480, false}, {401, false}, {402, false}, {402, true}, {404, true}};
             const auto found = std::find(states.begin(), states.end(), std::make_pair(basis, site));
             EXPECT_TRUE(found != states.end() && (!done || found == states.end() - 1)) << basis << " " << site;
             EXPECT_EQ(storedText(s.root()), encodeDataFile(s.data));
             EXPECT_FALSE(fileio::exists(s.file() + ".tmp")) << "the start cleared the rewrite that was cut off";
         }},
        {"a day of saves with rewrites on a worker and in the foreground", [&] { writeRoot(root, "old", kOldPhoto); },
         [](Store& s) {
             for (std::int64_t v = 401; v <= 412; ++v) {
                 if (v == 404 || v == 409) s.compactionThreshold = 1;
                 s.data.laborMinutesPerDay = v;
                 s.save();
                 s.compactionThreshold.reset();
                 // Waited for, so that the steps come in the same order each run.
                 if (v == 406 || v == 411) s.finishCompaction();
                 if (v == 408) s.compact();
             }
             s.compact();
         },
         [](Store& s, bool done) {
             const std::int64_t basis = s.data.laborMinutesPerDay;
             EXPECT_TRUE(basis == 412 || (!done && (basis == 480 || (basis >= 401 && basis < 412)))) << basis;
             EXPECT_EQ(storedText(s.root()), encodeDataFile(s.data));
             if (done) {
                 EXPECT_EQ(fileio::readFile(s.file()), encodeDataFile(s.data)) << "closed: the data file alone";
             }
         }},
        {"backup with pruning", withOldBackups, [](Store& s) { s.backup(); },
         [&](Store& s, bool done) {
             expectConsistentPair(s, "old", kOldPhoto);
             const QStringList archives = backupsEnding(s, ".kobarun-backup");
             EXPECT_GE(archives.size(), 7);
             if (done) {
                 EXPECT_EQ(archives.size(), 7);
             }
             // Never a half-written archive under an archive's name.
             for (const QString& name : archives)
                 EXPECT_TRUE(ZipReader::open(fileio::readFile(s.backups() + "/" + name)) != nullptr)
                     << qPrintable(name);
         }},
        {"restore of an archive", [&] { writeRoot(root, "old", kOldPhoto); }, [&](Store& s) { s.restore(archive); },
         [&](Store& s, bool done) {
             ASSERT_EQ(s.data.reports.size(), 1u);
             if (s.data.reports[0]->id == "old") {
                 EXPECT_FALSE(done);
                 expectConsistentPair(s, "old", kOldPhoto);
             } else {
                 expectConsistentPair(s, "new", kNewPhoto);
                 EXPECT_TRUE(oldStateKept(s));
             }
             expectRestoreSettled(s, s.data.reports[0]->id == "new",
                                  QFileInfo(archive).fileName() + " | 写真1枚 / 欠損0枚");
         }},
        {"restore of an older JSON backup", [&] { writeRoot(root, "old", kOldPhoto); },
         [&](Store& s) { s.restore(legacy); },
         [&](Store& s, bool done) {
             ASSERT_EQ(s.data.reports.size(), 1u);
             EXPECT_TRUE(s.data.reports[0]->id == "new" || (!done && s.data.reports[0]->id == "old"));
             // Such a backup carries no photos: the photo folder stays as it was.
             EXPECT_EQ(entryNames(s.photos()), QStringList{"old"});
             EXPECT_EQ(fileio::readFile(s.photos() + "/old/p1.jpg"), kOldPhoto);
             if (s.data.reports[0]->id == "new") {
                 EXPECT_TRUE(oldStateKept(s));
             }
             expectRestoreSettled(s, s.data.reports[0]->id == "new", "older-backup.json | 旧JSON形式（写真本体なし）");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        const int steps = runKilledAt(root, c.work, 0);
        ASSERT_GT(steps, 0);
        for (int stopAt = 1; stopAt <= steps + 1; ++stopAt) {
            SCOPED_TRACE(stopAt);
            c.prepare();
            const bool done = runKilledAt(root, c.work, stopAt) >= 0;
            EXPECT_EQ(done, stopAt > steps);
            Store store;
            ASSERT_NO_THROW(store.load(root)) << "the next start refuses the data root";
            c.check(store, done);
            for (const QString& name : entryNames(store.root()))
                EXPECT_FALSE(name.startsWith(".restore-stage-") || name == "data.json.restore") << qPrintable(name);
        }
    }
}

#endif  // _WIN32
