// Package inspection: any file gives results and never an exception; what it accepts is stored, and the
// data file written then must read back to the same text. Photos land only in their managed places.
#include <QDir>
#include <QFileInfo>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/import/importer.h"
#include "core/storage/data_file.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"
#include "fuzz_fixtures.h"
#include "fuzz_support.h"
#include "support/store_helpers.h"

using namespace kobarun;

namespace {

struct State {
    std::unique_ptr<Store> store;
    Data base;                                  // masters and the stored report
    std::map<QString, std::string> basePhotos;  // photo files of the stored report, by path under the photo folder
    QString package;                            // where each input is written
};

// Built once per process by the static initializer: writes the masters as a data file, loads a
// Store on it, imports and commits the stored package, then keeps a clone of the data and a
// snapshot of the photo files for the per-input reset.
State& state() {
    static State s = [] {
        State made;
        const QString root = fuzz::scratch() + QStringLiteral("/inspect-root");
        made.package = fuzz::scratch() + QStringLiteral("/input.tavek");
        QDir().mkpath(root);
        Data masters = fuzz::mastersForInspection();
        fileio::writeFile(root + QStringLiteral("/data.json"), encodeDataFile(masters), false);
        made.store = std::make_unique<Store>();
        made.store->load(root);
        fileio::writeFile(made.package, fuzz::storedPackage().dump(2), false);
        const auto results = Importer(*made.store).inspect(made.package);
        // The start-up import must give exactly one result carrying a report; otherwise every
        // input would start from a wrong state, so the run stops.
        if (results.size() != 1 || !results[0].report) fuzz::broken("the stored package imports");
        Importer(*made.store).commit(results[0].report);
        // base is only read through clone(), both here and at each reset.
        made.base = made.store->data.clone();
        made.basePhotos = testing::snapshot(made.store->photos());
        return made;
    }();
    return s;
}

}  // namespace

// Per input: reset data and photo folder, write the input as the package, inspect it, check and
// commit each result, then check the photo folder layout and that the data file reads back and is
// written back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    State& s = state();
    Store& store = *s.store;
    // The reset puts back the masters and stored report, so a seed with the stored ids meets it as
    // a duplicate or update on every input.
    store.data = s.base.clone();
    // The photo folder is removed and written again from basePhotos, so photos an earlier input
    // added are gone.
    fileio::removeTree(store.photos());
    fileio::makeDirs(store.photos());
    for (const auto& [name, bytes] : s.basePhotos) {
        const QString path = store.photos() + QLatin1Char('/') + name;
        fileio::makeDirs(QFileInfo(path).absolutePath());
        fileio::writeFile(path, bytes, false);
    }
    fileio::writeFile(s.package, std::string(fuzz::bytesOf(data, size)), false);

    const auto results = Importer(store).inspect(s.package);
    bool committed = false;
    for (const auto& r : results) {
        // Only fresh and update results may carry a report; any other kind must have none.
        const bool carriesReport = r.kind == Importer::Kind::fresh || r.kind == Importer::Kind::update;
        fuzz::require(bool(r.report) == carriesReport, "a report exactly for fresh and update results");
        fuzz::require(!r.message.isEmpty(), "every result has a message");
        if (!r.report) continue;
        for (const Work& w : r.report->works)
            for (const Photo& p : w.photos) {
                const QString expected = QStringLiteral("photos/%1/%2.jpg").arg(r.report->id, p.id);
                fuzz::require(p.path == expected, "photos are stored at their managed path", p.path.toStdString());
                fuzz::require(fileio::isFile(store.resolveManagedPath(p.path)), "an accepted photo is on disk");
            }
        // An update result is committed as an update, a fresh one as a new report.
        Importer(store).commit(r.report, r.kind == Importer::Kind::update);
        committed = true;
    }

    // Nothing but photo folders of reports may appear under the photo folder.
    for (const auto& [name, bytes] : testing::snapshot(store.photos()))
        fuzz::require(name.count(QLatin1Char('/')) == 1 && name.endsWith(QLatin1String(".jpg")),
                      "photo files only in report folders", name.toStdString());

    // After a commit the saved file is read from disk; with no commit nothing was saved, so the
    // in-memory data is encoded instead.
    const std::string text = committed ? fileio::readFile(store.file()) : encodeDataFile(store.data);
    Data back;
    try {
        back = Store::validatedSavedData(text);
    } catch (const Error& e) {
        fuzz::broken("the data file after an import reads back", e.message().toStdString());
    }
    fuzz::require(encodeDataFile(back) == text, "the data file after an import is written back byte for byte");
    return 0;
}
