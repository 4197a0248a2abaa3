/*
 * Keeps the application's Data in data.json under a root folder and handles photo paths,
 * missing-photo issues and labour cost. load picks and creates the root with its photos and
 * backups folders, reads and validates an existing data file, stamps introducedAt on the first run
 * and saves. save writes a temporary file, renames it over data.json and emits saved. The photo
 * helpers build managed relative paths and refuse any path that would leave the root.
 */
#include "store.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cmath>

#include "file_io.h"
#include "labor.h"

namespace kobarun {

// The legacy notice takes precedence over the missing-photo count; none when neither applies.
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

// The root is the override, else KOBARUN_DATA_DIR when it is non-empty, else GenericDataLocation
// plus "/HanamokuManager". It is made absolute and cleaned so that resolveManagedPath's prefix
// test compares paths in the same form.
void Store::load(const std::optional<QString>& rootOverride) {
    QString root;
    if (rootOverride) {
        root = *rootOverride;
    } else {
        const QString env = qEnvironmentVariable("KOBARUN_DATA_DIR");
        if (!env.isEmpty()) {
            root = env;
        } else {
            root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                   QStringLiteral("/HanamokuManager");
        }
    }
    root_ = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    photos_ = root_ + QStringLiteral("/photos");
    backups_ = root_ + QStringLiteral("/backups");
    fileio::makeDirs(photos_);
    fileio::makeDirs(backups_);

    recoverPendingSave();
    if (!data.introducedAt) data.introducedAt = clock::now();
    // Saving on every load gives a new root its data.json right away.
    save();
}

void Store::save() {
    // Saves run to completion on the UI thread; nothing inside waits for events, so two never interleave.
    const std::string text = encodeDataFile(data);
    // Writing a temporary file and renaming it over data.json leaves the previous file whole when
    // writing fails partway.
    const QString tmp = file() + QStringLiteral(".tmp");
    fileio::writeFile(tmp, text, true);
    fileio::renameReplace(tmp, file());
    Q_EMIT saved();
}

void Store::log(const QString& action, const QString& target, const QString& note) {
    auto entry = std::make_shared<AuditEntry>();
    entry->at = clock::now();
    entry->action = action;
    entry->target = target;
    entry->note = note;
    data.audit.push_back(std::move(entry));
}

void Store::recoverPendingSave() {
    // Without data.json the current data stays; a validation error propagates out of load.
    if (!fileio::exists(file())) return;
    data = validatedSavedData(fileio::readFile(file()));
}

namespace {

Json parseJson(const std::string& text) {
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& e) {
        // A parse failure becomes a FormatError carrying the parser's message.
        throw FormatError(QStringLiteral("JSONの形式が不正です: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace

Data Store::validatedSavedData(const std::string& text) {
    const Json j = parseJson(text);
    const auto isArray = [&](const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_array();
    };
    // Saved data must also hold the reports, sites and employees arrays; the text is then parsed
    // once more by validatedData.
    if (!j.is_object() || !isArray("reports") || !isArray("sites") || !isArray("employees"))
        throw FormatError(QStringLiteral("保存データの形式が不正です"));
    return validatedData(text);
}

Data Store::validatedData(const std::string& text) {
    const Json j = parseJson(text);
    if (!j.is_object()) throw FormatError(QStringLiteral("バックアップ形式が不正です"));
    Data d = Data::fromJson(j);
    for (const auto& r : d.reports)
        if (r->id.isEmpty() || r->works.empty()) throw FormatError(QStringLiteral("日報データが破損しています"));
    return d;
}

// ---- Photo paths ----------------------------------------------------------------------------------

bool Store::isAbsolutePortable(const QString& path) {
    // Both Unix and Windows forms count on every platform: a leading slash or backslash, or an
    // ASCII drive letter, a colon and a separator. "C:/x" is absolute, while "C:x" and "é:/x" are
    // not.
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))) return true;
    if (path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 128 && path[1] == QLatin1Char(':') &&
        (path[2] == QLatin1Char('/') || path[2] == QLatin1Char('\\')))
        return true;
    return false;
}

bool Store::isDeviceLocalPath(const QString& text) {
    static const QStringList prefixes = {
        QStringLiteral("/data/user/"),           QStringLiteral("/storage/emulated/"),
        QStringLiteral("/var/mobile/Containers/"), QStringLiteral("/Users/"),
        QStringLiteral("file:///data/user/"),    QStringLiteral("file:///storage/emulated/"),
        QStringLiteral("file:///var/mobile/Containers/"), QStringLiteral("file:///Users/"),
    };
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
    QString t = text;
    // Backslashes become slashes first, so "D:\photos\a.jpg" is tested as "D:/photos/a.jpg" and
    // matches the drive pattern.
    t.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& p : prefixes)
        if (t.startsWith(p)) return true;
    return drive.match(t).hasMatch();
}

QString Store::managedPhotoPath(const QString& reportId, const QString& photoId, const QString& sourcePath) {
    static const QRegularExpression allowed(QStringLiteral("^\\.[A-Za-z0-9]{1,8}$"));
    QString name = sourcePath;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0) name = name.mid(slash + 1);
    QString extension = QStringLiteral(".jpg");
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 skips names like ".png" that are only an extension. Only 1 to 8 ASCII letters or
    // digits are kept, lowercased: "C:\img\IMG_1.JPEG" for report r1 and photo p2 gives
    // "photos/r1/p2.jpeg"; anything else gives ".jpg".
    if (dot > 0) {
        const QString candidate = name.mid(dot);
        if (allowed.match(candidate).hasMatch()) extension = candidate.toLower();
    }
    return QStringLiteral("photos/") + reportId + QLatin1Char('/') + photoId + extension;
}

QString Store::resolveManagedPath(const QString& path) const {
    const FormatError outside(QStringLiteral("写真参照が管理領域外を指しています"));
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (isAbsolutePortable(p)) throw outside;
    const QStringList segments = p.split(QLatin1Char('/'));
    // Any ".." segment is refused before joining, and the joined, cleaned path must still lie
    // strictly inside the root: "" or "." cleans to the root itself and is refused too.
    for (const QString& s : segments)
        if (s == QLatin1String("..")) throw outside;
    const QString joined = QDir::cleanPath(root_ + QLatin1Char('/') + p);
    if (!joined.startsWith(root_ + QLatin1Char('/')) || joined == root_) throw outside;
    return joined;
}

void Store::addMissingPhotoIssue(const QString& reportId, const QString& photoId) {
    const QString reason = QStringLiteral("写真が見つかりません（写真ID: %1）").arg(photoId);
    // The reason text embeds the photo id, so each photo of a report gets at most one issue.
    for (const auto& i : data.issues)
        if (i->file == reportId && i->reason == reason) return;
    auto issue = std::make_shared<Issue>();
    issue->id = QStringLiteral("missing-photo-") + reportId + QLatin1Char('-') + photoId;
    issue->file = reportId;
    issue->reason = reason;
    issue->at = clock::now();
    data.issues.push_back(std::move(issue));
}

// ---- Labour --------------------------------------------------------------------------------------

std::int64_t Store::cost(const Report& report) const {
    // Zero when no rate was applied; otherwise the report's minutes, the rate and the minutes per
    // day go to laborCost.
    if (!report.appliedRate) return 0;
    return laborCost(report.minutes(), *report.appliedRate, data.laborMinutesPerDay);
}

}  // namespace kobarun
