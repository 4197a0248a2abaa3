#include "core/storage/store.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>
#include <atomic>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "core/labour/labor.h"
#include "core/model/worker_failure.h"
#include "core/storage/background_backup.h"
#include "core/storage/change_record.h"
#include "core/storage/data_file.h"
#include "core/storage/data_root.h"
#include "core/storage/data_snapshot.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/journal.h"
#include "core/storage/store_internal.h"

namespace kobarun {

std::optional<QString> RestoreResult::warning() const {
    if (legacyWithoutPhotos)
        return QStringLiteral("日報データは復元しましたが、この旧バックアップには写真本体が含まれていません。");
    if (!missingPhotos.isEmpty())
        return QStringLiteral("写真が%1枚不足しています。「確認が必要」を確認してください。").arg(missingPhotos.size());
    return std::nullopt;
}

Store::Store(QObject* parent) : QObject(parent) {}
Store::~Store() { cancelBackgroundWork(); }

void Store::cancelBackgroundWork() {
    if (background_) background_->cancel();
    cancelCompaction();
}

QString Store::file() const { return root_ + QStringLiteral("/data.json"); }

std::unique_ptr<const Store> Store::readOnlyCopy(Data copy,
                                                 std::function<void(qsizetype, qsizetype)> onProgress) const {
    std::unique_ptr<Store> store = copyOver(std::move(copy));
    store->progress = std::move(onProgress);
    return store;
}

std::unique_ptr<Store> Store::copyOver(Data copy) const {
    requireLoaded();
    auto store = std::make_unique<Store>();
    store->data = std::move(copy);
    store->root_ = root_;
    store->photos_ = photos_;
    store->backups_ = backups_;
    return store;
}

void Store::requireLoaded() const {
    if (root_.isEmpty()) throw std::logic_error("Store used before load");
}

void Store::reportProgress(qsizetype done, qsizetype total) const {
    if (progress) progress(done, total);
}

namespace {

constexpr std::int64_t kUsPerHour = std::int64_t(3600) * 1000000;
// A journal is folded into the data file once it holds a quarter of the data file's size, and never
// before it holds this much: a day of imports stays in the journal.
constexpr std::int64_t kMinCompactionBytes = std::int64_t(256) * 1024 * 1024;

// Removes a file of the program's own if it is there. A failure is only noted: what stays is harmless (a
// journal names the data file it continues, a pending file is set aside at the next start).
void removeLeftover(const QString& path) {
    try {
        if (fileio::exists(path)) fileio::removeFile(path);
    } catch (const std::exception& e) {
        qWarning("cannot remove %s: %s", qUtf8Printable(path), qUtf8Printable(errorMessage(e)));
    }
}

bool anyAbsolutePhoto(const Data& data) {
    for (const auto& r : data.reports)
        for (const Work& w : r->works)
            for (const Photo& p : w.photos)
                if (Store::isAbsolutePortable(p.path)) return true;
    return false;
}

}  // namespace

void Store::load(const std::optional<QString>& rootOverride) {
    const QString root = rootOverride ? *rootOverride : dataRootFromEnvironment();
    root_ = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    photos_ = root_ + QStringLiteral("/photos");
    backups_ = root_ + QStringLiteral("/backups");
    startupBackupError.reset();
    cancelBackgroundWork();
    // Before the photo folder is made: a swap cut off may have set it aside.
    recoverInterruptedRestore();
    fileio::makeDirs(photos_);
    fileio::makeDirs(backups_);

    written_.reset();
    contents_.reset();
    dataFileHash_.clear();
    journalNumber_ = 0;
    journalBytes_ = 0;
    journalFileBytes_ = 0;
    followedJournal_ = 0;
    compactionRetryAt_ = 0;
    wholeWriteDue_ = false;
    recoverPendingSave();
    // The changes saved after the data file was last rewritten; a start after a crash finds them there. A
    // pending file left beside the data file is replaced by the rewrite, or every start would keep it aside.
    if (replayJournal(!dataFileHash_.empty()) || dataFileHash_.empty() ||
        fileio::exists(file() + QStringLiteral(".tmp"))) {
        writeWhole();
    } else {
        written_ = std::make_shared<const DataSnapshot>(DataSnapshot::of(data));
    }
    if (!data.introducedAt) data.introducedAt = clock::now();

    if (anyAbsolutePhoto(data) && fileio::exists(file())) {
        // The data file alone holds everything here (a journal was just written into it).
        const QString copy = detail::uniquePath(backups_ + QStringLiteral("/before-photo-migration-"),
                                                detail::nowMilliseconds(), QStringLiteral(".json"));
        fileio::copyFile(file(), copy);
    }
    migratePhotoReferences();
    // Writes only what the start itself changed (the introduction date, migrated photo paths): a data file
    // that is read as it stands is not rewritten.
    save();
}

bool Store::dailyBackupDue() const {
    if (!isLoaded()) return false;
    if (!data.lastBackupAt) return true;
    return (clock::now().microsecondsSinceEpoch() - data.lastBackupAt->microsecondsSinceEpoch()) / kUsPerHour >= 24;
}

void Store::save() {
    requireLoaded();
    write();
    Q_EMIT saved();
}

void Store::write() {
    Q_EMIT savingStarted();
    // Everything below runs to completion on the UI thread before `saved` is emitted, so a listener that
    // saves again starts only after this save has written its record.
    if (!written_ || dataFileHash_.empty() || wholeWriteDue_) {
        writeWhole();
        return;
    }
    auto next = std::make_shared<DataSnapshot>();
    if (const auto changes = collectChanges(*written_, data, next.get())) {
        // A record longer than a start would read is never appended: the change goes into the data file.
        if (changes->payloadBytes() > journal::maxRecordBytes()) {
            writeWhole();
            return;
        }
        appendToJournal(changes->pieces());
    }
    written_ = std::move(next);
    // A journal that has grown large is folded into the data file, on a worker. The change is saved already.
    const std::int64_t threshold =
        compactionThreshold ? *compactionThreshold : std::max(kMinCompactionBytes, dataFileBytes_ / 4);
    if (!compaction_ && journalBytes_ > std::max(threshold, compactionRetryAt_)) startCompaction();
}

namespace {

// A journal's first record: the data file it continues and, when it was begun while that file was being
// rewritten, the journal whose records come before its own.
std::string journalHeader(const std::string& dataFileHash, std::uint64_t follows) {
    Json header = Json::object();
    header["format"] = "kobarun-journal";
    header["version"] = 1;
    header["dataFile"] = u8(hexOf(dataFileHash));
    if (follows != 0) header["follows"] = follows;
    return header.dump();
}

struct JournalHeader {
    QString base;  // the data file's SHA-256 (hex); empty when the header cannot be read
    std::uint64_t follows = 0;
};

JournalHeader journalHeaderOf(std::string_view firstRecord) {
    try {
        const Json header = parseJsonText(firstRecord);
        if (header.is_object() && header.value("format", std::string()) == "kobarun-journal" &&
            header.value("version", 0) == 1 && header.contains("dataFile") && header["dataFile"].is_string()) {
            JournalHeader out;
            out.base = qs(header["dataFile"].get<std::string>());
            if (header.contains("follows") && header["follows"].is_number_unsigned())
                out.follows = header["follows"].get<std::uint64_t>();
            return out;
        }
    } catch (const std::exception&) {
    }
    return {};
}

}  // namespace

struct Store::WrittenFile {
    struct Placement {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    std::string hash;
    std::int64_t bytes = 0;
    std::vector<Placement> originals;  // by report index: where its package content went
};

Store::WrittenFile Store::writeDataFileTo(const QString& path, const Data& data, const std::function<void()>& step) {
    WrittenFile out;
    out.originals.resize(data.reports.size());
    Sha256 hash;
    // Streamed: the package contents are handed to the file as they are, never copied into one big text.
    fileio::writeFileStreamed(
        path,
        [&](const fileio::ByteSink& sink) {
            writeDataFile(
                data,
                [&](std::string_view piece) {
                    if (step) step();
                    hash.update(piece);
                    out.bytes += std::int64_t(piece.size());
                    sink(piece);
                },
                {},
                [&](std::size_t i, std::size_t offset, std::size_t length) {
                    out.originals[i] = {offset, length};
                });
        },
        true);
    out.hash = hash.finish();
    return out;
}

namespace {

// A rewrite whose records saved meanwhile wait beyond this many more bytes before it is tried again.
constexpr std::int64_t kCompactionRetryBytes = std::int64_t(64) * 1024 * 1024;

}  // namespace

struct Store::Compaction {
    std::thread worker;
    std::atomic<bool> cancel{false};
    Data copy;                           // the data when it began: what is written
    std::optional<WrittenFile> written;  // set by the worker when the file is complete and flushed
    QString failure;
};

void Store::writeWhole() {
    cancelCompaction();
    const QString tmp = file() + QStringLiteral(".tmp");
    WrittenFile written;
    try {
        written = writeDataFileTo(tmp, data);
    } catch (...) {
        // Nothing half written stays behind (a package content that could not be read, a full disk).
        removeLeftover(tmp);
        throw;
    }
    replaceDataFile(tmp, written, data.reports);
    noteWrittenWhole(data, written.hash, written.bytes);
}

void Store::replaceDataFile(const QString& tmp, const WrittenFile& written, const RecordList<Report>& reports) {
    // The new file is read from now on, so that neither the old file nor the contents imported since are held.
    const std::shared_ptr<DataFileContents> next = DataFileContents::open(tmp);
    std::vector<std::pair<OriginalJson, OriginalJson::Location>> moves;
    std::unordered_set<const void*> moving;
    for (std::size_t i = 0; i < reports.size() && i < written.originals.size(); ++i) {
        const OriginalJson& content = reports[i]->original;
        const WrittenFile::Placement p = written.originals[i];
        if (p.length == content.size() && moving.insert(content.identity()).second)
            moves.push_back({content, {{}, {next, p.offset, p.length}}});
    }
    // Windows cannot replace a file that is still open: whatever else reads the old file (a report removed
    // since, still held by a snapshot or a copy) is read into memory first, before anything moves, so that a
    // failure leaves all as it was.
    const std::shared_ptr<DataFileContents> previous = contents_;
    if (previous)
        for (const OriginalJson& content : previous->contents())
            if (!moving.count(content.identity())) moves.push_back({content, {content.text(), {}}});

    std::vector<std::pair<OriginalJson, OriginalJson::Location>> undo;
    undo.reserve(moves.size());
    for (auto& [content, to] : moves) {
        undo.push_back({content, content.location()});
        content.relocate(std::move(to));
    }
    // Reads under way end first; later ones find the contents where they are now.
    if (previous) previous->close();
    try {
        fileio::renameReplace(tmp, file());
    } catch (...) {
        // The old file is read again (opened at the next read, which fails until it can be), the new one is
        // let go so that it can be written again or removed.
        const auto reopened = previous ? DataFileContents::openLater(previous->file()) : nullptr;
        for (auto& [content, was] : undo) {
            if (was.place.file && was.place.file == previous) was.place.file = reopened;
            content.relocate(std::move(was));
        }
        contents_ = reopened;
        next->close();
        throw;
    }
    next->renamed(file());
    contents_ = next;
}

void Store::startCompaction() {
    auto c = std::make_unique<Compaction>();
    c->copy = data.clone();
    // Saves from now on go to a new journal that follows this one, so that a start before the rewrite has
    // replaced the data file replays both.
    if (journalNumber_ != 0) followedJournal_ = journalNumber_;
    journalNumber_ = 0;
    journalFileBytes_ = 0;
    const std::uint64_t run = ++compactionRun_;
    const QString tmp = file() + QStringLiteral(".tmp");
    Compaction* job = c.get();
    c->worker = std::thread([this, job, run, tmp] {
        try {
            job->written = writeDataFileTo(tmp, job->copy, [job] {
                if (job->cancel) throw Cancelled(QStringLiteral("データファイルの書き直しを中止しました"));
            });
        } catch (const Cancelled&) {
            return;
        } catch (...) {
            job->failure = currentErrorMessage();
        }
        QMetaObject::invokeMethod(
            this, [this, run] { completeCompaction(run); }, Qt::QueuedConnection);
    });
    compaction_ = std::move(c);
}

void Store::finishCompaction() {
    if (compaction_) completeCompaction(compactionRun_);
}

void Store::cancelCompaction() {
    if (!compaction_) return;
    const std::unique_ptr<Compaction> c = std::move(compaction_);
    c->cancel = true;
    c->worker.join();
    const QString tmp = file() + QStringLiteral(".tmp");
    removeLeftover(tmp);
}

void Store::completeCompaction(std::uint64_t run) {
    if (!compaction_ || run != compactionRun_) return;
    const std::unique_ptr<Compaction> c = std::move(compaction_);
    if (c->worker.joinable()) c->worker.join();
    const QString tmp = file() + QStringLiteral(".tmp");
    QString carriedPath;
    const auto giveUp = [&](const QString& why) {
        qWarning("the data file could not be rewritten: %s", qUtf8Printable(why));
        if (!carriedPath.isEmpty()) removeLeftover(carriedPath);
        removeLeftover(tmp);
        compactionRetryAt_ = journalBytes_ + kCompactionRetryBytes;
    };
    if (!c->written) return giveUp(c->failure);
    // A journal that may end in a record whose save failed is made stale by the rewrite that follows.
    if (wholeWriteDue_) return giveUp(QStringLiteral("a journal record could not be cut back"));
    const WrittenFile& written = *c->written;

    // The records saved meanwhile are carried into a journal that continues the new file before the new
    // file replaces the old one: a start at any moment finds either the old file with all journals that
    // continue it, or the new file with the carried journal.
    std::uint64_t carried = 0;
    std::int64_t carriedBytes = 0;
    if (journalNumber_ != 0) {
        try {
            const std::string bytes = fileio::readFile(root_ + QLatin1Char('/') + journal::fileName(journalNumber_));
            const journal::Contents contents = journal::read(bytes);
            std::string out = journal::frame(journalHeader(written.hash, 0));
            for (std::size_t i = 1; i < contents.records.size(); ++i) out += journal::frame(contents.records[i]);
            carried = 1;
            for (const QString& path : journal::files(root_)) carried = std::max(carried, journal::numberOf(path) + 1);
            carriedPath = root_ + QLatin1Char('/') + journal::fileName(carried);
            fileio::appendFile(carriedPath, out, true);
            carriedBytes = std::int64_t(out.size());
        } catch (const std::exception& e) {
            return giveUp(errorMessage(e));
        }
    }
    try {
        replaceDataFile(tmp, written, c->copy.reports);
    } catch (const std::exception& e) {
        return giveUp(errorMessage(e));
    }
    // The snapshot of what is on disk shares the contents, which now read from the new file.
    dataFileHash_ = written.hash;
    dataFileBytes_ = written.bytes;
    // Everything before is in the data file now.
    removeJournals(carried);
    journalNumber_ = carried;
    journalBytes_ = carriedBytes;
    journalFileBytes_ = carriedBytes;
}

void Store::noteWrittenWhole(const Data& written, std::string hash, std::int64_t bytes) {
    dataFileHash_ = std::move(hash);
    dataFileBytes_ = bytes;
    written_ = std::make_shared<const DataSnapshot>(DataSnapshot::of(written));
    wholeWriteDue_ = false;
    removeJournals();
}

void Store::compact() {
    requireLoaded();
    // A rewrite under way is waited for and used rather than begun again: when nothing was saved since it
    // began, it leaves no journal and the data file is written once. A failed one keeps the journals.
    if (compaction_) finishCompaction();
    if (journalNumber_ != 0 || journalBytes_ > 0 || wholeWriteDue_ || !written_ || dataFileHash_.empty()) writeWhole();
}

void Store::removeJournals(std::uint64_t keep) {
    journalNumber_ = 0;
    journalBytes_ = 0;
    journalFileBytes_ = 0;
    followedJournal_ = 0;
    compactionRetryAt_ = 0;
    // One left behind names the data file it continued, which is no more: it is never replayed.
    for (const QString& path : journal::files(root_))
        if (journal::numberOf(path) != keep) removeLeftover(path);
}

void Store::appendToJournal(const std::vector<std::string_view>& payload) {
    std::string bytes;
    if (journalNumber_ == 0) {
        // A new journal, numbered after any left behind, begins by naming the data file it continues.
        std::uint64_t number = 1;
        for (const QString& path : journal::files(root_)) number = std::max(number, journal::numberOf(path) + 1);
        journalNumber_ = number;
        journal::appendFrame(bytes, {journalHeader(dataFileHash_, followedJournal_)});
    }
    // The package contents are copied once, into the bytes written.
    journal::appendFrame(bytes, payload);
    const QString path = root_ + QLatin1Char('/') + journal::fileName(journalNumber_);
    const bool fresh = journalFileBytes_ == 0;
    try {
        fileio::appendFile(path, bytes, true);
    } catch (...) {
        // A save that failed must not come back at the next start: what of the record reached the file is
        // cut off again. When even that fails, no record may follow it there: the next save rewrites the
        // data file, which makes this journal stale.
        try {
            if (fresh) {
                fileio::removeFile(path);
                journalNumber_ = 0;
            } else {
                fileio::truncateFile(path, journalFileBytes_);
            }
        } catch (const std::exception& e) {
            qWarning("cannot cut the failed record off %s: %s", qUtf8Printable(path), qUtf8Printable(errorMessage(e)));
            wholeWriteDue_ = true;
        }
        throw;
    }
    journalBytes_ += std::int64_t(bytes.size());
    journalFileBytes_ += std::int64_t(bytes.size());
}

namespace {

struct Replay {
    QStringList files;   // every journal of the root
    QStringList chosen;  // the ones replayed, in order
    bool applied = false;
    bool torn = false;
};

// Replays onto `data` the newest journal of `root` that continues the data file with this SHA-256 (hex),
// after the journals it follows; the others were folded into it already, or belong to a data file that
// could not be read.
Replay replayOnto(Data& data, const QString& root, const QString& base) {
    Replay out;
    out.files = journal::files(root);
    if (base.isEmpty()) return out;
    struct Read {
        std::string bytes;
        JournalHeader header;
    };
    std::map<std::uint64_t, Read> continuing;  // by number: those that continue the data file
    for (const QString& path : out.files) {
        Read r;
        try {
            r.bytes = fileio::readFile(path);
        } catch (const std::exception& e) {
            qWarning("cannot read %s: %s", qUtf8Printable(path), qUtf8Printable(errorMessage(e)));
            continue;
        }
        const journal::Contents contents = journal::read(r.bytes);
        if (contents.records.empty()) continue;
        r.header = journalHeaderOf(contents.records.front());
        if (r.header.base == base) continuing[journal::numberOf(path)] = std::move(r);
    }
    if (continuing.empty()) return out;
    // The newest, and before it each journal it follows.
    std::vector<std::uint64_t> chain{continuing.rbegin()->first};
    for (std::uint64_t follows = continuing.rbegin()->second.header.follows; follows != 0;) {
        const auto it = continuing.find(follows);
        if (it == continuing.end() || it->first >= chain.back()) {
            qWarning("journal %llu, which %s follows, is missing", static_cast<unsigned long long>(follows),
                     qUtf8Printable(journal::fileName(chain.back())));
            out.torn = true;
            break;
        }
        chain.push_back(it->first);
        follows = it->second.header.follows;
    }
    for (auto number = chain.rbegin(); number != chain.rend(); ++number) {
        const QString name = journal::fileName(*number);
        out.chosen << name;
        const journal::Contents contents = journal::read(continuing[*number].bytes);
        for (std::size_t i = 1; i < contents.records.size(); ++i) {
            try {
                applyChangeRecord(data, contents.records[i]);
                out.applied = true;
            } catch (const std::exception& e) {
                // A record is written only after the one before it was flushed: what follows cannot be trusted.
                qWarning("journal record %zu of %s not replayed: %s", i, qUtf8Printable(name),
                         qUtf8Printable(errorMessage(e)));
                out.torn = true;
                return out;
            }
        }
        if (contents.torn) {
            qWarning("the end of %s was cut short and is ignored", qUtf8Printable(name));
            out.torn = true;
            // Journals that follow this one were begun only after it was flushed.
            if (std::next(number) != chain.rend()) return out;
        }
    }
    return out;
}

}  // namespace

bool Store::replayJournal(bool dataFileWasLoaded) {
    const Replay replay = replayOnto(data, root_, dataFileWasLoaded ? hexOf(dataFileHash_) : QString());
    if (replay.files.isEmpty()) return false;
    if (!dataFileWasLoaded) {
        // They may hold changes of a data file that could not be read: kept, not replayed.
        for (const QString& path : replay.files)
            fileio::copyFile(
                path, detail::uniquePath(path + QStringLiteral(".preserved-"), clock::now().microsecondsSinceEpoch()));
    }
    // A journal that is not the data file's own continuation, or one with a bad end, is cleared away by
    // rewriting the data file.
    return replay.applied || replay.torn || replay.files.size() > replay.chosen.size();
}

void Store::change(OnSaveFailure onFailure, const std::function<void()>& edit) {
    if (changeDepth_ > 0) {
        edit();
        return;
    }
    requireLoaded();
    // Taken by the change itself, so no caller can forget a record it touches.
    const DataSnapshot before = written_ ? written_->updated(data) : DataSnapshot::of(data);
    ++changeDepth_;
    try {
        edit();
    } catch (...) {
        --changeDepth_;
        before.restore(data);
        throw;
    }
    --changeDepth_;
    try {
        write();
    } catch (...) {
        if (onFailure == OnSaveFailure::rollBack) {
            before.restore(data);
            // A journal that may still hold the failed record is made stale at once, so that a crash now
            // does not bring back a change the user was told failed.
            if (wholeWriteDue_) {
                try {
                    writeWhole();
                } catch (const std::exception&) {
                }
            }
        }
        throw;
    }
    // Outside the guard: what listeners do after a save that succeeded is not the change's failure.
    Q_EMIT saved();
}

void Store::log(const QString& action, const QString& target, const QString& note) {
    detail::appendAudit(data, action, target, note);
}

// ---- Recovery --------------------------------------------------------------------------------------

namespace {

const QString kSavedShapeMessage = QStringLiteral("保存データの形式が不正です");

bool hasArrays(const Json& j) {
    const auto isArray = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_array();
    };
    return j.is_object() && isArray("reports") && isArray("sites") && isArray("employees");
}

// The checks of a document's tree before its records are read. `shapeMessage`, when given, is the refusal
// for a document without the three arrays of a saved file.
std::function<void(const Json&)> documentCheck(const QString& shapeMessage) {
    return [shapeMessage](const Json& j) {
        if (!shapeMessage.isEmpty() && !hasArrays(j)) throw FormatError(shapeMessage);
        if (!j.is_object()) throw FormatError(QStringLiteral("バックアップ形式が不正です"));
    };
}

Data checkedReports(Data d) {
    for (const auto& r : d.reports)
        if (r->id.isEmpty() || r->works.empty()) throw FormatError(QStringLiteral("日報データが破損しています"));
    return d;
}

// Reads a document kept whole in `buffer`; the reports' package contents stay in it without copies.
Data validatedBuffer(const SharedBytes& buffer, const QString& shapeMessage = QString()) {
    return checkedReports(readDataDocument(buffer, documentCheck(shapeMessage)));
}

SharedBytes readBuffer(const QString& path) {
    return SharedBytes::of(std::make_shared<const std::string>(fileio::readFile(path)));
}

// A candidate that is damaged (format or type error) is absent; every other error ends the start-up.
template <class F>
std::optional<Data> candidate(F read) {
    try {
        return read();
    } catch (const FormatError&) {
        return std::nullopt;
    } catch (const TypeError&) {
        return std::nullopt;
    }
}

}  // namespace

void Store::recoverPendingSave() {
    requireLoaded();
    const QString mainPath = file();
    const QString pendingPath = mainPath + QStringLiteral(".tmp");
    const bool mainExists = fileio::exists(mainPath);
    const bool pendingExists = fileio::exists(pendingPath);

    std::optional<Data> main;
    std::string mainHash;
    std::int64_t mainBytes = 0;
    std::shared_ptr<DataFileContents> mainContents;
    if (mainExists) {
        // Read through once in large pieces, not held: the reports' package contents (nearly all of the file)
        // stay on the disk and are read when a backup or a rewrite needs them. The hash names the data file
        // that a journal continues.
        mainContents = DataFileContents::open(mainPath);
        main = candidate([&] {
            ReadDataFile read = readDataFile(mainContents, documentCheck(kSavedShapeMessage));
            mainHash = std::move(read.sha256);
            mainBytes = std::int64_t(read.bytes);
            return checkedReports(std::move(read.data));
        });
        if (!main) {
            mainHash.clear();
            mainContents->close();
            mainContents.reset();
        }
    }

    std::optional<Data> pending;
    if (pendingExists) {
        const auto buffer = readBuffer(pendingPath);
        pending = candidate([&] { return validatedBuffer(buffer, QStringLiteral("一時保存の形式が不正です")); });
        fileio::copyFile(pendingPath, detail::uniquePath(pendingPath + QStringLiteral(".preserved-"),
                                                         clock::now().microsecondsSinceEpoch()));
    }

    if (main) {
        data = std::move(*main);
        contents_ = std::move(mainContents);
        dataFileHash_ = mainHash;
        dataFileBytes_ = mainBytes;
    } else if (pending) {
        if (mainExists)
            fileio::copyFile(mainPath, detail::uniquePath(mainPath + QStringLiteral(".preserved-"),
                                                          clock::now().microsecondsSinceEpoch()));
        data = std::move(*pending);
    } else if (mainExists || pendingExists) {
        throw FormatError(QStringLiteral("保存データを復旧できません。元ファイルは保持されています"));
    }
}

Data Store::storedData(const QString& root) {
    const auto buffer = readBuffer(root + QStringLiteral("/data.json"));
    Data data = validatedBuffer(buffer, kSavedShapeMessage);
    replayOnto(data, root, hexOf(sha256Raw(buffer.view())));
    return data;
}

Data Store::validatedSavedData(const std::shared_ptr<const std::string>& buffer) {
    return validatedBuffer(SharedBytes::of(buffer), kSavedShapeMessage);
}

Data Store::validatedData(const std::shared_ptr<const std::string>& buffer) {
    return validatedBuffer(SharedBytes::of(buffer));
}

Data Store::validatedSavedData(std::string_view text) {
    return validatedSavedData(std::make_shared<const std::string>(text));
}

Data Store::validatedData(std::string_view text) { return validatedData(std::make_shared<const std::string>(text)); }

// ---- Labour --------------------------------------------------------------------------------------

std::int64_t Store::cost(const Report& report) const {
    if (!report.appliedRate) return 0;
    return LaborRule::of(data).reportCost(report, *report.appliedRate);
}

namespace detail {

void appendAudit(Data& data, const QString& action, const QString& target, const QString& note) {
    auto entry = std::make_shared<AuditEntry>();
    entry->at = clock::now();
    entry->action = action;
    entry->target = target;
    entry->note = note;
    data.audit.push_back(std::move(entry));
}

std::int64_t nowMilliseconds() {
    const std::int64_t us = clock::now().microsecondsSinceEpoch();
    return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
}

QString uniquePath(const QString& head, std::int64_t number, const QString& tail) {
    // Names carry the time; two made in the same instant must not replace each other.
    QString path = head + QString::number(number) + tail;
    while (fileio::exists(path)) path = head + QString::number(++number) + tail;
    return path;
}

}  // namespace detail

}  // namespace kobarun
