/*
 * Reads one .tavek package, writes its photos into the store's managed folder and turns each of
 * its reports into a result the user can accept; commit then places an accepted report in the
 * store. readPackage does the file checks, parsing and base64 decoding away from the store. It
 * keeps per-report work in Package::prepared, and inspect(Package) uses that work while calling
 * parse, which calls storePhoto for each photo. reclassify then compares each report with the
 * stored reports. A FormatError reaches the user with its own text; any other exception shows the
 * fixed damaged-file text and is logged. Every error result appends an issue to store_.data
 * without saving it.
 */
#include "core/import/importer.h"

#include <QByteArrayView>
#include <QFileInfo>
#include <QSet>
#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/import/linking.h"
#include "core/model/format.h"
#include "core/model/history_text.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/store.h"

namespace kobarun {

namespace {

// The text of every failure that is not a FormatError, and of message() for Kind::error.
const char* const kDamaged = "破損したファイルです";

// Content of the wrong JSON kind: not a message of its own, the user sees a damaged file.
[[noreturn]] void wrongType(const char* key) {
    throw TypeError(QStringLiteral("「%1」の型が不正です").arg(QLatin1String(key)));
}

// error() shows a FormatError's message to the user unchanged.
[[noreturn]] void refuse(const char* message) { throw FormatError(QString::fromUtf8(message)); }

// A member, or none when it is missing or null.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    // An explicit JSON null counts as missing, so callers take their fallback for both.
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// How a value that is not a string is read where text is expected.
QString textForm(const Json& value) {
    // A non-string is serialized, e.g. the number 12 reads "12" and true reads "true".
    return value.is_string() ? qs(value.get_ref<const std::string&>()) : qs(value.dump());
}

// Unlike member(), a null value is not skipped: it dumps to "null", the same text as a missing
// key. Id checks using this therefore refuse both, because "null" never passes valid().
QString textFormOf(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? QStringLiteral("null") : textForm(*it);
}

// A text member: numbers and booleans in their text form, objects and arrays refused.
QString textMember(const Json& object, const char* key, const QString& fallback = {}) {
    const Json* v = member(object, key);
    if (!v) return fallback;
    // Only objects and arrays are refused; null already returned the fallback.
    if (v->is_structured()) wrongType(key);
    return textForm(*v);
}

// A minutes member: any JSON number, a fraction cut toward zero.
std::int64_t minutesMember(const Json& object, const char* key, std::int64_t fallback) {
    const Json* v = member(object, key);
    if (!v) return fallback;
    // Unsigned values above the int64 range clamp, e.g. 18446744073709551615 becomes
    // 9223372036854775807.
    if (v->is_number_unsigned()) {
        const auto n = v->get<std::uint64_t>();
        return n > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                           : std::int64_t(n);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    // Strings, booleans, objects and arrays are refused as the wrong type.
    if (!v->is_number_float()) wrongType(key);
    const double d = std::trunc(v->get<double>());
    // 9.2e18 is just under the int64 limit of about 9.22e18, so the final cast only sees values
    // that fit, e.g. 90.9 gives 90 and -90.9 gives -90.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(d);
}

// An array member, or none when missing or null.
const Json* arrayMember(const Json& object, const char* key) {
    const Json* v = member(object, key);
    // A null or missing member returns nullptr; any other non-array is refused.
    if (v && !v->is_array()) wrongType(key);
    return v;
}

// A string parses from its own bytes; any other value is tried through its text form, so a number
// is parsed as its digits and a missing key as "null".
std::optional<DateTime> dateOf(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it != object.end() && it->is_string())
        return DateTime::parse(std::string_view(it->get_ref<const std::string&>()));
    return DateTime::parse(textFormOf(object, key));
}

// UTF-16 length of UTF-8 text: every lead byte counts one unit, four-byte sequences two.
std::size_t utf16Length(std::string_view utf8) {
    // Example: "é" is C3 A9, so its lead byte counts 1 and the continuation byte nothing. An emoji
    // is F0 9F 98 80: F0 counts 1 as a lead byte and 1 more for being >= F0, giving 2. The input
    // must be valid UTF-8, which decodeDocument checks for the whole file.
    std::size_t n = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80) ++n;
        if (c >= 0xF0) ++n;
    }
    return n;
}

