/*
 * Tests the journal that holds saves between full writes of data.json. The tests check four
 * things: the framing and reading of records, the naming of the numbered journal files, the change
 * records that turn a DataSnapshot and the live Data into a payload and replay it, and the Store.
 * The Store appends a record on each change, replays the journals at a start and folds them into
 * the data file on compact() or in a rewrite on a worker thread. Each test starts from sample() in
 * a fresh TempRoot and compares whole states through frozen(). FaultScope and the fault injector
 * take a predicate on file operation and path, to make chosen writes, flushes or renames fail.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QScopeGuard>
#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/storage/change_record.h"
#include "core/storage/data_snapshot.h"
#include "core/storage/file_io.h"
#include "core/storage/journal.h"
#include "core/storage/store.h"
#include "support/captured_messages.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// One fixed moment, used for the timestamps of created records and for each test's FixedClock, so
// that encodings made at different points of a test can compare equal.
const DateTime kNow = DateTime::local(2025, 6, 10, 9, 30);

std::shared_ptr<Employee> employee(const QString& id, const QString& name) {
    return std::make_shared<Employee>(id, name, kNow);
}

// A small firm's data: two employees, a site, three reports with package content, history lines.
Data sample() {
    Data d;
    d.introducedAt = DateTime::local(2025, 1, 6);
    d.lastBackupAt = kNow;
    d.employees.push_back(employee("e1", "山田太郎"));
    d.employees.push_back(employee("e2", "佐藤次郎"));
    d.sites.push_back(std::make_shared<Site>("s1", "横浜A現場", kNow));
    // Reports r1 to r3 carry the package content {"note":"日報i","n":i}.
    // OnlyNewContentTravelsWithTheRecord searches a payload for "日報1" to tell whether r1's content
    // was repeated.
    for (int i = 1; i <= 3; ++i)
        d.reports.push_back(
            reportWithPhotos(QStringLiteral("r%1").arg(i), {}, Json{{"note", "日報" + std::to_string(i)}, {"n", i}}));
    d.audit.push_back(std::make_shared<AuditEntry>(AuditEntry{kNow, "取込", "r1", ""}));
    return d;
}

// Whole states are compared through their encoded data file: two Data count as equal when these
// bytes match, so no field-by-field comparison is needed.
std::string frozen(const Data& d) { return encodeDataFile(d); }

// Lowers the longest record for the saves and for the reading at a start alike, while it lives.
class RecordLimit {
public:
    // The limit is process-wide, so it holds for every Store and every read until the destructor.
    explicit RecordLimit(std::uint64_t bytes) { journal::setMaxRecordBytesForTesting(bytes); }
    // Passing 0 ends the lowered limit when the guard goes out of scope, so one test's limit never
    // reaches the next.
    ~RecordLimit() { journal::setMaxRecordBytesForTesting(0); }
    // Copying is deleted so that only one object resets the limit.
    RecordLimit(const RecordLimit&) = delete;
    RecordLimit& operator=(const RecordLimit&) = delete;
};

std::shared_ptr<Report> bigReport(const QString& id) {
    // The 6000 bytes of content put a record carrying this report above the 4096-byte limit that
    // the tests set.
    return reportWithPhotos(id, {}, Json{{"note", "大きな日報"}, {"content", std::string(6000, 'z')}});
}

}  // namespace

TEST(JournalFraming, IntactRecordsAreReadAndAnythingAfterThemIsIgnored) {
    // An empty payload must still frame to a complete record, and the 300-byte one spans many
    // bytes for the cut and garble loops below.
    const std::string a = journal::frame("first"), b = journal::frame(std::string(300, 'x')), c = journal::frame("");
    const std::string whole = a + b + c;
    {
        const journal::Contents got = journal::read(whole);
        ASSERT_EQ(got.records.size(), 3u);
        EXPECT_EQ(got.records[0], "first");
        EXPECT_EQ(got.records[1], std::string(300, 'x'));
        EXPECT_EQ(got.records[2], "");
        EXPECT_FALSE(got.torn);
        // intactBytes counts only complete records, so with no damage it is the whole input
        // length.
        EXPECT_EQ(got.intactBytes, whole.size());
    }
    // Cut at every byte of the middle record: the first record stays, the torn rest is recognised.
    for (std::size_t cut = a.size(); cut < a.size() + b.size(); ++cut) {
        // The cuts run from a.size() to one byte before the end of b, so the second record is
        // never whole.
        const journal::Contents got = journal::read(std::string_view(whole).substr(0, cut));
        ASSERT_EQ(got.records.size(), 1u) << cut;
        EXPECT_EQ(got.intactBytes, a.size());
        // A cut exactly at a.size() leaves nothing after the first record, so it is not torn. From
        // a.size()+1 on, the partial header or payload marks the input torn.
        EXPECT_EQ(got.torn, cut > a.size()) << cut;
    }
    // One changed byte anywhere in the second record (header, length, checksum or payload) ends the reading there.
    for (std::size_t at = a.size(); at < a.size() + b.size(); at += 7) {
        std::string garbled = whole;
        // XOR with 0x20 changes one bit. Stepping by 7 samples positions across all parts of the
        // second record.
        garbled[at] = char(garbled[at] ^ 0x20);
        const journal::Contents got = journal::read(garbled);
        EXPECT_EQ(got.records.size(), 1u) << at;
        EXPECT_TRUE(got.torn) << at;
    }
    // A length beyond anything written is not believed (no huge allocation, no read past the end).
    std::string huge = a + "KJR1" + std::string(8, '\xff') + std::string(32, '\0');
    EXPECT_EQ(journal::read(huge).records.size(), 1u);
    EXPECT_TRUE(journal::read(huge).torn);
}

TEST(JournalFraming, FileNamesAreNumberedAndOthersIgnored) {
    TempRoot tmp;
    // Names with a non-digit suffix, a preserved copy and the data file itself are all written, to
    // be ignored.
    for (const char* name : {"data.journal-2", "data.journal-10", "data.journal-1", "data.journal-x",
                             "data.journal-3.preserved-1", "data.json"})
        tmp.write(name, "");
    const QStringList files = journal::files(tmp.path());
    ASSERT_EQ(files.size(), 3);
    // The order is numeric, not textual: journal-10 comes after journal-2.
    EXPECT_TRUE(files[0].endsWith("/data.journal-1"));
    EXPECT_TRUE(files[1].endsWith("/data.journal-2"));
    EXPECT_TRUE(files[2].endsWith("/data.journal-10"));
    EXPECT_EQ(journal::numberOf(files[2]), 10u);
    // A suffix that is not plain digits, such as "0x1", gives number 0.
    EXPECT_EQ(journal::numberOf(tmp.file("data.journal-0x1")), 0u);
}

// Each edit, written as a record against the state before it, brings that state to the state after it,
// and replaying it again changes nothing.
TEST(ChangeRecord, ReplayGivesTheStateItWasTakenFromAndIsIdempotent) {
    struct Case {
        const char* name;
        std::function<void(Data&)> edit;
    };
    // Each case edits a different part of Data: a field, an insertion, a removal at the front, a
    // link, a content revision, a report with a photo and a large blob, settings and history, and
    // everything cleared at once.
    const std::vector<Case> cases = {
        {"an employee renamed", [](Data& d) { d.employees[1]->name = "佐藤二郎"; }},
        {"an employee added", [](Data& d) { d.employees.push_back(employee("e3", "田中一郎")); }},
        {"the first employee removed", [](Data& d) { d.employees.erase(d.employees.begin()); }},
        {"a report's link changed", [](Data& d) { d.reports[1]->employeeId = QStringLiteral("e1"); }},
        {"a report removed before others", [](Data& d) { d.reports.erase(d.reports.begin()); }},
        {"a report replaced by its revision",
         [](Data& d) {
             d.reports[2]->original = OriginalJson::fromValue(Json{{"note", "修正版"}});
         }},
        {"a new report with content",
         [](Data& d) {
             d.reports.push_back(reportWithPhotos("r9", {"photos/r9/a.jpg"}, Json{{"big", std::string(5000, 'z')}}));
         }},
        {"history lines and settings",
         [](Data& d) {
             d.audit.push_back(std::make_shared<AuditEntry>(AuditEntry{kNow, "単価変更", "山田太郎", "20000"}));
             d.laborMinutesPerDay = 420;
             d.lastBackupAt = std::nullopt;
         }},
        {"everything emptied",
         [](Data& d) {
             d.employees.clear();
             d.reports.clear();
             d.sites.clear();
             d.audit.clear();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Data before = sample();
        // `after` is a fresh decode of before's encoding. Editing it therefore never touches the
        // shared_ptr objects that `before` holds.
        Data after = Store::validatedData(frozen(before));
        c.edit(after);
        // The snapshot is taken from yet another decode, so it shares no objects with `after`, and
        // the record has to describe every difference itself.
        const auto payload = changeRecord(DataSnapshot::of(Store::validatedData(frozen(before))), after);
        ASSERT_TRUE(payload.has_value());
        Data replayed = Store::validatedData(frozen(before));
        // The replay starts from the unedited state, as it would at a start that reads the data
        // file first.
        applyChangeRecord(replayed, *payload);
        EXPECT_EQ(frozen(replayed), frozen(after));
        // Applying the same record a second time must leave the state unchanged, so replaying a
        // journal again does no harm.
        applyChangeRecord(replayed, *payload);
        EXPECT_EQ(frozen(replayed), frozen(after)) << "a second replay changed the data";
    }
    // Nothing changed: no record at all.
    const Data d = sample();
    // With no difference there is no record, so an unchanged save appends nothing.
    EXPECT_FALSE(changeRecord(DataSnapshot::of(d), d).has_value());
}

TEST(ChangeRecord, OnlyNewContentTravelsWithTheRecord) {
    Data d = sample();
    const DataSnapshot saved = DataSnapshot::of(d);
    // Only the report's employee link changes. The record must say so without carrying r1's
    // package text.
    d.reports[0]->employeeId = QStringLiteral("e2");
    const auto linkOnly = changeRecord(saved, d);
    ASSERT_TRUE(linkOnly);
    EXPECT_EQ(linkOnly->find("日報1"), std::string::npos) << "a relinked report does not repeat its package";
    d.reports.push_back(reportWithPhotos("r4", {}, Json{{"note", "新しい日報"}}));
    // This is still compared with the same `saved` snapshot, so the record holds both the relink
    // and r4, and r4's new content must be inside it.
    const auto withNew = changeRecord(saved, d);
    ASSERT_TRUE(withNew);
    EXPECT_NE(withNew->find("新しい日報"), std::string::npos);
}

TEST(ChangeRecord, ARecordThatDoesNotFitChangesNothing) {
    Data before = sample();
    Data after = Store::validatedData(frozen(before));
    after.employees[0]->name = "変更";
    after.reports.push_back(reportWithPhotos("r4", {}, Json{{"note", "x"}}));
    // A valid payload of a rename plus a new report, used below as the base for the truncated and
    // extended forms.
    const std::string payload = *changeRecord(DataSnapshot::of(before), after);
    const std::vector<std::string> bad = {
        "",
        "{}\n",
        "not json\n",
        payload.substr(0, payload.size() - 1),  // a blob cut short
        payload + "x",                          // bytes after the blobs
        R"({"format":"kobarun-journal","version":2,"blobs":[]})"
        "\n",  // a later version
        R"({"format":"kobarun-journal","version":1,"blobs":[],"employees":{"count":5,"set":[]}})"
        "\n",
        R"({"format":"kobarun-journal","version":1,"blobs":[],"reports":{"count":1,"set":[[0,{},null]]}})"
        "\n",
        R"({"format":"kobarun-journal","version":1,"blobs":[3],"sites":{"all":[]}})"
        "\nab",
    };
    for (const std::string& b : bad) {
        SCOPED_TRACE(b.substr(0, 120));
        Data target = Store::validatedData(frozen(before));
        // Each bad payload must throw, and the target must still encode exactly like `before`. A
        // failed replay is all or nothing.
        EXPECT_ANY_THROW(applyChangeRecord(target, b));
        EXPECT_EQ(frozen(target), frozen(before));
    }
}

TEST(StoreJournal, SavesAppendAndAStartReplaysThem) {
    TempRoot tmp;
    FixedClock clock(kNow);
    std::string live;
    {
        Store store;
        // The store starts on sample() with its data file written, so the journal tests begin from
        // a known data.json.
        loadWithoutBackup(store, tmp.path(), sample(), kNow);
        const std::string dataFile = tmp.read("data.json");

        store.change(OnSaveFailure::keep, [&] { store.data.employees[0]->name = "山田太朗"; });
        store.change(OnSaveFailure::keep, [&] {
            store.data.reports.push_back(reportWithPhotos("r4", {}, Json{{"a", 1}}));
        });
        // Both changes went to a journal, so the data file's bytes are untouched.
        EXPECT_EQ(tmp.read("data.json"), dataFile) << "a save does not rewrite the data file";
        EXPECT_EQ(journal::files(tmp.path()).size(), 1);
        EXPECT_GT(store.journalBytes(), 0);

        // What a start reads is the live data.
        live = frozen(store.data);
        // storedData reads the data file and replays the journals as a start would. It must equal
        // the store's data in memory.
        EXPECT_EQ(frozen(Store::storedData(tmp.path())), live);
    }
    Store next;
    next.load(tmp.path());
    EXPECT_EQ(frozen(next.data), live);

    // Closing folds the journal into the data file, byte for byte a full save of the same state.
    next.compact();
    // After compact() the data file equals a full encoding of the state, and no journal is left.
    EXPECT_EQ(tmp.read("data.json"), frozen(next.data));
    EXPECT_TRUE(journal::files(tmp.path()).isEmpty());
    const std::string compacted = tmp.read("data.json");
    Store third;
    third.load(tmp.path());
    // A start with no journal to replay leaves the data file's bytes as they were.
    EXPECT_EQ(tmp.read("data.json"), compacted) << "a start from a compacted data file does not rewrite it";
}

// A record longer than a start reads would be dropped there as damage: such a change goes into the data
// file instead, and one of exactly the limit still goes to the journal.
TEST(StoreJournal, AChangeLongerThanARecordMayBeIsWrittenIntoTheDataFile) {
    // over = 0 makes the limit equal to the record's size, and over = 1 makes it one byte smaller.
    // For example, a 6100-byte record meets a limit of 6100 and then of 6099.
    for (const std::uint64_t over : {0, 1}) {
        SCOPED_TRACE(over);
        TempRoot tmp;
        FixedClock clock(kNow);
        auto first = std::make_unique<Store>();
        Store& store = *first;
        loadWithoutBackup(store, tmp.path(), sample(), kNow);
        // Each emplace destroys the previous RecordLimit, whose destructor sets 0, before the new
        // one sets its value.
        std::optional<RecordLimit> limit;
        limit.emplace(4096);
        // A small change goes to the journal as always.
        const std::string dataFile = tmp.read("data.json");
        store.change(OnSaveFailure::keep, [&] { store.data.sites[0]->name = "横浜B現場"; });
        EXPECT_EQ(tmp.read("data.json"), dataFile);
        ASSERT_EQ(journal::files(tmp.path()).size(), 1);

        // An import whose package content makes a record of the limit, or one byte over it.
        const std::uint64_t bytes = [&] {
            const DataSnapshot saved = DataSnapshot::of(store.data);
            store.data.reports.push_back(bigReport("r4"));
            return changeRecord(saved, store.data)->size();
        }();
        limit.emplace(bytes - over);
        // save() is called directly because the report was added outside change().
        store.save();
        if (over == 0) {
            EXPECT_EQ(tmp.read("data.json"), dataFile) << "a record of the limit is appended";
            EXPECT_EQ(journal::files(tmp.path()).size(), 1);
        } else {
            // The record over the limit is not appended. Instead the data file holds the whole
            // state and the journals are removed.
            EXPECT_EQ(tmp.read("data.json"), frozen(store.data)) << "a longer one: the data file rewritten whole";
            EXPECT_TRUE(journal::files(tmp.path()).isEmpty());
        }
        // The program that saved is gone before the next start, as its lock makes sure (the Windows rules
        // would not let a second one replace the file the first holds).
        const std::string saved = frozen(store.data);
        first.reset();
        Store next;
        next.load(tmp.path());
        ASSERT_EQ(next.data.reports.size(), 4u) << "the large change is not lost";
        EXPECT_EQ(next.data.sites[0]->name, "横浜B現場");
        EXPECT_EQ(frozen(next.data), saved);

        // Saves after it go to a journal again.
        const std::string rewritten = tmp.read("data.json");
        // After the rewrite, a small change goes back to being appended, and the data file stays
        // as it was.
        next.change(OnSaveFailure::keep, [&] { next.data.laborMinutesPerDay = 450; });
        EXPECT_EQ(tmp.read("data.json"), rewritten);
        EXPECT_EQ(journal::files(tmp.path()).size(), 1);
        EXPECT_EQ(frozen(Store::storedData(tmp.path())), frozen(next.data));
    }
}

TEST(StoreJournal, AFailedWholeWriteOfALargeChangeLeavesTheSavedStateAndTheNextSaveWritesIt) {
    using fileio::Op;
    for (const Op failing : {Op::write, Op::flush, Op::rename}) {
        SCOPED_TRACE(int(failing));
        TempRoot tmp;
        FixedClock clock(kNow);
        Store store;
        loadWithoutBackup(store, tmp.path(), sample(), kNow);
        // With a 4096-byte limit, the big report's change cannot go to a journal, so its save is a
        // whole write through data.json.tmp.
        RecordLimit limit(4096);
        store.change(OnSaveFailure::keep, [&] { store.data.sites[0]->name = "横浜B現場"; });
        const std::string saved = frozen(store.data);
        {
            // Only the chosen operation on the temporary file fails. Journal operations go
            // through.
            FaultScope fault([&](Op op, const QString& path) { return op == failing && path.endsWith(".tmp"); });
            EXPECT_THROW(store.change(OnSaveFailure::keep, [&] { store.data.reports.push_back(bigReport("r4")); }),
                         FileError);
        }
        // The failed write must leave neither a half file nor a lost earlier save: a start still
        // sees the state after the site rename.
        EXPECT_EQ(storedText(tmp.path()), saved) << "a start finds the state of the last save that succeeded";
        ASSERT_EQ(store.data.reports.size(), 4u) << "the change is kept for the next save";
        // The stored state lacks r4, so this small change's save must also carry r4 for the stored
        // text to match.
        store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 450; });
        EXPECT_EQ(storedText(tmp.path()), frozen(store.data));
        Store next;
        next.load(tmp.path());
        EXPECT_EQ(frozen(next.data), frozen(store.data));
    }
}

TEST(StoreJournal, ACrashBetweenTheRewriteAndTheJournalsRemovalLoadsCorrectly) {
    TempRoot tmp;
    FixedClock clock(kNow);
    QString journalPath;
    std::string journalBytes;
    std::string live;
    {
        Store store;
        loadWithoutBackup(store, tmp.path(), sample(), kNow);
        store.change(OnSaveFailure::keep, [&] { store.data.sites[0]->name = "横浜B現場"; });
        // value(0) gives an empty string when no journal exists, which the next assertion catches.
        journalPath = journal::files(tmp.path()).value(0);
        ASSERT_FALSE(journalPath.isEmpty());
        journalBytes = fileio::readFile(journalPath);
        store.compact();
        live = frozen(store.data);
    }
    // As if the program stopped right after the rename: the old journal is still there.
    fileio::writeFile(journalPath, journalBytes);
    Store next;
    // Loading with that stale journal beside the new data file must give exactly the compacted
    // state.
    next.load(tmp.path());
    EXPECT_EQ(next.data.sites[0]->name, "横浜B現場");
    EXPECT_EQ(frozen(next.data), live);
    next.change(OnSaveFailure::keep, [&] { next.data.sites[0]->name = "横浜C現場"; });
    // A save after such a start is still found by a later start.
    EXPECT_EQ(Store::storedData(tmp.path()).sites[0]->name, "横浜C現場");
}

TEST(StoreJournal, ATornLastRecordKeepsEverySaveBeforeIt) {
    TempRoot tmp;
    FixedClock clock(kNow);
    {
        Store store;
        loadWithoutBackup(store, tmp.path(), sample(), kNow);
        store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 450; });
        const QString journalPath = journal::files(tmp.path()).value(0);
        const std::string good = fileio::readFile(journalPath);
        store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 420; });
        // `good` ends after the first record and `both` after the second, so every cut below keeps
        // the first record whole.
        const std::string both = fileio::readFile(journalPath);
        // Cuts run from one byte past the first record to one byte short of the end, in steps of
        // 13, so each cut tears the second record at a different point.
        for (std::size_t cut = good.size() + 1; cut < both.size(); cut += 13) {
            fileio::writeFile(journalPath, both.substr(0, cut));
            EXPECT_EQ(Store::storedData(tmp.path()).laborMinutesPerDay, 450) << cut;
        }
    }
    Store next;
    next.load(tmp.path());
    EXPECT_EQ(next.data.laborMinutesPerDay, 450);
    // The start wrote the torn journal away; the next saves go on cleanly.
    EXPECT_EQ(tmp.read("data.json"), frozen(next.data));
    next.change(OnSaveFailure::keep, [&] { next.data.laborMinutesPerDay = 400; });
    EXPECT_EQ(Store::storedData(tmp.path()).laborMinutesPerDay, 400);
}

TEST(StoreJournal, AJournalOfAnotherDataFileIsNeverReplayed) {
    TempRoot tmp;
    FixedClock clock(kNow);
    QString journalPath;
    std::string stale;
    {
        Store store;
        loadWithoutBackup(store, tmp.path(), sample(), kNow);
        store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 300; });
        journalPath = journal::files(tmp.path()).value(0);
        stale = fileio::readFile(journalPath);
    }
    // Another data file put in place (as a restore or a copy by hand would), with the old journal beside it.
    Data other = sample();
    // 510 differs from both sample() and the journal's 300, so the assertion shows which source
    // the start used.
    other.laborMinutesPerDay = 510;
    tmp.write("data.json", frozen(other));
    fileio::writeFile(journalPath, stale);
    Store next;
    next.load(tmp.path());
    EXPECT_EQ(next.data.laborMinutesPerDay, 510);
    // The start removes the journal that belongs to the other data file.
    EXPECT_TRUE(journal::files(tmp.path()).isEmpty());
}

TEST(StoreJournal, AFailedAppendFailsTheSaveAndIsCutOffTheJournal) {
    for (const fileio::Op failing : {fileio::Op::write, fileio::Op::flush}) {
        SCOPED_TRACE(int(failing));
        TempRoot tmp;
        FixedClock clock(kNow);
        Store store;
        loadWithoutBackup(store, tmp.path(), sample(), kNow);
        store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 450; });
        {
            FaultScope fault(
                [&](fileio::Op op, const QString& path) { return op == failing && path.contains("data.journal-"); });
            EXPECT_THROW(store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 420; }), FileError);
        }
        // The half-written record was cut off the journal. The stored value is the last successful
        // save's, not the failed 420.
        EXPECT_EQ(Store::storedData(tmp.path()).laborMinutesPerDay, 450)
            << "the saved change survives, the failed one does not come back";
        store.change(OnSaveFailure::keep, [&] { store.data.employees[0]->name = "次"; });
        EXPECT_EQ(storedText(tmp.path()), frozen(store.data));
    }
}

TEST(StoreJournal, WhenTheFailedRecordCannotBeCutOffTheNextSaveRewritesTheDataFile) {
    TempRoot tmp;
    FixedClock clock(kNow);
    Store store;
    loadWithoutBackup(store, tmp.path(), sample(), kNow);
    store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 450; });
    {
        // The flush fails after the bytes were handed over, and so does every later write of the journal.
        FaultScope fault([&](fileio::Op op, const QString& path) {
            // Every flush of the journal fails. A write is let through only while the file's size
            // equals what the store counts as journal bytes, which lets the append's write pass,
            // and writes then fail once the size no longer matches.
            return (op == fileio::Op::flush || op == fileio::Op::write) && path.contains("data.journal-") &&
                   !(op == fileio::Op::write && fileio::fileSize(path) == store.journalBytes());
        });
        // rollBack puts the data back to 450 when the save fails, as the next assertion checks.
        EXPECT_THROW(store.change(OnSaveFailure::rollBack, [&] { store.data.laborMinutesPerDay = 420; }), FileError);
    }
    EXPECT_EQ(store.data.laborMinutesPerDay, 450);
    // The journal holding the failed record cannot be cut, so it is replaced: the data file holds
    // the rolled-back state whole and no journal remains.
    EXPECT_EQ(tmp.read("data.json"), frozen(store.data)) << "rewritten whole, the journal with the failed record gone";
    EXPECT_TRUE(journal::files(tmp.path()).isEmpty());
    EXPECT_EQ(Store::storedData(tmp.path()).laborMinutesPerDay, 450);
    store.change(OnSaveFailure::keep, [&] { store.data.employees[0]->name = "次"; });
    EXPECT_EQ(storedText(tmp.path()), frozen(store.data));
}

TEST(StoreJournal, JournalsOfAnUnreadableDataFileAreKeptAside) {
    TempRoot tmp;
    FixedClock clock(kNow);
    {
        Store store;
        loadWithoutBackup(store, tmp.path(), sample(), kNow);
        store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 450; });
    }
    const QString journalPath = journal::files(tmp.path()).value(0);
    const std::string journalBytes = fileio::readFile(journalPath);
    // The data file damaged, a good pending save beside it: the start takes the pending save.
    tmp.write("data.json.tmp", frozen(sample()));
    tmp.write("data.json", "{ damaged");
    Store next;
    next.load(tmp.path());
    bool kept = false;
    for (const QString& name : entryNames(tmp.path()))
        if (name.startsWith("data.journal-1.preserved-")) kept = fileio::readFile(tmp.file(name)) == journalBytes;
    EXPECT_TRUE(kept);
    // No numbered journal remains, so later starts do not find it.
    EXPECT_TRUE(journal::files(tmp.path()).isEmpty());
}

TEST(StoreJournal, ARewriteOnAWorkerKeepsTheSavesMadeMeanwhile) {
    TempRoot tmp;
    FixedClock clock(kNow);
    Store store;
    loadWithoutBackup(store, tmp.path(), sample(), kNow);
    // A threshold of 1 makes the first append start a rewrite on a worker.
    store.compactionThreshold = 1;
    const std::string before = tmp.read("data.json");

    store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 450; });
    ASSERT_TRUE(store.compacting()) << "the journal passed the threshold";
    // The state at the moment the rewrite began. This is what the new data file must hold.
    const std::string atStart = frozen(store.data);
    // Saves while the worker writes go to a journal that follows the first one.
    store.change(OnSaveFailure::keep, [&] { store.data.employees[0]->name = "山田太朗"; });
    store.change(OnSaveFailure::keep, [&] {
        store.data.reports.push_back(reportWithPhotos("r4", {}, Json{{"new", true}}));
    });
    // Saves made during the rewrite go to a second journal, numbered after the first.
    EXPECT_EQ(journal::files(tmp.path()).size(), 2);
    EXPECT_EQ(tmp.read("data.json"), before) << "replaced only once complete";
    EXPECT_EQ(frozen(Store::storedData(tmp.path())), frozen(store.data)) << "a start now replays both journals";

    // The threshold is cleared so that finishing does not start another rewrite at once.
    store.compactionThreshold.reset();
    store.finishCompaction();
    EXPECT_FALSE(store.compacting());
    EXPECT_EQ(tmp.read("data.json"), atStart) << "the data file holds the data as it was when the rewrite began";
    // The two journals give way to one, which holds only the saves made after the rewrite began,
    // on top of the new file.
    ASSERT_EQ(journal::files(tmp.path()).size(), 1) << "the later saves, carried into one journal";
    EXPECT_FALSE(fileio::exists(store.file() + ".tmp"));
    EXPECT_EQ(frozen(Store::storedData(tmp.path())), frozen(store.data));

    // The reports now read their package content from the new file; saves and the close go on as before.
    store.change(OnSaveFailure::keep, [&] { store.data.sites[0]->name = "横浜B現場"; });
    EXPECT_EQ(frozen(Store::storedData(tmp.path())), frozen(store.data));
    store.compact();
    EXPECT_EQ(tmp.read("data.json"), frozen(store.data));
    EXPECT_TRUE(journal::files(tmp.path()).isEmpty());
    Store next;
    next.load(tmp.path());
    EXPECT_EQ(frozen(next.data), frozen(store.data));
}

TEST(StoreJournal, ARewriteStoppedOrFailedLeavesTheJournalsThatHoldEverySave) {
    using fileio::Op;
    const struct {
        const char* name;
        // The fault is active from the change that starts the rewrite until the rewrite has
        // finished.
        std::function<bool(Op, const QString&)> fault;  // active from the start of the rewrite to its end
    } cases[] = {
        {"the worker cannot write",
         [](Op op, const QString& path) { return op == Op::write && path.endsWith(".tmp"); }},
        {"the later saves cannot be carried",
         [](Op op, const QString& path) { return op == Op::write && path.endsWith("data.journal-3"); }},
        {"the new file cannot replace the old one",
         [](Op op, const QString& path) { return op == Op::rename && path.endsWith(".tmp"); }},
        {"closed meanwhile", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot tmp;
        FixedClock clock(kNow);
        Store store;
        loadWithoutBackup(store, tmp.path(), sample(), kNow);
        const std::string before = tmp.read("data.json");
        store.compactionThreshold = 1;
        {
            std::optional<FaultScope> fault;
            // An empty fault in the "closed meanwhile" case means no FaultScope at all.
            if (c.fault) fault.emplace(c.fault);
            store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 450; });
            ASSERT_TRUE(store.compacting());
            // Clearing the threshold keeps the second change from starting another rewrite.
            store.compactionThreshold.reset();
            store.change(OnSaveFailure::keep, [&] { store.data.employees[1]->name = "佐藤次朗"; });
            if (c.fault) {
                store.finishCompaction();
                // After a failed rewrite, the data file is unchanged, both journals hold every
                // save, and no temporary file is left behind.
                EXPECT_EQ(tmp.read("data.json"), before);
                EXPECT_EQ(journal::files(tmp.path()).size(), 2) << "both journals stay, nothing else is left";
                EXPECT_FALSE(fileio::exists(store.file() + ".tmp"));
            } else {
                // Closing while the rewrite runs must still leave the data file complete and no
                // journal.
                store.compact();
                EXPECT_EQ(tmp.read("data.json"), frozen(store.data));
                EXPECT_TRUE(journal::files(tmp.path()).isEmpty());
            }
        }
        // Whichever way the rewrite ended, a start reads the state that is in memory.
        EXPECT_FALSE(store.compacting());
        EXPECT_EQ(frozen(Store::storedData(tmp.path())), frozen(store.data));
        // Saving goes on, and the close writes everything.
        store.change(OnSaveFailure::keep, [&] { store.data.sites[0]->name = "横浜C現場"; });
        EXPECT_EQ(frozen(Store::storedData(tmp.path())), frozen(store.data));
        store.compact();
        EXPECT_EQ(tmp.read("data.json"), frozen(store.data));
        EXPECT_TRUE(journal::files(tmp.path()).isEmpty());
    }
}

TEST(StoreJournal, ClosingDuringARewriteOnAWorkerCompletesItInsteadOfWritingTheFileAgain) {
    using fileio::Op;
    const struct {
        const char* name;
        bool saveMeanwhile;  // a change saved after the rewrite began
        bool workerFails;    // the worker's first step throws an exception of no std type
        // Counts writes to data.json.tmp across the worker's rewrite and the close.
        int fileWrites;      // times "data.json.tmp" is begun in all
    } cases[] = {
        {"nothing saved meanwhile", false, false, 1},
        // The later change is in a journal after the rewrite: the close writes the file again for it.
        {"a change saved meanwhile", true, false, 2},
        // The close does what it does without a rewrite: the file written whole, the journals removed.
        {"the rewrite fails", false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot tmp;
        FixedClock clock(kNow);
        Store store;
        loadWithoutBackup(store, tmp.path(), sample(), kNow);
        CapturedMessages messages;
        std::atomic<int> fileWrites{0};
        // The injector only counts, except in the failing case, where it throws on the first write
        // to the temporary file with an exception of no std type.
        fileio::setFaultInjectorForTesting([&](Op op, const QString& path) {
            if (op != Op::write || !path.endsWith("data.json.tmp")) return;
            if (++fileWrites == 1 && c.workerFails) throw ForeignFault{};
        });
        // The guard removes the injector when each iteration ends, even when an ASSERT returns
        // early.
        const auto removeInjector = qScopeGuard([] { fileio::setFaultInjectorForTesting({}); });

        store.compactionThreshold = 1;
        store.change(OnSaveFailure::keep, [&] { store.data.laborMinutesPerDay = 450; });
        ASSERT_TRUE(store.compacting());
        store.compactionThreshold.reset();
        // The worker has begun the new file; its completion is queued for this thread, which closes first.
        for (int i = 0; i < 2000 && fileWrites == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(fileWrites, 1);
        if (c.saveMeanwhile) store.change(OnSaveFailure::keep, [&] { store.data.employees[1]->name = "佐藤次朗"; });

        store.compact();
        EXPECT_FALSE(store.compacting());
        // One write means the close used the worker's file. Two mean it wrote the file again,
        // either for the later journal or after the failure.
        EXPECT_EQ(fileWrites, c.fileWrites);
        EXPECT_EQ(tmp.read("data.json"), frozen(store.data));
        EXPECT_TRUE(journal::files(tmp.path()).isEmpty());
        EXPECT_FALSE(fileio::exists(store.file() + ".tmp"));
        // The error message is captured only in the case where the worker throws.
        EXPECT_EQ(CapturedMessages::any("予期しないエラーが発生しました"), c.workerFails);
        Store next;
        next.load(tmp.path());
        EXPECT_EQ(frozen(next.data), frozen(store.data));
        // The count is unchanged after the load, so a start writes no new data file.
        EXPECT_EQ(fileWrites, c.fileWrites) << "the start reads the file as it stands";
    }
}

TEST(DataSnapshotTest, AnUpdatedSnapshotSharesWhatDidNotChangeAndPutsBackExactly) {
    Data d = sample();
    const DataSnapshot first = DataSnapshot::of(d);
    d.employees[1]->name = "佐藤次朗";
    d.reports.push_back(reportWithPhotos("r4", {}, Json{{"n", 4}}));
    // updated() reuses the entry objects of values that did not change and makes new ones for
    // those that did.
    const DataSnapshot second = first.updated(d);
    EXPECT_EQ(second.employees.values[0], first.employees.values[0]) << "unchanged: the same value";
    EXPECT_NE(second.employees.values[1], first.employees.values[1]);
    EXPECT_EQ(second.employees.values[1]->name, "佐藤次朗");
    // The earlier snapshot still holds the old name, so snapshots do not alias the live objects
    // that were edited.
    EXPECT_EQ(first.employees.values[1]->name, "佐藤次郎") << "the older snapshot keeps its state";
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(second.reports.values[i], first.reports.values[i]);
    ASSERT_EQ(second.reports.values.size(), 4u);
    // The save's comparison makes the same snapshot in the same pass.
    DataSnapshot fused;
    // Passing a snapshot to changeRecord fills it during the comparison, with the same sharing as
    // updated().
    ASSERT_TRUE(changeRecord(first, d, &fused).has_value());
    EXPECT_EQ(fused.employees.values[0], first.employees.values[0]);
    EXPECT_EQ(fused.employees.values[1]->name, "佐藤次朗");
    EXPECT_EQ(fused.reports.values[2], first.reports.values[2]);
    EXPECT_EQ(fused.reports.values.size(), 4u);
    EXPECT_EQ(fused.laborMinutesPerDay, d.laborMinutesPerDay);

    const std::string atSecond = frozen(d);
    // The employee object is kept, to check below that restore writes back into the same object
    // instead of replacing it.
    const auto employee = d.employees[1];
    d.employees[1]->name = "別人";
    d.employees.erase(d.employees.begin());
    d.laborMinutesPerDay = 1;
    // restore undoes the rename through the shared object, the removal and the setting, giving the
    // encoding from the time of `second`.
    second.restore(d);
    EXPECT_EQ(frozen(d), atSecond);
    EXPECT_EQ(d.employees[1], employee) << "the same record object, its value put back";
    // The older snapshot takes the data back further, removing r4 and undoing the rename, to
    // exactly sample().
    first.restore(d);
    EXPECT_EQ(frozen(d), frozen(sample()));
}
