/*
 * Converts the program's records to and from nlohmann JSON and keeps each report's original JSON
 * text, either in memory or at a place in a data file. Enumeration tables give each value the name
 * written to the file and a Japanese label, and the reading helpers throw TypeError, FormatError
 * or ArgumentError on bad input. A report's original lives in a shared ContentSlot guarded by its
 * own mutex. A ContentFile keeps weak references to the slots placed in it, relocate moves a slot
 * between memory and a file, and text() re-reads the location if the file closes mid-read. Data as
 * a whole is read, written and copied member by member through forEachDataMember with the
 * overloaded readMember, memberJson and copyMember. After reading or cloning,
 * applySupportCompanyRule links every external supporter that has an affiliation to a company
 * record. parseJsonText checks nesting depth before it parses.
 */
#include "core/model/models.h"

#include <QUuid>
#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "core/labour/labor.h"

namespace kobarun {

// A fresh random UUID as lowercase text without braces; ensureSupportCompany uses it as a new
// company's id.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

// ---- Enumerations -------------------------------------------------------------------------------

namespace {

// One row of an enumeration table: the value, the name written in the data file, and the Japanese
// label.
template <class E, std::size_t N>
struct EnumTable {
    E value;
    const char* name;
    const char* label;
};

constexpr EnumTable<SiteStatus, 3> kSite[] = {
    {SiteStatus::active, "active", "進行中"},
    {SiteStatus::completed, "completed", "完了"},
    {SiteStatus::archived, "archived", "保管"},
};
constexpr EnumTable<EmployeeStatus, 3> kEmployee[] = {
    {EmployeeStatus::active, "active", "在籍"},
    {EmployeeStatus::paused, "paused", "休止"},
    {EmployeeStatus::excluded, "excluded", "対象外"},
};
constexpr EnumTable<ExternalSupportStatus, 2> kSupport[] = {
    {ExternalSupportStatus::active, "active", "利用中"},
    {ExternalSupportStatus::inactive, "inactive", "利用終了"},
};
constexpr EnumTable<ExternalSupportCompanyStatus, 2> kCompany[] = {
    {ExternalSupportCompanyStatus::active, "active", "利用中"},
    {ExternalSupportCompanyStatus::inactive, "inactive", "利用終了"},
};
// unknown sits last; companionTypeFromName falls back to it instead of throwing.
constexpr EnumTable<CompanionType, 4> kCompanion[] = {
    {CompanionType::employee, "employee", "自社"},
    {CompanionType::externalSupport, "externalSupport", "応援"},
    {CompanionType::other, "other", "その他"},
    {CompanionType::unknown, "unknown", "区分：未設定"},
};

constexpr EnumTable<LaborRoundingDirection, 3> kRounding[] = {
    {LaborRoundingDirection::nearest, "nearest", "四捨五入"},
    {LaborRoundingDirection::up, "up", "切り上げ"},
    {LaborRoundingDirection::down, "down", "切り捨て"},
};

// Linear search. A value missing from the table gets the first row, so name and label of an
// out-of-range value read as that row's (e.g. "active").
template <class Table, class E>
const auto& entry(const Table& table, E v) {
    for (const auto& e : table)
        if (e.value == v) return e;
    return table[0];
}

// Exact, case-sensitive match on the written name, so "Active" or "active " fails. Unknown text
// throws ArgumentError naming `what` and the value.
template <class Table>
auto fromName(const Table& table, const QString& n, const char* what) {
    for (const auto& e : table)
        if (n == QLatin1String(e.name)) return e.value;
    throw ArgumentError(QStringLiteral("%1 に不明な値があります: %2").arg(QLatin1String(what), n));
}

}  // namespace

// name() gives the Latin-1 data-file name; label() decodes the UTF-8 label.
QString name(SiteStatus v) { return QLatin1String(entry(kSite, v).name); }
QString name(EmployeeStatus v) { return QLatin1String(entry(kEmployee, v).name); }
QString name(ExternalSupportStatus v) { return QLatin1String(entry(kSupport, v).name); }
QString name(ExternalSupportCompanyStatus v) { return QLatin1String(entry(kCompany, v).name); }
QString name(CompanionType v) { return QLatin1String(entry(kCompanion, v).name); }
QString label(SiteStatus v) { return QString::fromUtf8(entry(kSite, v).label); }
QString label(EmployeeStatus v) { return QString::fromUtf8(entry(kEmployee, v).label); }
QString label(ExternalSupportStatus v) { return QString::fromUtf8(entry(kSupport, v).label); }
QString label(ExternalSupportCompanyStatus v) { return QString::fromUtf8(entry(kCompany, v).label); }
QString label(CompanionType v) { return QString::fromUtf8(entry(kCompanion, v).label); }
QString name(LaborRoundingDirection v) { return QLatin1String(entry(kRounding, v).name); }
QString label(LaborRoundingDirection v) { return QString::fromUtf8(entry(kRounding, v).label); }

SiteStatus siteStatusFromName(const QString& n) { return fromName(kSite, n, "SiteStatus"); }
EmployeeStatus employeeStatusFromName(const QString& n) { return fromName(kEmployee, n, "EmployeeStatus"); }
ExternalSupportStatus externalSupportStatusFromName(const QString& n) {
    return fromName(kSupport, n, "ExternalSupportStatus");
}
ExternalSupportCompanyStatus externalSupportCompanyStatusFromName(const QString& n) {
    return fromName(kCompany, n, "ExternalSupportCompanyStatus");
}
// Unlike the other readers, unrecognised text does not throw. It becomes unknown, so the companion
// still loads and companionNeedsAction flags it.
CompanionType companionTypeFromName(const QString& n) {
    for (const auto& e : kCompanion)
        if (n == QLatin1String(e.name)) return e.value;
    return CompanionType::unknown;
}
LaborRoundingDirection laborRoundingDirectionFromName(const QString& n) {
    // The error names the setting's key path, so the message points at the rounding setting.
    return fromName(kRounding, n, "laborRounding.direction");
}

// ---- Reading helpers ------------------------------------------------------------------------------

namespace {

// A missing key and an explicit null count alike, so an optional written as null by jText or jInt
// reads back as absent.
bool absent(const Json& j, const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null();
}

[[noreturn]] void typeError(const char* key, const char* expected) {
    throw TypeError(
        QStringLiteral("「%1」は%2である必要があります").arg(QLatin1String(key), QString::fromUtf8(expected)));
}

// Missing or null both throw TypeError; the returned reference points into `j` and lives as long
// as it.
const Json& requireValue(const Json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null())
        throw TypeError(QStringLiteral("必須項目「%1」がありません").arg(QLatin1String(key)));
    return *it;
}

QString requireText(const Json& j, const char* key) {
    const Json& v = requireValue(j, key);
    if (!v.is_string()) typeError(key, "文字列");
    return qs(v.get_ref<const std::string&>());
}

// The fallback applies only when absent; a present value of the wrong type is still an error,
// never replaced by the fallback.
QString textOr(const Json& j, const char* key, const QString& fallback) {
    if (absent(j, key)) return fallback;
    const Json& v = j.at(key);
    if (!v.is_string()) typeError(key, "文字列");
    return qs(v.get_ref<const std::string&>());
}

std::optional<QString> optionalText(const Json& j, const char* key) {
    if (absent(j, key)) return std::nullopt;
    const Json& v = j.at(key);
    if (!v.is_string()) typeError(key, "文字列");
    return qs(v.get_ref<const std::string&>());
}

// Accepts only JSON integers. 3.0 parses as a float and is rejected as "整数". An unsigned value
// above the int64 maximum (2^63, say) is rejected rather than wrapped to a negative.
std::int64_t integerOf(const Json& v, const char* key) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            typeError(key, "64ビット整数");
        return v.get<std::int64_t>();
    }
    // typeError is [[noreturn]], so no return is needed after it.
    typeError(key, "整数");
}