Json decodeDocument(const std::string& bytes) {
    // Checking the whole file up front lets every later string be counted by utf16Length and
    // converted without further checks.
    if (!QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8()) refuse("UTF-8として読み込めません");
    // The parser itself is iterative, but dumping and destroying values recurse.
    const Json::parser_callback_t depthGuard = [](int depth, Json::parse_event_t event, Json&) {
        // The callback runs at each container start with its nesting depth. Throwing there stops
        // the parse, and the user then sees the damaged-file text because this is a TypeError.
        // Returning true keeps every value.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= Importer::kMaxJsonDepth)
            throw TypeError(QStringLiteral("JSONの入れ子が深すぎます"));
        return true;
    };
    try {
        return Json::parse(bytes, depthGuard);
    } catch (const Json::parse_error& e) {
        std::string detail = e.what();
        const std::size_t tag = detail.find("] ");
        if (detail.rfind("[json.exception.", 0) == 0 && tag != std::string::npos) detail.erase(0, tag + 2);
        throw FormatError(QStringLiteral("JSONの形式が不正です: ") + qs(detail));
    }
}

// The checks of the file as a whole, in their order.
void checkPackage(const Json& document) {
    // A TypeError, so the user sees the damaged-file text and the detail goes to the log.
    if (!document.is_object()) throw TypeError(QStringLiteral("パッケージがオブジェクトではありません"));
    const Json* type = member(document, "type");
    const Json* version = member(document, "schemaVersion");
    // The version is compared as a double, so 1 and 1.0 pass, while 1.5 or the string "1" are
    // refused.
    if (!type || !type->is_string() || type->get_ref<const std::string&>() != "tavek" || !version ||
        !version->is_number() || version->get<double>() != 1.0)
        refuse("未対応の.tavek形式です");
    const auto packageId = document.find("packageId");
    const Json* person = member(document, "person");
    const Json* reports = member(document, "reports");
    // packageId is looked up with find rather than member(), so an explicit null reads "null" and
    // fails valid().
    if (packageId == document.end() || !Importer::valid(*packageId) || !person || !person->is_object() || !reports ||
        !reports->is_array())
        refuse("必須情報が不足しています");
    // The person id is only checked here; inspect reads it again in its text form for each report.
    if (!Importer::valid(textFormOf(*person, "personId"))) refuse("不正な作成者IDです");
}

}  // namespace

// Keeps a reference only; the Store must outlive every Importer made for it.
Importer::Importer(Store& store) : store_(store) {}

bool Importer::valid(const QString& text) {
    // "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[1-8][0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$", checked by
    // hand: packages are read on a worker thread, and this needs no shared state.
    if (text.size() != 36) return false;
    const auto hex = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    };
    for (qsizetype i = 0; i < 36; ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        switch (i) {
            case 8:
            case 13:
            case 18:
            case 23:
                if (u != u'-') return false;
                break;
            case 14:
                if (u < u'1' || u > u'8') return false;
                break;
            case 19:
                if (u != u'8' && u != u'9' && u != u'a' && u != u'b' && u != u'A' && u != u'B') return false;
                break;
            default:
                if (!hex(c)) return false;
        }
    }
    return true;
}

// A missing member or a null both read "null" in text form and fail.
bool Importer::valid(const Json& value) { return valid(textForm(value)); }

void Importer::reclassify(const Data& data, Result& result) {
    // Errors and duplicates stay as they are; only a result that still carries a report is looked
    // at again.
    if (!result.report || (result.kind != Kind::fresh && result.kind != Kind::update)) return;
    const std::shared_ptr<Report> stored = findRecord(data.reports, result.report->id);
    if (!stored) {
        result.kind = Kind::fresh;
        result.stored = nullptr;
    } else if (stored->hash == result.report->hash || !result.report->updatedAt.isAfter(stored->updatedAt)) {
        result.kind = Kind::duplicate;
        result.report = nullptr;
        result.stored = nullptr;
    } else {
        result.kind = Kind::update;
        result.stored = stored;
    }
    // The message follows the new kind, so an update that became a duplicate no longer says it is
    // new.
    result.message = message(result.kind);
}

