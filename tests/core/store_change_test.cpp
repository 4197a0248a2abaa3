/*
 * Checks Store::change, which runs an edit on the loaded data and then saves it. A successful
 * change is written and announced once through the saved signal. When the save fails, the
 * OnSaveFailure argument decides between restoring every touched object in place and keeping the
 * edit in memory. An edit that throws is always undone, and nested changes save and roll back as
 * one. Failures come from a file I/O injector that stays installed while a FaultGuard lives, and
 * results are compared as encoded text on disk and in memory.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/storage/data_file.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "support/report_builders.h"
#include "support/store_helpers.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

struct FaultGuard {
    // The injector is global to fileio, so the destructor installs an empty one; without that,
    // later flushes of save files in other tests would keep failing.
    explicit FaultGuard(fileio::FaultInjector injector) { fileio::setFaultInjectorForTesting(std::move(injector)); }
    ~FaultGuard() { fileio::setFaultInjectorForTesting({}); }
};

// The next save fails at its rename, as a full or vanished disk makes it.
FaultGuard failingSave() {
    // Throws FileError on a flush of any path that isSaveFile accepts and lets every other
    // operation through, so the exception reaches the caller of change while the text on disk
    // stays as it was.
    return FaultGuard([](fileio::Op op, const QString& path) {
        if (op == fileio::Op::flush && kobarun::testing::isSaveFile(path))
            throw FileError(QStringLiteral("保存できません"));
    });
}

class StoreChangeTest : public ::testing::Test {
protected:
    // Declared before store, so the temporary root and the fixed clock exist when the store is
    // built and outlive it, because members are destroyed in reverse order.
    TempRoot temp;
    FixedClock fixedClock{DateTime::local(2025, 6, 10, 9, 0)};
    Store store;
    std::shared_ptr<Employee> yamada;
    std::shared_ptr<Report> report;
    int saves = 0;

    void SetUp() override {
        store.load(temp.path());
        yamada = std::make_shared<Employee>(newUuid(), QStringLiteral("山田"), clock::now());
        yamada->rate = 20000;
        store.data.employees.push_back(yamada);
        // The companion is of employee type but has no employeeId yet; the rollback test uses this
        // to see that the link set by editEverything was undone.
        CompanionDetail c;
        c.type = CompanionType::employee;
        c.name = QStringLiteral("佐藤");
        report = addReport(store.data, yamada->id, DateTime::local(2025, 6, 2), {workBlock(480, {c})}, 20000);
        store.save();
        // Connected after the set-up save, so saves counts only the saves made by the test body.
        QObject::connect(&store, &Store::saved, [this] { ++saves; });
    }

    // Touches a bit of everything: a record reached through a pointer, a list, a nested value, the
    // history and a setting.
    void editEverything() {
        yamada->name = QStringLiteral("山田太郎");
        yamada->identities.push_back(QStringLiteral("phone"));
        store.data.employees.push_back(std::make_shared<Employee>(newUuid(), QStringLiteral("新人"), clock::now()));
        report->works[0].companionDetails[0].employeeId = yamada->id;
        report->works[0].companionDetails[0].appliedRate = 20000;
        store.data.sites.clear();
        store.data.laborMinutesPerDay = 420;
        store.log(QStringLiteral("変更"), QStringLiteral("山田"));
    }

    // Comparing these two tells whether the latest state reached the file: they are equal after a
    // successful save and differ while an edit is held only in memory.
    std::string onDisk() const { return kobarun::testing::storedText(store.root()); }
    std::string inMemory() const { return encodeDataFile(store.data); }
};

}  // namespace

TEST_F(StoreChangeTest, ASavedChangeIsOnDiskAndTold) {
    // One change means one save and one saved signal, even though the edit touched several lists,
    // a nested value and the history.
    store.change(OnSaveFailure::rollBack, [&] { editEverything(); });
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(onDisk(), inMemory());
    EXPECT_EQ(store.data.laborMinutesPerDay, 420);
}

TEST_F(StoreChangeTest, AFailedSaveIsPutBackExactlyOrKeptAsAsked) {
    const std::string before = inMemory();
    const std::size_t employees = store.data.employees.size();
    {
        const FaultGuard fault = failingSave();
        EXPECT_THROW(store.change(OnSaveFailure::rollBack, [&] { editEverything(); }), FileError);
    }
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(inMemory(), before) << "every list, record and setting as it was";
    EXPECT_EQ(onDisk(), before);
    // Whoever holds a record holds the same object, with its old value.
    EXPECT_EQ(store.data.employees.size(), employees);
    // Rollback restores the existing objects rather than replacing them, so pointers taken before
    // the change still see the old values.
    EXPECT_EQ(store.data.employees[0], yamada);
    EXPECT_EQ(yamada->name, "山田");
    EXPECT_TRUE(yamada->identities.isEmpty());
    EXPECT_FALSE(report->works[0].companionDetails[0].employeeId);

    {
        const FaultGuard fault = failingSave();
        // With keep, the failed save leaves the edit in memory while the file keeps the earlier
        // text.
        EXPECT_THROW(store.change(OnSaveFailure::keep, [&] { editEverything(); }), FileError);
    }
    EXPECT_EQ(yamada->name, "山田太郎") << "kept in memory";
    EXPECT_EQ(onDisk(), before);
    // The next save writes it.
    store.change(OnSaveFailure::keep, [] {});
    EXPECT_EQ(onDisk(), inMemory());
    EXPECT_NE(onDisk(), before);
}

TEST_F(StoreChangeTest, AnEditThatFailsHalfWayIsAlwaysPutBack) {
    const std::string before = inMemory();
    // Both policies are tried, because the policy only governs a failed save; an exception from
    // the edit itself comes before any save.
    for (const OnSaveFailure policy : {OnSaveFailure::rollBack, OnSaveFailure::keep}) {
        EXPECT_THROW(store.change(policy,
                                  [&] {
                                      editEverything();
                                      throw std::runtime_error("half way");
                                  }),
                     std::runtime_error);
        EXPECT_EQ(inMemory(), before);
    }
    EXPECT_EQ(saves, 0);
}

TEST_F(StoreChangeTest, AChangeInsideAnotherIsSavedAndPutBackWithIt) {
    store.change(OnSaveFailure::keep, [&] {
        // The inner change runs inside the outer one's edit, and the second half shows that its
        // own keep policy is not the one applied when the outer save fails.
        store.change(OnSaveFailure::keep, [&] { yamada->name = QStringLiteral("内側"); });
        EXPECT_EQ(saves, 0) << "the inner change does not save on its own";
        store.log(QStringLiteral("外側"), QString());
    });
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(onDisk(), inMemory());

    const std::string before = inMemory();
    const FaultGuard fault = failingSave();
    // The outer rollBack applies even though the only edit was made by an inner change that asked
    // to keep it.
    EXPECT_THROW(
        store.change(OnSaveFailure::rollBack,
                     [&] { store.change(OnSaveFailure::keep, [&] { yamada->name = QStringLiteral("戻る"); }); }),
        FileError);
    EXPECT_EQ(inMemory(), before) << "the outer change's rule holds for the whole";
}