std::int64_t requireInt(const Json& j, const char* key) { return integerOf(requireValue(j, key), key); }

std::optional<std::int64_t> optionalInt(const Json& j, const char* key) {
    if (absent(j, key)) return std::nullopt;
    return integerOf(j.at(key), key);
}

// A number whose fraction is cut toward zero.
std::int64_t truncatedNumber(const Json& v, const char* key) {
    if (v.is_number_integer()) return integerOf(v, key);
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isnan(d)) return 0;
        // 9.2e18 lies just under the int64 limit of about 9.22e18, so the cast below never gets an
        // out-of-range double; larger values saturate. Example: 90.9 gives 90, -1.5 gives -1.
        if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return std::int64_t(std::trunc(d));
    }
    typeError(key, "数値");
}

// The value must be a string that DateTime::parse accepts; otherwise FormatError quoting the text.
DateTime requireDate(const Json& j, const char* key) {
    const Json& v = requireValue(j, key);
    if (!v.is_string()) typeError(key, "日時の文字列");
    auto parsed = DateTime::parse(std::string_view(v.get_ref<const std::string&>()));
    if (!parsed) throw FormatError(QStringLiteral("日時の形式が不正です: %1").arg(qs(v.get<std::string>())));
    return *parsed;
}

// Lenient: the value's text form, anything that does not parse is absent.
std::optional<DateTime> lenientDate(const Json& j, const char* key) {
    if (absent(j, key)) return std::nullopt;
    const Json& v = j.at(key);
    if (v.is_string()) return DateTime::parse(std::string_view(v.get_ref<const std::string&>()));
    // Numbers and booleans are parsed from their JSON text, so 20250401 is tried as "20250401".
    // Objects and arrays read as absent.
    if (v.is_number() || v.is_boolean()) return DateTime::parse(std::string_view(v.dump()));
    return std::nullopt;
}

// Absent gives an empty list; a single non-string element fails the whole list.
QStringList textList(const Json& j, const char* key) {
    QStringList out;
    if (absent(j, key)) return out;
    const Json& v = j.at(key);
    if (!v.is_array()) typeError(key, "文字列の配列");
    out.reserve(qsizetype(v.size()));
    for (const Json& e : v) {
        if (!e.is_string()) typeError(key, "文字列の配列");
        out.push_back(qs(e.get_ref<const std::string&>()));
    }
    return out;
}

// With required set, a missing or null key throws through requireValue; otherwise it yields an
// empty vector. Every element must be an object and is read by T::fromJson.
template <class T>
std::vector<T> recordVector(const Json& j, const char* key, bool required = false) {
    std::vector<T> out;
    if (required) requireValue(j, key);
    if (absent(j, key)) return out;
    const Json& v = j.at(key);
    if (!v.is_array()) typeError(key, "配列");
    out.reserve(v.size());
    for (const Json& e : v) {
        if (!e.is_object()) typeError(key, "オブジェクトの配列");
        out.push_back(T::fromJson(e));
    }
    return out;
}

