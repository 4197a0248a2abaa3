#include "core/storage/store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/labour/labor.h"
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
}

QString Store::file() const { return root_ + QStringLiteral("/data.json"); }

std::unique_ptr<const Store> Store::readOnlyCopy(Data copy) const { return copyOver(std::move(copy)); }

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
    dataFileHash_.clear();
    journalNumber_ = 0;
    journalBytes_ = 0;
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
    if (const auto payload = changeRecord(*written_, data)) appendToJournal(*payload);
    written_ = std::make_shared<const DataSnapshot>(DataSnapshot::of(data));
    // A journal that has grown large is folded into the data file. The change is saved already: a rewrite
    // that fails is tried again at the next save.
    if (journalBytes_ > std::max(kMinCompactionBytes, dataFileBytes_ / 4)) {
        try {
            writeWhole();
        } catch (const std::exception& e) {
            qWarning("the data file could not be rewritten: %s", qUtf8Printable(errorMessage(e)));
        }
    }
}

void Store::writeWhole() {
    const QString tmp = file() + QStringLiteral(".tmp");
    Sha256 hash;
    std::int64_t bytes = 0;
    // Streamed: the package contents are handed to the file as they are, never copied into one big text.
    fileio::writeFileStreamed(
        tmp,
        [&](const fileio::ByteSink& sink) {
            writeDataFile(data, [&](std::string_view piece) {
                hash.update(piece);
                bytes += std::int64_t(piece.size());
                sink(piece);
            });
        },
        true);
    fileio::renameReplace(tmp, file());
    noteWrittenWhole(data, hash.finish(), bytes);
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
    if (journalNumber_ != 0 || journalBytes_ > 0 || wholeWriteDue_ || !written_ || dataFileHash_.empty()) writeWhole();
}

void Store::removeJournals() {
    journalNumber_ = 0;
    journalBytes_ = 0;
    for (const QString& path : journal::files(root_)) {
        try {
            fileio::removeFile(path);
        } catch (const std::exception& e) {
            // It names the data file it continued, which is no more: it is never replayed.
            qWarning("cannot remove %s: %s", qUtf8Printable(path), qUtf8Printable(errorMessage(e)));
        }
    }
}

namespace {

std::string journalHeader(const std::string& dataFileHash) {
    Json header = Json::object();
    header["format"] = "kobarun-journal";
    header["version"] = 1;
    header["dataFile"] = u8(hexOf(dataFileHash));
    return header.dump();
}

// The data file a journal continues, from its first record; empty when it has none that can be read.
QString journalBase(std::string_view firstRecord) {
    try {
        const Json header = parseJsonText(firstRecord);
        if (header.is_object() && header.value("format", std::string()) == "kobarun-journal" &&
            header.value("version", 0) == 1 && header.contains("dataFile") && header["dataFile"].is_string())
            return qs(header["dataFile"].get<std::string>());
    } catch (const std::exception&) {
    }
    return QString();
}

}  // namespace

void Store::appendToJournal(const std::string& payload) {
    std::string bytes;
    if (journalNumber_ == 0) {
        // A new journal, numbered after any left behind, begins by naming the data file it continues.
        std::uint64_t number = 1;
        for (const QString& path : journal::files(root_)) number = std::max(number, journal::numberOf(path) + 1);
        journalNumber_ = number;
        bytes = journal::frame(journalHeader(dataFileHash_));
    }
    bytes += journal::frame(payload);
    const QString path = root_ + QLatin1Char('/') + journal::fileName(journalNumber_);
    const bool fresh = journalBytes_ == 0;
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
                fileio::truncateFile(path, journalBytes_);
            }
        } catch (const std::exception& e) {
            qWarning("cannot cut the failed record off %s: %s", qUtf8Printable(path), qUtf8Printable(errorMessage(e)));
            wholeWriteDue_ = true;
        }
        throw;
    }
    journalBytes_ += std::int64_t(bytes.size());
}

