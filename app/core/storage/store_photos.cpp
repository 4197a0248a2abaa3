// Photo files: managed paths under the data root, migration of older absolute references, and the
// cleaning of package content for backups.
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"

namespace kobarun {

bool Store::isAbsolutePortable(const QString& path) {
    // Windows rules on every platform: the data file travels between machines. "//" is covered by "/".
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))) return true;
    if (path.size() >= 3 && path[0].unicode() < 128 && path[0].isLetter() && path[1] == QLatin1Char(':') &&
        (path[2] == QLatin1Char('/') || path[2] == QLatin1Char('\\')))
        return true;
    return false;
}

bool Store::isDeviceLocalPath(const QString& text) {
    static const QStringList prefixes = {
        QStringLiteral("/data/user/"),
        QStringLiteral("/storage/emulated/"),
        QStringLiteral("/var/mobile/Containers/"),
        QStringLiteral("/Users/"),
        QStringLiteral("file:///data/user/"),
        QStringLiteral("file:///storage/emulated/"),
        QStringLiteral("file:///var/mobile/Containers/"),
        QStringLiteral("file:///Users/"),
    };
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:/"));
    QString t = text;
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
    if (dot > 0) {
        const QString candidate = name.mid(dot);
        if (allowed.match(candidate).hasMatch()) extension = candidate.toLower();
    }
    return QStringLiteral("photos/") + reportId + QLatin1Char('/') + photoId + extension;
}

QString Store::resolveManagedPath(const QString& path) const {
    requireLoaded();
    const auto outside = [] { return FormatError(QStringLiteral("写真参照が管理領域外を指しています")); };
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (isAbsolutePortable(p)) throw outside();
    for (const QString& segment : p.split(QLatin1Char('/')))
        if (segment == QLatin1String("..")) throw outside();
    const QString joined = QDir::cleanPath(root_ + QLatin1Char('/') + p);
    if (!joined.startsWith(root_ + QLatin1Char('/')) || joined.size() <= root_.size() + 1) throw outside();
    return joined;
}

void Store::addMissingPhotoIssue(const QString& reportId, const QString& photoId) {
    const QString reason = QStringLiteral("写真が見つかりません（写真ID: %1）").arg(photoId);
    for (const auto& i : data.issues)
        if (i->file == reportId && i->reason == reason) return;
    auto issue = std::make_shared<Issue>();
    issue->id = QStringLiteral("missing-photo-") + reportId + QLatin1Char('-') + photoId;
    issue->file = reportId;
    issue->reason = reason;
    issue->at = clock::now();
    data.issues.push_back(std::move(issue));
}

namespace {

// The source of an absolute reference exists only when it is a file on this machine. Elsewhere than on
// Windows a drive-letter or backslash path names nothing, and must not be looked up in the working folder.
bool sourceExists(const QString& source) {
#ifdef _WIN32
    return fileio::isFile(source);
#else
    return QDir::isAbsolutePath(source) && fileio::isFile(source);
#endif
}

bool samePath(const QString& a, const QString& b) {
    const QString na = QDir::cleanPath(QDir::fromNativeSeparators(a));
    const QString nb = QDir::cleanPath(QDir::fromNativeSeparators(b));
#ifdef _WIN32
    return na.compare(nb, Qt::CaseInsensitive) == 0;
#else
    return na == nb;
#endif
}

// Copies `source` to `target` unless it is there already, then proves the two hold the same bytes.
void copyVerified(const QString& source, const QString& target) {
    if (samePath(source, target)) return;
    fileio::makeDirs(QFileInfo(target).absolutePath());
    if (!fileio::exists(target)) fileio::copyFile(source, target);
    const std::string a = fileio::readFile(source);
    const std::string b = fileio::readFile(target);
    if (a.size() != b.size() || sha256Raw(a) != sha256Raw(b))
        throw FileError(QStringLiteral("写真のSHA-256検証に失敗しました"));
}

qsizetype photoCount(const Data& data) {
    qsizetype n = 0;
    for (const auto& r : data.reports)
        for (const Work& w : r->works) n += qsizetype(w.photos.size());
    return n;
}

}  // namespace