// Same as recordVector but with no required flag, and each record is held by its own shared_ptr.
template <class T>
RecordList<T> recordList(const Json& j, const char* key) {
    RecordList<T> out;
    if (absent(j, key)) return out;
    const Json& v = j.at(key);
    if (!v.is_array()) typeError(key, "配列");
    out.reserve(v.size());
    for (const Json& e : v) {
        if (!e.is_object()) typeError(key, "オブジェクトの配列");
        out.push_back(std::make_shared<T>(T::fromJson(e)));
    }
    return out;
}

template <class F>
auto statusOf(const Json& j, const char* key, F fromName) {
    // A missing status reads as "active", a name that exists in every status table passed here
    // (site, employee, support, company). Unknown text throws through the given reader.
    if (absent(j, key)) return fromName(QStringLiteral("active"));
    const Json& v = j.at(key);
    if (!v.is_string()) typeError(key, "文字列");
    return fromName(qs(v.get_ref<const std::string&>()));
}

void requireObject(const Json& j, const char* what) {
    if (!j.is_object())
        throw TypeError(QStringLiteral("%1はオブジェクトである必要があります").arg(QLatin1String(what)));
}

// ---- Writing helpers ------------------------------------------------------------------------------

Json jText(const QString& s) { return Json(u8(s)); }
// An empty optional is written as JSON null, which absent() reads back as missing.
Json jText(const std::optional<QString>& s) { return s ? Json(u8(*s)) : Json(nullptr); }
Json jInt(const std::optional<std::int64_t>& n) { return n ? Json(*n) : Json(nullptr); }
Json jDate(const DateTime& d) { return Json(u8(d.toIsoString())); }
Json jDate(const std::optional<DateTime>& d) { return d ? jDate(*d) : Json(nullptr); }
Json jTexts(const QStringList& list) {
    Json a = Json::array();
    for (const QString& s : list) a.push_back(u8(s));
    return a;
}
// Serves both RecordList (pointer-like elements, r->toJson()) and plain vectors of records
// (r.toJson()); the requires-expression picks the call at compile time.
template <class C>
Json records(const C& list) {
    Json a = Json::array();
    for (const auto& r : list) {
        if constexpr (requires { r->toJson(); })
            a.push_back(r->toJson());
        else
            a.push_back(r.toJson());
    }
    return a;
}

// The same written straight into `out`: no intermediate text, which for package contents is megabytes
// copied and re-indented.
void appendDumped(std::string& out, const Json& value, int depth) {
    // Uses nlohmann's serializer directly: pretty-printed, non-ASCII left as is, two-space steps,
    // starting at depth*2 spaces. Nested lines therefore line up as if the value sat `depth`
    // levels deep in the file; the first line itself gets no indent.
    nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ');
    serializer.dump(value, true, false, 2, unsigned(depth) * 2);
}

}  // namespace

// ---- OriginalJson ---------------------------------------------------------------------------------

// Where one content's text is: in memory (`bytes`) or in a file (`place`). Copies of the content share it.
struct ContentSlot {
    // Guards bytes and place together; mutable so whereOf can lock it through a const reference.
    mutable std::mutex mutex;
    // Emptied by relocate when the slot moves into a file, so the slot holds the text only one way
    // at a time.
    SharedBytes bytes;
    OriginalJson::Place place;
};

namespace {

// A slot whose text is in memory, with no file place.
std::shared_ptr<ContentSlot> slotHolding(SharedBytes bytes) {
    auto slot = std::make_shared<ContentSlot>();
    slot->bytes = std::move(bytes);
    return slot;
}

// The content of a default report ({}), shared by all of them; it is never moved to a file.
const std::shared_ptr<ContentSlot>& emptySlot() {
    // Built once on first use and shared. relocate refuses to move it, since moving it would move
    // every default report's content.
    static const auto empty = slotHolding(SharedBytes::of(std::make_shared<const std::string>("{}")));
    return empty;
}

using Where = OriginalJson::Location;

// Copies both fields under one lock, so a reader never sees bytes and place from two different
// relocations.
Where whereOf(const ContentSlot& slot) {
    const std::lock_guard<std::mutex> lock(slot.mutex);
    return {slot.bytes, slot.place};
}

// Files compare by pointer identity: the same offset and length in another ContentFile is a
// different place.
bool samePlace(const OriginalJson::Place& a, const OriginalJson::Place& b) {
    return a.file == b.file && a.offset == b.offset && a.length == b.length;
}

}  // namespace

ContentFile::~ContentFile() = default;

// Only appends, so a slot moved away and back is listed twice; contents() drops such duplicates
// and dead entries.
void ContentFile::enlist(const std::shared_ptr<ContentSlot>& slot) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    slots_.push_back(slot);
}

// Returns one OriginalJson per slot that is still alive and still placed in this file, and shrinks
// slots_ to just those. The lock order is this file's mutex, then a slot's mutex inside whereOf;
// relocate relies on that order.
std::vector<OriginalJson> ContentFile::contents() const {
    std::vector<OriginalJson> out;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::weak_ptr<ContentSlot>> still;
    std::unordered_set<const ContentSlot*> seen;  // a slot moved away and back is listed twice
    for (const auto& weak : slots_) {
        auto slot = weak.lock();
        // Skipped: slots no longer held by any content, slots since moved to memory or another
        // file, and repeats.
        if (!slot || whereOf(*slot).place.file.get() != this || !seen.insert(slot.get()).second) continue;
        still.push_back(weak);
        out.push_back(OriginalJson(std::move(slot)));
    }
    slots_ = std::move(still);
    return out;
}