namespace {

struct Replay {
    QStringList files;  // every journal of the root
    QString chosen;     // the one replayed, if any
    bool applied = false;
    bool torn = false;
};

// Replays onto `data` the newest journal of `root` that continues the data file with this SHA-256 (hex);
// the others were folded into it already, or belong to a data file that could not be read.
Replay replayOnto(Data& data, const QString& root, const QString& base) {
    Replay out;
    out.files = journal::files(root);
    if (base.isEmpty()) return out;
    std::string chosenBytes;
    for (const QString& path : out.files) {
        std::string bytes;
        try {
            bytes = fileio::readFile(path);
        } catch (const std::exception& e) {
            qWarning("cannot read %s: %s", qUtf8Printable(path), qUtf8Printable(errorMessage(e)));
            continue;
        }
        const journal::Contents contents = journal::read(bytes);
        if (!contents.records.empty() && journalBase(contents.records.front()) == base) {
            out.chosen = path;
            chosenBytes = std::move(bytes);
        }
    }
    if (out.chosen.isEmpty()) return out;
    const journal::Contents contents = journal::read(chosenBytes);
    for (std::size_t i = 1; i < contents.records.size(); ++i) {
        try {
            applyChangeRecord(data, contents.records[i]);
            out.applied = true;
        } catch (const std::exception& e) {
            // A record is written only after the one before it was flushed: what follows cannot be trusted.
            qWarning("journal record %zu of %s not replayed: %s", i, qUtf8Printable(out.chosen),
                     qUtf8Printable(errorMessage(e)));
            out.torn = true;
            break;
        }
    }
    if (contents.torn) {
        qWarning("the end of %s was cut short and is ignored", qUtf8Printable(out.chosen));
        out.torn = true;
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
    return replay.applied || replay.torn || replay.files.size() > (replay.chosen.isEmpty() ? 0 : 1);
}

void Store::change(OnSaveFailure onFailure, const std::function<void()>& edit) {
    if (changeDepth_ > 0) {
        edit();
        return;
    }
    requireLoaded();
    // Taken by the change itself, so no caller can forget a record it touches.
    const DataSnapshot before = DataSnapshot::of(data);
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

bool hasArrays(const Json& j) {
    const auto isArray = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_array();
    };
    return j.is_object() && isArray("reports") && isArray("sites") && isArray("employees");
}

// Reads a document kept whole in `buffer`; the reports' package contents stay in it without copies.
// `shapeMessage`, when given, is the refusal for a document without the three arrays of a saved file.
Data validatedBuffer(const std::shared_ptr<const std::string>& buffer, const QString& shapeMessage = QString()) {
    Data d = readDataDocument(buffer, [&](const Json& j) {
        if (!shapeMessage.isEmpty() && !hasArrays(j)) throw FormatError(shapeMessage);
        if (!j.is_object()) throw FormatError(QStringLiteral("バックアップ形式が不正です"));
    });
    for (const auto& r : d.reports)
        if (r->id.isEmpty() || r->works.empty()) throw FormatError(QStringLiteral("日報データが破損しています"));
    return d;
}

std::shared_ptr<const std::string> readBuffer(const QString& path) {
    return std::make_shared<const std::string>(fileio::readFile(path));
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
    if (mainExists) {
        const auto buffer = readBuffer(mainPath);
        main = candidate([&] { return validatedSavedData(buffer); });
        // Names the data file that a journal continues.
        if (main) mainHash = sha256Raw(*buffer);
        mainBytes = std::int64_t(buffer->size());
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
    Data data = validatedSavedData(buffer);
    replayOnto(data, root, hexOf(sha256Raw(*buffer)));
    return data;
}

Data Store::validatedSavedData(const std::shared_ptr<const std::string>& buffer) {
    return validatedBuffer(buffer, QStringLiteral("保存データの形式が不正です"));
}

Data Store::validatedData(const std::shared_ptr<const std::string>& buffer) { return validatedBuffer(buffer); }

Data Store::validatedSavedData(std::string_view text) {
    return validatedSavedData(std::make_shared<const std::string>(text));
}

Data Store::validatedData(std::string_view text) { return validatedData(std::make_shared<const std::string>(text)); }

// ---- Labour --------------------------------------------------------------------------------------

std::int64_t Store::cost(const Report& report) const {
    if (!report.appliedRate) return 0;
    return laborCost(report.minutes(), *report.appliedRate, data.laborMinutesPerDay);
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