QString Importer::Result::line() const {
    if (subject.isEmpty()) return message;
    // An error joins subject and message with a full-width colon, e.g. "a.tavek：…"; other kinds
    // use a space.
    return subject + (kind == Kind::error ? QStringLiteral("：") : QStringLiteral(" ")) + message;
}

void Importer::Result::settle(Outcome done) {
    outcome = done;
    // Pending and failed keep the message already set, so a failure's own text stays on the line.
    if (done != Outcome::failed && done != Outcome::pending) message = outcomeText(done);
}

QString Importer::outcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::imported:
            return QStringLiteral("取り込みました");
        case Outcome::replaced:
            return QStringLiteral("修正版で置き換えました");
        case Outcome::declined:
            return QStringLiteral("修正版を取り込みませんでした");
        case Outcome::unchanged:
            return QStringLiteral("取り込み済みのため変更なし");
        case Outcome::pending:
        case Outcome::failed:
            break;
    }
    // Reached only for pending and failed, which have no fixed text.
    return QString();
}

QString Importer::message(Kind kind) {
    switch (kind) {
        case Kind::fresh:
            return QStringLiteral("取り込み可能");
        case Kind::duplicate:
            return QStringLiteral("この日報は取り込み済みです");
        case Kind::update:
            return QStringLiteral("新しい修正版です");
        case Kind::error:
            break;
    }
    // Kind::error falls through here to the damaged-file text.
    return QString::fromUtf8(kDamaged);
}

Importer::Package Importer::readPackage(const QString& path) {
    Package package;
    package.path = path;
    try {
        // The extension is compared without case, so ".TAVEK" passes.
        if (!path.endsWith(QStringLiteral(".tavek"), Qt::CaseInsensitive)) refuse("拡張子が .tavek ではありません");
        // Checked before reading so that an oversized file is never loaded; again after, as it may grow.
        if (fileio::fileSize(path) > kMaxFileBytes) refuse("ファイルが大きすぎます（上限 100MB）");
        std::string bytes = fileio::readFile(path);
        if (std::int64_t(bytes.size()) > kMaxFileBytes) refuse("ファイルが大きすぎます（上限 100MB）");
        package.document = decodeDocument(bytes);
        checkPackage(package.document);
        // An empty "reports" array leaves the hash empty, because there is nothing to compare
        // against stored reports.
        if (!package.document.at("reports").empty()) package.hash = sha256Hex(bytes);
    } catch (...) {
        package.failure = std::current_exception();
        package.document = Json();
        return package;
    }
    // Runs only after checkPackage passed, so "reports" exists and is an array.
    prepare(package);
    return package;
}

void Importer::prepare(Package& package) {
    const Json& reports = package.document.at("reports");
    package.prepared.resize(reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        Package::Prepared& prepared = package.prepared[i];
        // Only work done ahead: anything unusual is left to `parse`, which refuses it with its own message.
        try {
            const Json& report = reports[i];
            // A non-object leaves an empty Prepared; parse refuses the element itself.
            if (!report.is_object()) continue;
            prepared.original = OriginalJson::fromValue(report);
            const Json* records = member(report, "siteRecords");
            if (!records || !records->is_array()) continue;
            for (const Json& record : *records) {
                // A slot is added for every record, even one whose photos are skipped. This keeps
                // photos[r] aligned with record r, and the inner emplace_back does the same for
                // photo positions.
                auto& photos = prepared.photos.emplace_back();
                const Json* list = record.is_object() ? member(record, "photos") : nullptr;
                // Lists over the limit are left undecoded, since parse refuses them anyway.
                if (!list || !list->is_array() || list->size() > kMaxPhotosPerSite) continue;
                for (const Json& photo : *list) {
                    auto& bytes = photos.emplace_back();
                    const Json* text = photo.is_object() ? member(photo, "sharedJpegBase64") : nullptr;
                    if (!text || !text->is_string()) continue;
                    const std::string& base64 = text->get_ref<const std::string&>();
                    if (base64.size() > kMaxPhotoBase64Chars && utf16Length(base64) > kMaxPhotoBase64Chars) continue;
                    // A failed decode leaves the slot empty, so storePhoto decodes again and
                    // refuses the photo with its own message.
                    bytes = decodeBase64(base64);
                }
            }
        } catch (...) {
        }
    }
}