// Every default-constructed original shares the empty slot, so any two compare equal at once by
// pointer.
OriginalJson::OriginalJson() : slot_(emptySlot()) {}

// An empty object reuses the shared empty slot instead of new text. Others are serialised with the
// indentation they would have at kDepth inside the data file.
OriginalJson OriginalJson::fromValue(const Json& value) {
    if (!value.is_object()) throw TypeError(QStringLiteral("「original」はオブジェクトである必要があります"));
    if (value.empty()) return OriginalJson();
    std::string out;
    appendDumped(out, value, kDepth);
    return fromDataFileText(std::move(out));
}

OriginalJson OriginalJson::fromDataFileText(std::string text) {
    return fromDataFileBytes(SharedBytes::of(std::make_shared<const std::string>(std::move(text))));
}

OriginalJson OriginalJson::fromDataFileBytes(SharedBytes bytes) { return OriginalJson(slotHolding(std::move(bytes))); }

// The text stays in the file until read. Enlisting lets the file list this content later through
// contents().
OriginalJson OriginalJson::inFile(Place place) {
    auto slot = std::make_shared<ContentSlot>();
    slot->place = place;
    if (place.file) place.file->enlist(slot);
    return OriginalJson(std::move(slot));
}

// Memory content returns its shared bytes. File content is read into a new buffer, and if the read
// fails the location is looked up again. Only when the content still sits at the same place in a
// file does it throw FileError; otherwise it loops with the new location.
SharedBytes OriginalJson::text() const {
    Where where = whereOf(*slot_);
    for (;;) {
        if (!where.place.file) return where.bytes;
        const std::size_t length = where.place.length;
        // At least one byte is allocated, so a zero-length place still gets a valid buffer.
        std::shared_ptr<char[]> buffer(new char[std::max<std::size_t>(length, 1)]);
        // Aliasing constructor: the returned pointer keeps the whole buffer alive while exposing
        // it as const char.
        if (where.place.file->read(where.place.offset, length, buffer.get()))
            return {std::shared_ptr<const char>(buffer, buffer.get()), length};
        // The file was let go after the place was looked up: the content stands elsewhere now.
        Where now = whereOf(*slot_);
        if (now.place.file && samePlace(now.place, where.place))
            throw FileError(QStringLiteral("データファイルを読めません（閉じられています）"));
        where = std::move(now);
    }
}

// Answers from the location alone; no file read happens.
std::size_t OriginalJson::size() const {
    const Where where = whereOf(*slot_);
    return where.place.file ? where.place.length : where.bytes.size;
}

// Parses the whole text on every call; malformed text raises nlohmann's parse exception, not
// FormatError.
Json OriginalJson::value() const {
    const SharedBytes t = text();
    const std::string_view v = t.view();
    return Json::parse(v.begin(), v.end());
}

// Cheap checks come first: same slot, same file place, then different lengths. Only then are the
// texts compared byte for byte, so equal JSON formatted differently is unequal. A FileError while
// reading counts as unequal.
bool OriginalJson::operator==(const OriginalJson& o) const {
    if (slot_ == o.slot_) return true;
    const Where a = whereOf(*slot_);
    const Where b = whereOf(*o.slot_);
    if (a.place.file && b.place.file && samePlace(a.place, b.place)) return true;
    if ((a.place.file ? a.place.length : a.bytes.size) != (b.place.file ? b.place.length : b.bytes.size)) return false;
    try {
        return text().view() == o.text().view();
    } catch (const FileError&) {
        return false;
    }
}

OriginalJson::Location OriginalJson::location() const { return whereOf(*slot_); }

// The method is const, but it changes the shared slot, so every copy of this content sees the
// move.
void OriginalJson::relocate(Location location) const {
    // The content of every default report is never moved.
    if (slot_ == emptySlot()) return;
    // The file is captured before location.place is moved into the slot below.
    const std::shared_ptr<const ContentFile> file = location.place.file;
    {
        const std::lock_guard<std::mutex> lock(slot_->mutex);
        // Going into a file drops the in-memory bytes; going into memory takes the given bytes.
        slot_->bytes = location.place.file ? SharedBytes{} : std::move(location.bytes);
        slot_->place = std::move(location.place);
    }
    // Enlisting happens after the slot's lock is released. contents() takes the file lock and then
    // a slot lock, so holding a slot lock here while taking the file lock would invert that order.
    if (file) file->enlist(slot_);
}

// ---- Records ----------------------------------------------------------------------------------------

Json Photo::toJson() const {
    Json j = Json::object();
    j["id"] = jText(id);
    j["path"] = jText(path);
    j["takenAt"] = jDate(takenAt);
    // An empty description is left out; fromJson reads it back as empty through textOr.
    if (!description.isEmpty()) j["description"] = jText(description);
    return j;
}

Photo Photo::fromJson(const Json& j) {
    requireObject(j, "Photo");
    Photo p;
    p.id = requireText(j, "id");
    p.path = requireText(j, "path");
    p.description = textOr(j, "description", {});
    p.takenAt = requireDate(j, "takenAt");
    return p;
}

