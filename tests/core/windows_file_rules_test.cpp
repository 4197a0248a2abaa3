// The Windows file rules as file_io follows them everywhere when they are on: what is open or mapped cannot
// be renamed over or removed, and a file open without sharing for deletion cannot be renamed.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <memory>
#include <optional>

#include "core/model/errors.h"
#include "core/storage/file_io.h"
#include "support/temp_root.h"

using namespace kobarun;
using namespace kobarun::testing;

namespace {

// Turns the rules on (or off) for one test, and back to what the environment says afterwards.
class RulesScope {
public:
    explicit RulesScope(bool on) { fileio::setWindowsFileRulesForTesting(on); }
    ~RulesScope() { fileio::setWindowsFileRulesForTesting(std::nullopt); }
};

// One way of holding a file open, as the program does.
struct Holder {
    const char* name;
    std::function<std::shared_ptr<void>(const QString& path)> open;
    bool renamable;  // shared for deletion: the file itself may be renamed while held
};

const Holder kHolders[] = {
    {"read piece by piece", [](const QString& p) { return std::shared_ptr<void>(fileio::openForReading(p)); }, false},
    {"written piece by piece", [](const QString& p) { return std::make_shared<fileio::FileWriter>(p); }, false},
    {"mapped",
     [](const QString& p) { return std::const_pointer_cast<void>(std::shared_ptr<const void>(fileio::mapFile(p))); },
     true},
};

}  // namespace

TEST(WindowsFileRules, AnOpenFileCannotBeReplacedOrRemovedUntilItIsClosed) {
    const RulesScope rules(true);
    for (const Holder& h : kHolders) {
        SCOPED_TRACE(h.name);
        TempRoot tmp;
        tmp.write("data.json", "old");
        tmp.write("data.json.tmp", "new");
        tmp.write("photos/a.jpg", "jpeg");
        {
            const auto held = h.open(tmp.file("data.json"));
            EXPECT_THROW(fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json")), FileError);
            EXPECT_THROW(fileio::removeFile(tmp.file("data.json")), FileError);
            EXPECT_THROW(fileio::writeFile(tmp.file("data.json"), "x"), FileError);
            // Letter case does not tell files apart on Windows.
            EXPECT_THROW(fileio::removeFile(tmp.file("DATA.json")), FileError);
            EXPECT_EQ(tmp.read("data.json.tmp"), "new") << "nothing happened";
            // A folder holding an open file cannot be renamed or removed either.
            const auto photo = h.open(tmp.file("photos/a.jpg"));
            EXPECT_THROW(fileio::renameFolder(tmp.file("photos"), tmp.file("photos.old")), FileError);
            EXPECT_THROW(fileio::removeTree(tmp.file("photos")), FileError);
        }
        // Closed, everything works.
        fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json"));
        EXPECT_EQ(tmp.read("data.json"), "new");
        fileio::renameFolder(tmp.file("photos"), tmp.file("photos.old"));
        fileio::removeTree(tmp.file("photos.old"));
        fileio::removeFile(tmp.file("data.json"));
        EXPECT_FALSE(fileio::exists(tmp.file("data.json")));
    }
}

TEST(WindowsFileRules, AFileOpenSharedForDeletionMayBeRenamedAndItsHandleFollowsIt) {
    const RulesScope rules(true);
    for (const Holder& h : kHolders) {
        SCOPED_TRACE(h.name);
        TempRoot tmp;
        tmp.write("data.json.tmp", "new");
        tmp.write("other", "other");
        const auto held = h.open(tmp.file("data.json.tmp"));
        if (!h.renamable) {
            EXPECT_THROW(fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json")), FileError);
            continue;
        }
        fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json"));
        // Held under its new name now: that one cannot be replaced, the old name is free.
        EXPECT_THROW(fileio::renameReplace(tmp.file("other"), tmp.file("data.json")), FileError);
        tmp.write("data.json.tmp", "again");
        fileio::removeFile(tmp.file("data.json.tmp"));
    }
}

TEST(WindowsFileRules, OffTheFilesFollowThisSystemsRules) {
    const RulesScope rules(false);
    TempRoot tmp;
    tmp.write("data.json", "old");
    tmp.write("data.json.tmp", "new");
    const auto held = fileio::openForReading(tmp.file("data.json"));
    fileio::renameReplace(tmp.file("data.json.tmp"), tmp.file("data.json"));
    EXPECT_EQ(tmp.read("data.json"), "new");
    EXPECT_EQ(held->readAll(), QByteArray("old"));
}