void Store::migratePhotoReferences() {
    requireLoaded();
    int migrated = 0;
    int missing = 0;
    int failed = 0;
    const qsizetype total = photoCount(data);
    qsizetype visited = 0;
    for (const auto& report : data.reports) {
        for (Work& work : report->works) {
            for (Photo& photo : work.photos) {
                // Every photo: a copy from a slow drive can take long, and the handler keeps the window painting.
                reportProgress(++visited, total);
                const bool absolute = isAbsolutePortable(photo.path);
                // Already managed; "photos/../x" only looks so and must fail below like any path leaving the root.
                QString slashed = photo.path;
                slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
                if (!absolute && slashed.startsWith(QLatin1String("photos/")) &&
                    !slashed.split(QLatin1Char('/')).contains(QStringLiteral("..")))
                    continue;

                QString source = photo.path;
                if (!absolute) {
                    try {
                        source = resolveManagedPath(photo.path);
                    } catch (const FormatError&) {
                        ++failed;
                        continue;
                    }
                }
                const QString managed = managedPhotoPath(report->id, photo.id, source);
                if (!sourceExists(source)) {
                    addMissingPhotoIssue(report->id, photo.id);
                    photo.path = managed;
                    ++missing;
                    continue;
                }
                const QString target = resolveManagedPath(managed);
                try {
                    copyVerified(source, target);
                } catch (const std::exception& e) {
                    qWarning("photo %s not migrated: %s", qUtf8Printable(photo.id), qUtf8Printable(errorMessage(e)));
                    ++failed;
                    continue;
                }
                photo.path = managed;
                ++migrated;
            }
        }
    }
    if (migrated > 0 || missing > 0 || failed > 0)
        log(QStringLiteral("写真参照移行"), QStringLiteral("%1枚").arg(migrated),
            QStringLiteral("成功 %1 / 欠損 %2 / 失敗 %3").arg(migrated).arg(missing).arg(failed));
}

namespace {

QString textForm(const Json& v) { return v.is_string() ? qs(v.get_ref<const std::string&>()) : qs(v.dump()); }

Json cleaned(const Json& value, const QHash<QString, QString>& photoPaths) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& e : value) out.push_back(cleaned(e, photoPaths));
        return out;
    }
    if (!value.is_object()) return value;
    Json out = Json::object();
    auto idMember = value.find("id");
    for (auto it = value.begin(); it != value.end(); ++it) {
        const Json& member = it.value();
        if (member.is_string() && Store::isDeviceLocalPath(qs(member.get_ref<const std::string&>()))) {
            if (qs(it.key()).toLower() == QLatin1String("path") && idMember != value.end()) {
                auto photo = photoPaths.constFind(textForm(*idMember));
                if (photo != photoPaths.constEnd()) out[it.key()] = u8(*photo);
            }
            continue;
        }
        out[it.key()] = cleaned(member, photoPaths);
    }
    return out;
}

}  // namespace

namespace {

// Whether the string content at the start of `text` (JSON-escaped) reads as `prefix` once backslashes are
// taken as slashes, as isDeviceLocalPath takes them. An escape other than "\\" answers yes: possible.
bool mayStartWith(std::string_view text, std::string_view prefix) {
    std::size_t i = 0;
    for (const char p : prefix) {
        if (i >= text.size()) return false;
        if (text[i] == '\\') {
            if (i + 1 >= text.size() || text[i + 1] != '\\') return true;
            if (p != '/') return false;
            i += 2;
            continue;
        }
        if (text[i] != p) return false;
        ++i;
    }
    return true;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether any string of a JSON text may be one that isDeviceLocalPath accepts. Looks after every quote
// (string starts and, harmlessly, string ends): a false alarm only costs the slow path.
bool mayHoldDeviceLocalPath(std::string_view json) {
    static constexpr std::string_view prefixes[] = {
        "/data/user/", "/storage/emulated/", "/var/mobile/Containers/", "/Users/", "file:",
    };
    for (std::size_t q = json.find('"'); q != std::string_view::npos; q = json.find('"', q + 1)) {
        const std::string_view rest = json.substr(q + 1);
        if (rest.empty()) break;
        const char c = rest.front();
        if (c != '/' && c != '\\' && c != 'f' && !isAsciiLetter(c)) continue;
        for (const std::string_view p : prefixes)
            if (mayStartWith(rest, p)) return true;
        if (isAsciiLetter(c) && rest.size() > 1 && rest[1] == ':' && mayStartWith(rest.substr(2), "/")) return true;
    }
    return false;
}

}  // namespace

SharedBytes Store::sanitizedOriginalText(const Report& report) const {
    // Cleaning rebuilds the same value when it finds nothing, and the text is in the written form already.
    SharedBytes text = report.original.text();
    if (!mayHoldDeviceLocalPath(text.view())) return text;
    QHash<QString, QString> photoPaths;
    for (const Work& w : report.works)
        for (const Photo& p : w.photos) photoPaths.insert(p.id, p.path);
    const std::string_view t = text.view();
    return OriginalJson::fromValue(cleaned(Json::parse(t.begin(), t.end()), photoPaths)).text();
}

Json Store::sanitizedOriginal(const Report& report) const {
    QHash<QString, QString> photoPaths;
    for (const Work& w : report.works)
        for (const Photo& p : w.photos) photoPaths.insert(p.id, p.path);
    return cleaned(report.original.value(), photoPaths);
}

}  // namespace kobarun