Json CompanionDetail::toJson() const {
    Json j = Json::object();
    j["companionId"] = jText(companionId);
    j["name"] = jText(name);
    j["type"] = jText(kobarun::name(type));
    j["affiliation"] = jText(affiliation);
    j["workMinutes"] = workMinutes;
    j["employeeId"] = jText(employeeId);
    j["externalSupportId"] = jText(externalSupportId);
    j["appliedRate"] = jInt(appliedRate);
    return j;
}

// Reads leniently. A missing or non-string type keeps the member's default, and a missing
// workMinutes is 0. A fractional workMinutes is cut toward zero (90.7 gives 90), but any other
// non-number throws.
CompanionDetail CompanionDetail::fromJson(const Json& j) {
    requireObject(j, "CompanionDetail");
    CompanionDetail c;
    c.companionId = optionalText(j, "companionId");
    c.employeeId = optionalText(j, "employeeId");
    c.externalSupportId = optionalText(j, "externalSupportId");
    c.name = textOr(j, "name", {});
    c.affiliation = textOr(j, "affiliation", {});
    if (!absent(j, "type") && j.at("type").is_string())
        c.type = companionTypeFromName(qs(j.at("type").get_ref<const std::string&>()));
    c.workMinutes = absent(j, "workMinutes") ? 0 : truncatedNumber(j.at("workMinutes"), "workMinutes");
    c.appliedRate = optionalInt(j, "appliedRate");
    return c;
}

// Example: start 540, end 1080, break 60 gives an estimate of 480, which goes to clampedMinutes as
// 480. Ends near the int64 limits land in the early 0 or 1440 returns.
std::int64_t Work::minutes() const {
    // Any stored values, without signed overflow: a floating estimate settles results far outside the
    // clamp range, and near it the wrapping unsigned difference is the exact one.
    const double estimate = double(end) - double(start) - double(breakMinutes);
    if (estimate < -1e6) return 0;
    if (estimate > 1e6) return 1440;
    // Unsigned subtraction wraps modulo 2^64, and converting back gives the exact signed
    // difference because it lies within ±1e6 here.
    return clampedMinutes(std::int64_t(std::uint64_t(end) - std::uint64_t(start) - std::uint64_t(breakMinutes)));
}

Json Work::toJson() const {
    Json j = Json::object();
    j["id"] = jText(id);
    j["sourceSite"] = jText(sourceSite);
    j["siteId"] = jText(siteId);
    j["address"] = jText(address);
    j["start"] = start;
    j["end"] = end;
    j["breakMinutes"] = breakMinutes;
    j["content"] = jText(content);
    if (!photoMemo.isEmpty()) j["photoMemo"] = jText(photoMemo);
    j["companions"] = jTexts(companions);
    j["companionDetails"] = records(companionDetails);
    j["photos"] = records(photos);
    return j;
}

Work Work::fromJson(const Json& j) {
    requireObject(j, "Work");
    Work w;
    w.id = requireText(j, "id");
    w.sourceSite = requireText(j, "sourceSite");
    w.address = textOr(j, "address", {});
    w.content = textOr(j, "content", {});
    w.photoMemo = textOr(j, "photoMemo", {});
    w.siteId = optionalText(j, "siteId");
    // start, end and breakMinutes must be true integers, unlike a companion's workMinutes, which
    // may hold a fraction.
    w.start = requireInt(j, "start");
    w.end = requireInt(j, "end");
    w.breakMinutes = requireInt(j, "breakMinutes");
    w.companions = textList(j, "companions");
    w.companionDetails = recordVector<CompanionDetail>(j, "companionDetails");
    w.photos = recordVector<Photo>(j, "photos");
    return w;
}

// Adds each work's own minutes() result; an empty works list gives 0.
std::int64_t Report::minutes() const {
    std::int64_t total = 0;
    for (const Work& w : works) total += w.minutes();
    return total;
}

// original is written as an empty object placeholder, so a caller can put the stored text in its
// place without parsing it.
Json Report::toJsonWithoutOriginal() const {
    Json j = Json::object();
    j["id"] = jText(id);
    j["personId"] = jText(personId);
    j["employeeId"] = jText(employeeId);
    j["worker"] = jText(worker);
    j["date"] = jDate(date);
    j["updatedAt"] = jDate(updatedAt);
    j["receivedAt"] = jDate(receivedAt);
    j["hash"] = jText(hash);
    j["original"] = Json::object();
    j["works"] = records(works);
    j["appliedRate"] = jInt(appliedRate);
    return j;
}

Json Report::toJson() const {
    Json j = toJsonWithoutOriginal();
    // Parses the stored original text again on each call.
    j["original"] = original.value();
    return j;
}

Report Report::fromJson(const Json& j) {
    requireObject(j, "Report");
    Report r;
    r.id = requireText(j, "id");
    r.personId = requireText(j, "personId");
    r.worker = requireText(j, "worker");
    r.hash = requireText(j, "hash");
    r.employeeId = optionalText(j, "employeeId");
    r.date = requireDate(j, "date");
    r.updatedAt = requireDate(j, "updatedAt");
    r.receivedAt = requireDate(j, "receivedAt");
    // original is required and must be an object; an empty one shares the default slot.
    r.original = OriginalJson::fromValue(requireValue(j, "original"));
    // The works key must be present and not null, though an empty array is accepted.
    r.works = recordVector<Work>(j, "works", true);
    r.appliedRate = optionalInt(j, "appliedRate");
    return r;
}

