// Restore of an archive: a refused archive leaves the data root as it was; an accepted one leaves a data
// root that the next start loads. Nothing is ever written outside the data root.
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "core/storage/data_file.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "core/storage/zip_archive.h"
#include "fuzz_support.h"
#include "support/store_helpers.h"

using namespace kobarun;

namespace {

const QString kLivePhoto = QStringLiteral("photos/live/p1.jpg");
const std::string kLivePhotoBytes = "live photo bytes";

struct Paths {
    QString root;
    QString archive;
};

const Paths& paths() {
    static const Paths p{fuzz::scratch() + QStringLiteral("/restore-root"),
                         fuzz::scratch() + QStringLiteral("/input.kobarun-backup")};
    return p;
}

// The live state every input starts from: one report whose photo is on disk, no backup due.
const std::string& liveDataFile() {
    static const std::string text = [] {
        Data d;
        d.introducedAt = DateTime::local(2025, 1, 1);
        d.lastBackupAt = fuzz::fixedNow();
        auto r = std::make_shared<Report>();
        r->id = QStringLiteral("live");
        r->personId = QStringLiteral("person");
        r->worker = QStringLiteral("佐藤 一郎");
        r->hash = QString(64, QLatin1Char('0'));
        r->date = DateTime::local(2025, 5, 2);
        r->updatedAt = DateTime::local(2025, 5, 2, 18);
        r->receivedAt = DateTime::local(2025, 5, 3, 9);
        Work w;
        w.id = QStringLiteral("live-w");
        w.sourceSite = QStringLiteral("現場");
        w.start = 480;
        w.end = 1020;
        w.breakMinutes = 60;
        Photo p;
        p.id = QStringLiteral("p1");
        p.path = kLivePhoto;
        p.takenAt = DateTime::utc(2025, 5, 2, 1, 2, 3);
        w.photos.push_back(p);
        r->works.push_back(w);
        d.reports.push_back(r);
        return encodeDataFile(d);
    }();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const Paths& p = paths();
    fileio::removeTree(p.root);
    fileio::makeDirs(p.root + QStringLiteral("/photos/live"));
    fileio::writeFile(p.root + QStringLiteral("/data.json"), liveDataFile(), false);
    fileio::writeFile(p.root + QLatin1Char('/') + kLivePhoto, kLivePhotoBytes, false);
    fileio::writeFile(p.archive, std::string(fuzz::bytesOf(data, size)), false);

    Store store;
    store.load(p.root);
    const std::string dataBefore = fileio::readFile(store.file());
    const auto photosBefore = testing::snapshot(store.photos());

    bool restored = false;
    RestoreResult result;
    try {
        result = store.restore(p.archive);
        restored = true;
    } catch (const Error&) {
    }

    fuzz::require(testing::entryNames(fuzz::scratch()).size() == 2, "nothing is written beside the data root");
    for (const QString& name : testing::entryNames(p.root))
        fuzz::require(
            name == QLatin1String("data.json") || name == QLatin1String("photos") || name == QLatin1String("backups"),
            "no transient entry stays in the data root", name.toStdString());

    if (!restored) {
        // Before the swap nothing changes but the safety backup, and a refused archive never gets that far.
        fuzz::require(fileio::readFile(store.file()) == dataBefore, "a refused restore keeps the data file");
        fuzz::require(testing::snapshot(store.photos()) == photosBefore, "a refused restore keeps the photos");
        fuzz::require(testing::entryNames(store.backups()).isEmpty(), "a refused archive makes no safety backup");
        return 0;
    }

    fuzz::require(fileio::readFile(store.file()) == encodeDataFile(store.data), "the restored data is saved");
    for (const auto& r : store.data.reports)
        for (const Work& w : r->works)
            for (const Photo& photo : w.photos) {
                if (result.missingPhotos.contains(photo.path)) continue;
                fuzz::require(fileio::isFile(store.resolveManagedPath(photo.path)), "a restored photo is on disk",
                              photo.path.toStdString());
            }
    // The next start must accept what the restore left.
    Store next;
    try {
        next.load(p.root);
    } catch (const Error& e) {
        fuzz::broken("the data root loads after a restore", e.message().toStdString());
    }
    return 0;
}

#ifdef KOBARUN_LIBFUZZER
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Byte mutations of an archive almost always break its checksums, so most inputs would end at the ZIP
// reader. Half of the time this mutates one entry's content instead and packs the archive again; a
// photo item of the manifest is then often made to agree with its entry, so that verification passes.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::mt19937 random(seed);
    auto zip = ZipReader::open(std::string(reinterpret_cast<const char*>(data), size));
    if (!zip || zip->entries().empty() || random() % 2 == 0) return LLVMFuzzerMutate(data, size, maxSize);

    struct Item {
        QString name;
        std::string bytes;
    };
    std::vector<Item> items;
    for (const auto& e : zip->entries()) {
        auto bytes = zip->read(e, maxSize);
        if (!bytes) return LLVMFuzzerMutate(data, size, maxSize);
        items.push_back({e.name, std::move(*bytes)});
    }
    Item& chosen = items[random() % items.size()];
    switch (random() % 4) {
        case 0:  // rename to another entry's name, or a photo path of its own
            chosen.name = random() % 2 ? items[random() % items.size()].name
                                       : QStringLiteral("photos/r%1/p%2.jpg").arg(random() % 3).arg(random() % 3);
            break;
        case 1:  // drop it
            items.erase(items.begin() + std::ptrdiff_t(&chosen - items.data()));
            break;
        default: {
            std::string& b = chosen.bytes;
            const std::size_t original = b.size();
            const std::size_t room = std::max(original, std::min<std::size_t>(maxSize, original * 2 + 64));
            b.resize(room);
            b.resize(LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(b.data()), original, room));
            break;
        }
    }
    // Make the manifest agree with the photo entries it names, most of the time.
    if (random() % 4 != 0) {
        for (Item& m : items) {
            if (m.name != QLatin1String("manifest.json")) continue;
            Json manifest = Json::parse(m.bytes, nullptr, false);
            if (!manifest.is_object() || !manifest.contains("photos") || !manifest["photos"].is_array()) break;
            for (Json& photo : manifest["photos"]) {
                if (!photo.is_object() || !photo.contains("path") || !photo["path"].is_string()) continue;
                for (const Item& e : items)
                    if (e.name == qs(photo["path"].get<std::string>())) {
                        photo["size"] = e.bytes.size();
                        photo["sha256"] = u8(sha256Hex(e.bytes));
                    }
            }
            m.bytes = manifest.dump(2);
        }
    }
    std::string archive;
    try {
        ZipWriter writer;
        for (Item& item : items) writer.add(item.name, std::move(item.bytes));
        archive = writer.finish();
    } catch (const Error&) {  // two entries of one name
        return LLVMFuzzerMutate(data, size, maxSize);
    }
    if (archive.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, archive.data(), archive.size());
    return archive.size();
}
#endif