std::vector<Importer::Result> Importer::inspect(const QString& path) { return inspect(readPackage(path)); }

// The package is taken by value so that its prepared slots can be emptied as they are used.
std::vector<Importer::Result> Importer::inspect(Package package) {
    std::vector<Result> results;
    const QString& path = package.path;
    if (package.failure) {
        try {
            // Rethrowing lets error() make the same split between FormatError and other failures
            // as for a single report.
            std::rethrow_exception(package.failure);
        } catch (const std::exception& e) {
            results.push_back(error(path, e));
        } catch (...) {
            results.push_back(error(path, QString::fromUtf8(kDamaged)));
        }
        return results;
    }

    const Json& document = package.document;
    const QString& hash = package.hash;
    const Json& person = document.at("person");
    const Json& reports = document.at("reports");
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Json& element = reports[i];
        // A report without a Prepared slot is still parsed, just without the work done ahead.
        Package::Prepared* prepared = i < package.prepared.size() ? &package.prepared[i] : nullptr;
        try {
            // The person id is passed as text form, so an id that passed checkPackage as a
            // non-string is still carried.
            auto report = parse(element, textFormOf(person, "personId"), textMember(person, "name"), hash, prepared);
            // The kind starts as fresh only so that reclassify sets the real one against
            // store_.data.
            Result result{Kind::fresh, QString(), report, reportSubject(*report), nullptr};
            reclassify(store_.data, result);
            results.push_back(std::move(result));
        } catch (const std::exception& e) {
            results.push_back(error(path, e));
        } catch (...) {
            results.push_back(error(path, QString::fromUtf8(kDamaged)));
        }
        // The decoded photos are on disk now.
        if (prepared) *prepared = Package::Prepared();
        // Called after every element, including refused ones, so progress advances once per
        // report.
        if (step) step();
    }
    return results;
}

std::shared_ptr<Report> Importer::parse(const Json& object, const QString& personId, const QString& personName,
                                        const QString& hash) {
    return parse(object, personId, personName, hash, nullptr);
}