Site::Site(QString id_, QString name_, DateTime createdAt_, QString address_, QStringList aliases_, SiteStatus status_)
    : id(std::move(id_)),
      name(std::move(name_)),
      address(std::move(address_)),
      status(status_),
      createdAt(createdAt_),
      aliases(std::move(aliases_)) {}

Json Site::toJson() const {
    Json j = Json::object();
    j["id"] = jText(id);
    j["name"] = jText(name);
    j["address"] = jText(address);
    j["status"] = jText(kobarun::name(status));
    j["createdAt"] = jDate(createdAt);
    j["aliases"] = jTexts(aliases);
    return j;
}

Site Site::fromJson(const Json& j) {
    requireObject(j, "Site");
    Site s;
    s.id = requireText(j, "id");
    s.name = requireText(j, "name");
    s.address = textOr(j, "address", {});
    // A missing status reads as active.
    s.status = statusOf(j, "status", siteStatusFromName);
    s.createdAt = requireDate(j, "createdAt");
    s.aliases = textList(j, "aliases");
    return s;
}

Employee::Employee(QString id_, QString name_, DateTime createdAt_)
    : id(std::move(id_)), name(std::move(name_)), createdAt(createdAt_) {}

Json Employee::toJson() const {
    Json j = Json::object();
    j["id"] = jText(id);
    j["name"] = jText(name);
    j["rate"] = jInt(rate);
    j["status"] = jText(kobarun::name(status));
    j["mergedIntoPersonId"] = jText(mergedIntoPersonId);
    j["createdAt"] = jDate(createdAt);
    j["identities"] = jTexts(identities);
    return j;
}

Employee Employee::fromJson(const Json& j) {
    requireObject(j, "Employee");
    Employee e;
    e.id = requireText(j, "id");
    e.name = requireText(j, "name");
    e.rate = optionalInt(j, "rate");
    e.mergedIntoPersonId = optionalText(j, "mergedIntoPersonId");
    e.status = statusOf(j, "status", employeeStatusFromName);
    e.createdAt = requireDate(j, "createdAt");
    e.identities = textList(j, "identities");
    return e;
}

ExternalSupport::ExternalSupport(QString id_, QString name_, QString affiliation_, DateTime createdAt_)
    : id(std::move(id_)), name(std::move(name_)), affiliation(std::move(affiliation_)), createdAt(createdAt_) {}

Json ExternalSupport::toJson() const {
    Json j = Json::object();
    j["id"] = jText(id);
    j["name"] = jText(name);
    j["affiliation"] = jText(affiliation);
    j["companyId"] = jText(companyId);
    j["rate"] = jInt(rate);
    j["status"] = jText(kobarun::name(status));
    j["mergedIntoPersonId"] = jText(mergedIntoPersonId);
    j["identities"] = jTexts(identities);
    j["createdAt"] = jDate(createdAt);
    return j;
}

ExternalSupport ExternalSupport::fromJson(const Json& j) {
    requireObject(j, "ExternalSupport");
    ExternalSupport s;
    s.id = requireText(j, "id");
    s.name = requireText(j, "name");
    s.affiliation = textOr(j, "affiliation", {});
    s.companyId = optionalText(j, "companyId");
    s.mergedIntoPersonId = optionalText(j, "mergedIntoPersonId");
    s.rate = optionalInt(j, "rate");
    s.status = statusOf(j, "status", externalSupportStatusFromName);
    s.identities = textList(j, "identities");
    s.createdAt = requireDate(j, "createdAt");
    return s;
}

Json ExternalSupportCompany::toJson() const {
    Json j = Json::object();
    j["id"] = jText(id);
    j["name"] = jText(name);
    j["status"] = jText(kobarun::name(status));
    j["createdAt"] = jDate(createdAt);
    return j;
}

ExternalSupportCompany ExternalSupportCompany::fromJson(const Json& j) {
    requireObject(j, "ExternalSupportCompany");
    ExternalSupportCompany c;
    c.id = requireText(j, "id");
    c.name = requireText(j, "name");
    c.status = statusOf(j, "status", externalSupportCompanyStatusFromName);
    c.createdAt = requireDate(j, "createdAt");
    return c;
}

Json CompanyHoliday::toJson() const {
    Json j = Json::object();
    // Written as the local calendar date only, so any time of day in `date` is dropped on output.
    j["date"] = jDate(DateTime::localDate(date.date()));
    j["name"] = jText(name);
    return j;
}

CompanyHoliday CompanyHoliday::fromJson(const Json& j) {
    requireObject(j, "CompanyHoliday");
    CompanyHoliday h;
    h.date = requireDate(j, "date");
    // A missing or null name becomes "会社休日".
    h.name = textOr(j, "name", QStringLiteral("会社休日"));
    return h;
}

Json Issue::toJson() const {
    Json j = Json::object();
    j["id"] = jText(id);
    j["file"] = jText(file);
    j["reason"] = jText(reason);
    j["at"] = jDate(at);
    return j;
}

Issue Issue::fromJson(const Json& j) {
    requireObject(j, "Issue");
    Issue i;
    i.id = requireText(j, "id");
    i.file = requireText(j, "file");
    i.reason = requireText(j, "reason");
    i.at = requireDate(j, "at");
    return i;
}

Json AuditEntry::toJson() const {
    Json j = Json::object();
    j["at"] = jDate(at);
    j["action"] = jText(action);
    j["target"] = jText(target);
    j["note"] = jText(note);
    return j;
}

