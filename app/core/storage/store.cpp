#include "core/storage/store.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "core/labour/labor.h"
#include "core/storage/data_file.h"
#include "core/storage/data_root.h"
#include "core/storage/data_snapshot.h"
#include "core/storage/file_io.h"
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
Store::~Store() = default;

QString Store::file() const { return root_ + QStringLiteral("/data.json"); }

std::unique_ptr<const Store> Store::readOnlyCopy(Data copy) const {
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
    // Before the photo folder is made: a swap cut off may have set it aside.
    recoverInterruptedRestore();
    fileio::makeDirs(photos_);
    fileio::makeDirs(backups_);

    recoverPendingSave();
    if (!data.introducedAt) data.introducedAt = clock::now();

    if (anyAbsolutePhoto(data) && fileio::exists(file())) {
        const QString copy = detail::uniquePath(backups_ + QStringLiteral("/before-photo-migration-"),
                                                detail::nowMilliseconds(), QStringLiteral(".json"));
        fileio::copyFile(file(), copy);
    }
    migratePhotoReferences();
    save();

    const DateTime now = clock::now();
    const bool due = !data.lastBackupAt ||
                     (now.microsecondsSinceEpoch() - data.lastBackupAt->microsecondsSinceEpoch()) / kUsPerHour >= 24;
    if (!due) return;
    try {
        backup();
    } catch (const std::exception& e) {
        startupBackupError = errorMessage(e);
        qWarning("automatic backup failed: %s", qUtf8Printable(*startupBackupError));
    }
}

void Store::save() {
    requireLoaded();
    write();
    Q_EMIT saved();
}

void Store::write() {
    Q_EMIT savingStarted();
    // Everything below runs to completion on the UI thread before `saved` is emitted, so a listener that
    // saves again starts only after this save has renamed its file.
    const QString tmp = file() + QStringLiteral(".tmp");
    // Streamed: the package contents are handed to the file as they are, never copied into one big text.
    fileio::writeFileStreamed(tmp, [&](const fileio::ByteSink& sink) { writeDataFile(data, sink); }, true);
    fileio::renameReplace(tmp, file());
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
        if (onFailure == OnSaveFailure::rollBack) before.restore(data);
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
    if (mainExists) {
        const auto buffer = readBuffer(mainPath);
        main = candidate([&] { return validatedSavedData(buffer); });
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
    } else if (pending) {
        if (mainExists)
            fileio::copyFile(mainPath, detail::uniquePath(mainPath + QStringLiteral(".preserved-"),
                                                          clock::now().microsecondsSinceEpoch()));
        data = std::move(*pending);
    } else if (mainExists || pendingExists) {
        throw FormatError(QStringLiteral("保存データを復旧できません。元ファイルは保持されています"));
    }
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