std::shared_ptr<Report> Importer::parse(const Json& object, const QString& personId, const QString& personName,
                                        const QString& hash, const Package::Prepared* prepared) {
    // A non-object element is refused under the key "reports".
    if (!object.is_object()) wrongType("reports");
    const Json* siteRecords = member(object, "siteRecords");
    const QString reportId = textFormOf(object, "id");
    // A report without site records would have no works, and a data file holding one is refused as
    // damaged at the next start: such a report is refused here instead.
    if (!valid(reportId) || !siteRecords || !siteRecords->is_array() || siteRecords->empty())
        refuse("Report IDまたは現場情報が不正です");
    const auto date = dateOf(object, "date");
    const auto updatedAt = dateOf(object, "updatedAt");
    // Both dates are required; a report missing either is refused before any photo is written.
    if (!date || !updatedAt) refuse("日付が不正です");

    auto report = std::make_shared<Report>();
    report->id = reportId;
    report->personId = personId;
    report->worker = personName;
    report->hash = hash;
    report->date = *date;
    report->updatedAt = *updatedAt;
    // receivedAt is the time of this parse, not a value from the package.
    report->receivedAt = clock::now();

    // Block and photo ids share one namespace within a report.
    QSet<QString> seen;
    std::size_t recordIndex = 0;
    for (const Json& record : *siteRecords) {
        // Looked up by position before any check of the record, matching the slots prepare added
        // for every record.
        const auto* decodedPhotos =
            prepared && recordIndex < prepared->photos.size() ? &prepared->photos[recordIndex] : nullptr;
        ++recordIndex;
        if (!record.is_object()) wrongType("siteRecords");
        Work w;
        w.id = textFormOf(record, "id");
        w.sourceSite = textMember(record, "siteName").trimmed();
        // The site name is trimmed first, so a name of only spaces is refused. A record id used
        // twice in the report is refused too.
        if (!valid(w.id) || seen.contains(w.id) || w.sourceSite.isEmpty()) refuse("現場の必須情報が不正です");
        seen.insert(w.id);

        const Json* photos = arrayMember(record, "photos");
        // More than kMaxPhotosPerSite photos, e.g. 7 against 6, refuses the whole report.
        if (photos && photos->size() > kMaxPhotosPerSite) refuse("写真枚数が上限を超えています");
        if (photos)
            for (std::size_t p = 0; p < photos->size(); ++p) {
                const Json& photo = (*photos)[p];
                if (!photo.is_object()) wrongType("photos");
                const QString photoId = textFormOf(photo, "id");
                if (!valid(photoId) || seen.contains(photoId)) refuse("写真IDが不正です");
                seen.insert(photoId);
                const auto* decoded = decodedPhotos && p < decodedPhotos->size() ? &(*decodedPhotos)[p] : nullptr;
                // Each photo file is written as its photo is parsed. A later refusal of the report
                // does not remove those files, and a later import finds them and accepts them when
                // their contents match.
                w.photos.push_back(storePhoto(photo, reportId, photoId, *date, decoded));
            }

        if (const Json* names = arrayMember(record, "companions"))
            for (const Json& name : *names) {
                // Each companion must be a string; a number here refuses the report.
                if (!name.is_string()) wrongType("companions");
                w.companions.push_back(qs(name.get_ref<const std::string&>()));
            }
        const Json* details = arrayMember(record, "companionDetails");
        // When companionDetails is missing or empty, one detail per companions name is made, with
        // its other fields left at their defaults.
        if (details && !details->empty()) {
            for (const Json& d : *details) {
                if (!d.is_object()) wrongType("companionDetails");
                CompanionDetail c;
                if (const Json* id = member(d, "companionId")) c.companionId = textForm(*id);
                c.name = textMember(d, "name");
                const Json* type = member(d, "type");
                // A missing or non-string type gives CompanionType::unknown.
                c.type = type && type->is_string() ? companionTypeFromName(qs(type->get_ref<const std::string&>()))
                                                   : CompanionType::unknown;
                c.affiliation = textMember(d, "affiliation");
                c.workMinutes = minutesMember(d, "workMinutes", 0);
                w.companionDetails.push_back(std::move(c));
            }
        } else {
            for (const QString& name : w.companions) {
                CompanionDetail c;
                c.name = name;
                w.companionDetails.push_back(std::move(c));
            }
        }

        w.address = textMember(record, "siteAddress");
        // Missing or null values take these defaults, and fractions are cut toward zero as in
        // minutesMember.
        w.start = minutesMember(record, "startMinutes", 480);
        w.end = minutesMember(record, "endMinutes", 1020);
        w.breakMinutes = minutesMember(record, "breakMinutes", 60);
        w.content = textMember(record, "workContent");
        w.photoMemo = textMember(record, "photoMemo");
        report->works.push_back(std::move(w));
    }

    // Links the sender, sites and companions that stored identities and site names already answer,
    // before the report is classified or stored.
    matchKnownLinks(store_.data, *report);
    // The original JSON computed ahead is reused; otherwise it is built from the element here.
    report->original = prepared && prepared->original ? *prepared->original : OriginalJson::fromValue(object);
    return report;
}