AuditEntry AuditEntry::fromJson(const Json& j) {
    requireObject(j, "AuditEntry");
    AuditEntry a;
    a.at = requireDate(j, "at");
    a.action = requireText(j, "action");
    a.target = requireText(j, "target");
    a.note = textOr(j, "note", {});
    return a;
}

// ---- LaborRounding ---------------------------------------------------------------------------------

const std::vector<int>& LaborRounding::units() {
    // The only rounding units fromJson accepts.
    static const std::vector<int> all = {1, 10, 25, 50};
    return all;
}

Json LaborRounding::toJson() const {
    Json j = Json::object();
    j["unit"] = unit;
    j["direction"] = u8(name(direction));
    return j;
}

// unit must be an integer in units(), so 15 or 10.0 throws. direction is required and must be a
// known name.
LaborRounding LaborRounding::fromJson(const Json& j) {
    requireObject(j, "laborRounding");
    LaborRounding r;
    const std::int64_t unit = requireInt(j, "unit");
    const auto& allowed = units();
    if (std::find(allowed.begin(), allowed.end(), unit) == allowed.end())
        throw ArgumentError(
            QStringLiteral("人工の丸め単位（laborRounding.unit）が不正です: %1（1・10・25・50のいずれか）").arg(unit));
    r.unit = int(unit);
    r.direction = laborRoundingDirectionFromName(requireText(j, "direction"));
    return r;
}

// ---- Data ---------------------------------------------------------------------------------------------

QString siteName(const Data& data, const Work& work) {
    if (work.siteId)
        for (const auto& site : data.sites)
            if (site->id == *work.siteId) return site->name;
    return work.sourceSite;
}

// The name is trimmed first; blank input returns nullptr and adds nothing. An existing company
// whose name matches the trimmed text exactly is returned. Otherwise a new active company with a
// fresh id and the current time is appended to data and returned.
std::shared_ptr<ExternalSupportCompany> ensureSupportCompany(Data& data, const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return nullptr;
    for (const auto& c : data.externalSupportCompanies)
        if (c->name == trimmed) return c;
    auto company = std::make_shared<ExternalSupportCompany>();
    company->id = newUuid();
    company->name = trimmed;
    company->status = ExternalSupportCompanyStatus::active;
    company->createdAt = clock::now();
    data.externalSupportCompanies.push_back(company);
    return company;
}