Photo Importer::storePhoto(const Json& photo, const QString& reportId, const QString& photoId,
                           const DateTime& reportDate, const std::optional<std::string>* decoded) {
    const Json* text = member(photo, "sharedJpegBase64");
    // A missing photo text and one that is too long share one message.
    if (!text || !text->is_string()) refuse("写真が欠損または大きすぎます");
    const std::string& base64 = text->get_ref<const std::string&>();
    // Bytes bound the characters from above; count exactly only when that bound is too high.
    if (base64.size() > kMaxPhotoBase64Chars && utf16Length(base64) > kMaxPhotoBase64Chars)
        refuse("写真が欠損または大きすぎます");
    // Decoded ahead of time when the package was read, or here.
    std::optional<std::string> decodedHere;
    // A prepared slot holding bytes is used as is; a slot without a value means decoding was not
    // done ahead or failed, so it is decoded here.
    const std::string* bytes = decoded && *decoded ? &**decoded : nullptr;
    if (!bytes) {
        decodedHere = decodeBase64(base64);
        if (!decodedHere) refuse("写真が破損しています");
        bytes = &*decodedHere;
    }

    // Both ids matched the id pattern, so the path cannot leave the report's photo folder.
    Photo p;
    p.id = photoId;
    // For example "photos/<report id>/<photo id>.jpg" under the store's managed path.
    p.path = QStringLiteral("photos/") + reportId + QLatin1Char('/') + photoId + QStringLiteral(".jpg");
    const QString file = store_.resolveManagedPath(p.path);
    const QString folder = QFileInfo(file).absolutePath();
    if (!fileio::isDir(folder)) fileio::makeDirs(folder);
    if (fileio::exists(file)) {
        // A size that differs already means other contents.
        if (fileio::fileSize(file) != std::int64_t(bytes->size()) ||
            sha256Raw(fileio::readFile(file)) != sha256Raw(*bytes))
            refuse("同じ写真IDの内容が一致しません");
    } else {
        // Never a photo cut short by a full disk or a crash: it would refuse every later import of the report.
        fileio::writeFileAtomically(file, *bytes);
    }
    // Called once per stored photo, between the steps of the report.
    if (step) step();

    if (const Json* takenAt = member(photo, "takenAt")) {
        if (takenAt->is_structured()) wrongType("takenAt");
        // A takenAt that does not parse falls back to the report date rather than refusing the
        // photo.
        p.takenAt = dateOf(photo, "takenAt").value_or(reportDate);
    } else {
        p.takenAt = reportDate;
    }
    p.description = textMember(photo, "description");
    return p;
}

Importer::Result Importer::error(const QString& path, const std::exception& failure) {
    // A FormatError's text becomes the result's message directly.
    if (auto* format = dynamic_cast<const FormatError*>(&failure)) return error(path, format->message());
    // Damaged content, unreadable files and failed photo writes look alike to the user; keep the detail.
    qWarning().noquote() << QFileInfo(path).fileName() << errorMessage(failure);
    return error(path, QString::fromUtf8(kDamaged));
}

Importer::Result Importer::error(const QString& path, const QString& message) {
    // The issue names the file only, not its folder; groupIssues shows that name as the title when
    // no report has this id.
    addIssue(QFileInfo(path).fileName(), message);
    return {Kind::error, message, nullptr, QFileInfo(path).fileName(), nullptr};
}

void Importer::addIssue(const QString& file, const QString& reason) {
    auto issue = std::make_shared<Issue>();
    issue->id = newUuid();
    issue->file = file;
    issue->reason = reason;
    issue->at = clock::now();
    // Only appended to store_.data: it is written with the next save the store makes.
    store_.data.issues.push_back(std::move(issue));
}

void Importer::commit(const std::shared_ptr<Report>& report, bool replace) {
    // A failed save keeps the report and its issues in memory: the next save writes them.
    store_.change(OnSaveFailure::keep, [&] {
        auto& reports = store_.data.reports;
        auto stored = std::find_if(reports.begin(), reports.end(), [&](const auto& r) { return r->id == report->id; });
        // replacing is true only when a stored report is actually swapped, which decides below
        // whether settled reminders are removed.
        const bool replacing = stored != reports.end() && replace;
        // An id not yet stored is appended whatever replace says.
        if (stored == reports.end()) {
            reports.push_back(report);
            store_.log(QStringLiteral("日報取り込み"), reportSubject(*report),
                       report->worker + QStringLiteral(" / ") + report->date.toIsoString());
        } else if (replace) {
            // Companion types the user set on the stored revision are carried into the new one
            // before it takes the stored slot.
            keepChosenTypes(store_.data, **stored, *report);
            *stored = report;
            store_.log(QStringLiteral("修正版置き換え"), reportSubject(*report),
                       report->worker + QStringLiteral(" / ") + report->updatedAt.toIsoString());
        }
        // Runs for all three cases, including a stored report kept when replace is false.
        // raiseLinkIssues skips reminders this report id already has open.
        raiseLinkIssues(store_.data, *report);
        // Reminders of the earlier revision that this one settles (a link it carries now) go.
        if (replacing) removeSettledIssues(store_.data, {report->id});
    });
}

}  // namespace kobarun