// unknown and other always need a clerk's action; employee and external-support companions need it
// only while not linked by id.
bool companionNeedsAction(const CompanionDetail& detail) {
    switch (detail.type) {
        case CompanionType::unknown:
        case CompanionType::other:
            return true;
        case CompanionType::employee:
            return !detail.employeeId.has_value();
        case CompanionType::externalSupport:
            return !detail.externalSupportId.has_value();
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

// The pointer points into report.works and is invalidated if that vector reallocates.
Work* findWork(Report& report, const QString& workId) {
    for (Work& w : report.works)
        if (w.id == workId) return &w;
    return nullptr;
}

// at() throws std::out_of_range if position is past the companion list.
CompanionKey CompanionKey::of(const Work& work, std::size_t position) {
    const CompanionDetail& c = work.companionDetails.at(position);
    return CompanionKey{position, c.companionId, c.name};
}

// First tries the remembered position. With an id, it then searches the whole list by id. Without
// one, a match needs no id on the companion and the same name.
CompanionDetail* findCompanion(Work& work, const CompanionKey& key) {
    auto& details = work.companionDetails;
    const auto same = [&](const CompanionDetail& c) {
        return key.companionId ? c.companionId == key.companionId : !c.companionId && c.name == key.name;
    };
    if (key.position < details.size() && same(details[key.position])) return &details[key.position];
    // Without an id only the place tells two companions of the same name apart.
    if (!key.companionId) return nullptr;
    for (CompanionDetail& c : details)
        if (same(c)) return &c;
    return nullptr;
}

// Each UTF-16 code unit becomes lowercase hex joined by '-', so "AB" gives "legacy-41-42". The
// same affiliation always gives the same id, so repeated loads agree.
QString legacyCompanyId(const QString& affiliation) {
    QStringList parts;
    parts.reserve(affiliation.size());
    for (QChar c : affiliation) parts << QString::number(c.unicode(), 16);
    return QStringLiteral("legacy-") + parts.join(QLatin1Char('-'));
}

// For each supporter with a non-empty affiliation, the company is found by companyId, then by a
// name equal to the affiliation, and a legacy company is made only if both fail. The supporter's
// companyId is then set to it. Supporters with no affiliation are left untouched. A second run
// adds nothing, because every such supporter is now found by id.
void Data::applySupportCompanyRule() {
    for (const auto& worker : externalSupports) {
        if (worker->affiliation.isEmpty()) continue;
        std::shared_ptr<ExternalSupportCompany> chosen;
        if (worker->companyId) {
            for (const auto& c : externalSupportCompanies)
                if (c->id == *worker->companyId) {
                    chosen = c;
                    break;
                }
        }
        if (!chosen) {
            for (const auto& c : externalSupportCompanies)
                if (c->name == worker->affiliation) {
                    chosen = c;
                    break;
                }
        }
        // A companyId naming no company, with no name match either, is replaced by the legacy id.
        if (!chosen) {
            chosen = std::make_shared<ExternalSupportCompany>();
            chosen->id = legacyCompanyId(worker->affiliation);
            chosen->name = worker->affiliation;
            chosen->status = ExternalSupportCompanyStatus::active;
            chosen->createdAt = worker->createdAt;
        }
        bool listed = false;
        for (const auto& c : externalSupportCompanies)
            if (c->id == chosen->id) {
                listed = true;
                break;
            }
        // Only a newly made company is unlisted. It is appended before the next supporter is
        // handled, so a second supporter with the same affiliation finds it by name.
        if (!listed) externalSupportCompanies.push_back(chosen);
        worker->companyId = chosen->id;
    }
}

namespace {

// One overload per member type that forEachDataMember visits.
template <class T>
Json memberJson(const RecordList<T>& list) {
    return records(list);
}
Json memberJson(const std::optional<DateTime>& date) { return jDate(date); }
Json memberJson(std::int64_t number) { return Json(number); }
Json memberJson(const std::optional<LaborRounding>& rounding) { return rounding ? rounding->toJson() : Json(nullptr); }

template <class T>
void readMember(const Json& j, const char* key, RecordList<T>& list) {
    list = recordList<T>(j, key);
}
// Lenient: a date that does not read is absent.
void readMember(const Json& j, const char* key, std::optional<DateTime>& date) { date = lenientDate(j, key); }
// An absent number keeps its default.
void readMember(const Json& j, const char* key, std::int64_t& number) {
    if (absent(j, key)) return;
    const Json& v = j.at(key);
    // A fractional number is accepted and cut toward zero; a non-number throws.
    if (!v.is_number()) typeError(key, "数値");
    number = truncatedNumber(v, key);
}

// An optional setting: absent when missing or null.
void readMember(const Json& j, const char* key, std::optional<LaborRounding>& rounding) {
    rounding.reset();
    // A present but invalid setting throws rather than being dropped.
    if (!absent(j, key)) rounding = LaborRounding::fromJson(j.at(key));
}

// Each record gets a new shared_ptr, so changing the copy's records leaves this Data's records
// alone.
template <class T>
RecordList<T> copyMember(const RecordList<T>& list) {
    RecordList<T> out;
    out.reserve(list.size());
    // A list a caller gathered may hold empty places; they are passed over.
    for (const auto& r : list)
        if (r) out.push_back(std::make_shared<T>(*r));
    return out;
}
template <class T>
T copyMember(const T& value) {
    return value;
}

}  // namespace

Json dateJson(const std::optional<DateTime>& date) { return jDate(date); }

// dataMemberWritten decides which members appear; each is written by the memberJson overload for
// its type.
Json Data::toJson() const {
    Json j = Json::object();
    forEachDataMember([&](const char* key, auto member) {
        if (dataMemberWritten(this->*member)) j[key] = memberJson(this->*member);
    });
    return j;
}

Data Data::fromJson(const Json& j) {
    requireObject(j, "Data");
    Data d;
    forEachDataMember([&](const char* key, auto member) { readMember(j, key, d.*member); });
    // Run after reading, so every loaded supporter with an affiliation has a companyId that is in
    // the company list.
    d.applySupportCompanyRule();
    return d;
}

Data Data::clone() const {
    Data d;
    // Deep-copies each member, then applies the company rule so the clone keeps the same
    // invariant.
    forEachDataMember([&](const char*, auto member) { d.*member = copyMember(this->*member); });
    d.applySupportCompanyRule();
    return d;
}

// Copies only the members assigned here, with reports replaced by `chosen`; every other member
// keeps Data's default. Empty entries in `chosen` are skipped by copyMember.
Data Data::exportCopy(const RecordList<Report>& chosen) const {
    Data d;
    d.employees = copyMember(employees);
    d.externalSupports = copyMember(externalSupports);
    d.externalSupportCompanies = copyMember(externalSupportCompanies);
    d.sites = copyMember(sites);
    d.reports = copyMember(chosen);
    d.introducedAt = introducedAt;
    d.laborMinutesPerDay = laborMinutesPerDay;
    d.laborRounding = laborRounding;
    return d;
}

// ---- JSON text ----------------------------------------------------------------------------------------

namespace {

// Deepest nesting of arrays and objects, stopping early once it passes `limit`.
int nestingDepth(std::string_view text, int limit) {
    // Counts brackets outside strings without otherwise checking the JSON; a stray closer can
    // drive depth negative. Example: {"a":[1,{"b":"[["}]} gives 3, since the brackets inside the
    // string are ignored.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    // Returns as soon as the limit is passed, so very deep text is not scanned to
                    // its end.
                    if (deepest > limit) return deepest;
                }
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

}  // namespace

Json parseJsonText(std::string_view text, int maxDepth) {
    // Example: with maxDepth 2, "[[[1]]]" measures 3 and is rejected before any parsing.
    if (nestingDepth(text, maxDepth) > maxDepth)
        throw FormatError(QStringLiteral("JSONの入れ子が深すぎます（%1段まで）").arg(maxDepth));
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& e) {
        // The parser's byte position is reported as the approximate place of the damage.
        throw FormatError(QStringLiteral("JSONの形式が不正です（%1バイト目付近）").arg(qulonglong(e.byte)));
    } catch (const Json::out_of_range&) {
        // A number beyond a double (1e999, say) is damage like any other.
        throw FormatError(QStringLiteral("JSONの形式が不正です（数値が大きすぎます）"));
    }
}

}  // namespace kobarun
