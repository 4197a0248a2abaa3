#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/date_time.h"
#include "core/model/errors.h"

namespace kobarun {

using Json = nlohmann::ordered_json;

// Records are held by shared pointer so that a dialog that waits for the user keeps a valid record
// even when another import appends to the list or a restore replaces the whole data.
template <class T>
using RecordList = std::vector<std::shared_ptr<T>>;

// ---- Enumerations -------------------------------------------------------------------------------

enum class SiteStatus { active, completed, archived };
enum class EmployeeStatus { active, paused, excluded };
enum class ExternalSupportStatus { active, inactive };
enum class ExternalSupportCompanyStatus { active, inactive };
enum class CompanionType { employee, externalSupport, other, unknown };
// How man-days are rounded to the firm's unit: half away from zero, up (away from zero) or down (toward it).
enum class LaborRoundingDirection { nearest, up, down };

QString name(SiteStatus v);
QString name(EmployeeStatus v);
QString name(ExternalSupportStatus v);
QString name(ExternalSupportCompanyStatus v);
QString name(CompanionType v);

QString label(SiteStatus v);                    // 進行中 完了 保管
QString label(EmployeeStatus v);                // 在籍 休止 対象外
QString label(ExternalSupportStatus v);         // 利用中 利用終了
QString label(ExternalSupportCompanyStatus v);  // 利用中 利用終了
QString label(CompanionType v);                 // 自社 応援 その他 区分：未設定

QString name(LaborRoundingDirection v);
QString label(LaborRoundingDirection v);  // 四捨五入 切り上げ 切り捨て

// Exact value names; an unknown name raises ArgumentError.
SiteStatus siteStatusFromName(const QString& n);
EmployeeStatus employeeStatusFromName(const QString& n);
ExternalSupportStatus externalSupportStatusFromName(const QString& n);
ExternalSupportCompanyStatus externalSupportCompanyStatusFromName(const QString& n);
// Any text that is not one of the four names reads as unknown.
CompanionType companionTypeFromName(const QString& n);
LaborRoundingDirection laborRoundingDirectionFromName(const QString& n);

// ---- The package content of a report ---------------------------------------------------------------

// Bytes that stay valid while held: a text of their own or part of a larger buffer (`base` keeps it alive).
struct SharedBytes {
    std::shared_ptr<const char> base;
    std::size_t size = 0;

    std::string_view view() const { return std::string_view(base.get(), size); }
    static SharedBytes of(const std::shared_ptr<const std::string>& text) {
        return {std::shared_ptr<const char>(text, text->data()), text->size()};
    }
};

class OriginalJson;
struct ContentSlot;  // where one content's text is; see OriginalJson

// A file the package contents are read from where they stand (the data file), opened once and read at any
// offset, from any thread. It knows which contents it holds, so that they can all be moved at once before the
// file is let go.
class ContentFile {
public:
    ContentFile() = default;
    virtual ~ContentFile();
    ContentFile(const ContentFile&) = delete;
    ContentFile& operator=(const ContentFile&) = delete;

    // `length` bytes at `offset` into `out`; raises FileError when they cannot be read. False, reading
    // nothing, once the file was let go (its contents had been moved elsewhere first).
    virtual bool read(std::uint64_t offset, std::size_t length, char* out) const = 0;
    // The contents read from this file now, each once.
    std::vector<OriginalJson> contents() const;

private:
    friend class OriginalJson;
    void enlist(const std::shared_ptr<ContentSlot>& slot) const;
    mutable std::mutex mutex_;
    mutable std::vector<std::weak_ptr<ContentSlot>> slots_;
};

// The report object exactly as it stood in the package. It never changes after import, so it is kept as
// its serialized text in the form the data file writes it (two-space indentation at the depth of a
// report's "original" member); saving copies the text instead of re-encoding megabytes of photo base64.
// The text is held in memory or read from where it stands in a file (nearly all of a year's data file is
// such content). Copies share one slot that says where the text is, so that pointing it elsewhere moves
// every copy at once (the live data, snapshots, copies on workers); that may happen on one thread while
// others read.
class OriginalJson {
public:
    OriginalJson();  // {}
    // Copies share the slot; a moved-from content stays valid (moving copies).
    OriginalJson(const OriginalJson&) = default;
    OriginalJson& operator=(const OriginalJson&) = default;
    // Raises TypeError when the value is not an object.
    static OriginalJson fromValue(const Json& value);
    // Text already in the data-file form (as produced by `text()`); not checked.
    static OriginalJson fromDataFileText(std::string text);
    // A part of a larger buffer in memory that is already in the data-file form; nothing is copied.
    static OriginalJson fromDataFileBytes(SharedBytes bytes);

    // Where a content read in place stands.
    struct Place {
        std::shared_ptr<const ContentFile> file;
        std::uint64_t offset = 0;
        std::size_t length = 0;
    };
    // A content standing at `place`, in the data-file form.
    static OriginalJson inFile(Place place);

    // The data-file form, read from its file when it is not in memory: raises FileError when it cannot be.
    SharedBytes text() const;
    Json value() const;  // parses the text; raises like text()
    std::size_t size() const;

    // The same text; copies of one content, and contents at the same place, compare without reading. A
    // content that cannot be read counts as different (a save then writes what it has, rather than failing).
    bool operator==(const OriginalJson& o) const;
    // Whether `o` is a copy of this content: no reading.
    bool sameContent(const OriginalJson& o) const { return slot_ == o.slot_; }

    // Where the text is: in memory (`bytes`) or at `place` in a file. Looking does not read.
    struct Location {
        SharedBytes bytes;
        Place place;
    };
    Location location() const;
    // Every copy of this content finds the same text at `location` from now on.
    void relocate(Location location) const;
    // Copies of one content share it.
    const void* identity() const { return slot_.get(); }

    // Indentation of the members of a report's "original" object in the data file.
    static constexpr int kDepth = 3;

private:
    friend class ContentFile;
    explicit OriginalJson(std::shared_ptr<ContentSlot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<ContentSlot> slot_;
};

// ---- Records ---------------------------------------------------------------------------------------

struct Photo {
    QString id;
    QString path;
    QString description;
    DateTime takenAt;

    bool operator==(const Photo&) const = default;

    Json toJson() const;
    static Photo fromJson(const Json& j);
};

struct CompanionDetail {
    std::optional<QString> companionId;
    std::optional<QString> employeeId;
    std::optional<QString> externalSupportId;
    QString name;
    QString affiliation;
    CompanionType type = CompanionType::unknown;
    std::int64_t workMinutes = 0;
    std::optional<std::int64_t> appliedRate;

    bool operator==(const CompanionDetail&) const = default;

    Json toJson() const;
    static CompanionDetail fromJson(const Json& j);
};

struct Work {
    QString id;
    QString sourceSite;
    QString address;
    QString content;
    QString photoMemo;
    std::optional<QString> siteId;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t breakMinutes = 0;
    QStringList companions;
    std::vector<CompanionDetail> companionDetails;
    std::vector<Photo> photos;

    // Worked minutes of the block, clamped to 0..1440.
    std::int64_t minutes() const;

    bool operator==(const Work&) const = default;

    Json toJson() const;
    static Work fromJson(const Json& j);
};

struct Report {
    QString id;
    QString personId;
    QString worker;
    QString hash;
    std::optional<QString> employeeId;
    DateTime date;
    DateTime updatedAt;
    DateTime receivedAt;
    OriginalJson original;
    std::vector<Work> works;
    std::optional<std::int64_t> appliedRate;

    // Sum of the blocks' minutes (each clamped, the sum not).
    std::int64_t minutes() const;

    bool operator==(const Report&) const = default;

    Json toJson() const;
    // toJson with an empty object standing in for "original" (the data file copies the cached text there).
    Json toJsonWithoutOriginal() const;
    static Report fromJson(const Json& j);
};

struct Site {
    QString id;
    QString name;
    QString address;
    SiteStatus status = SiteStatus::active;
    DateTime createdAt;
    QStringList aliases;

    Site() = default;
    Site(QString id, QString name, DateTime createdAt, QString address = {}, QStringList aliases = {},
         SiteStatus status = SiteStatus::active);

    bool operator==(const Site&) const = default;

    Json toJson() const;
    static Site fromJson(const Json& j);
};

struct Employee {
    QString id;
    QString name;
    std::optional<std::int64_t> rate;
    std::optional<QString> mergedIntoPersonId;
    EmployeeStatus status = EmployeeStatus::active;
    DateTime createdAt;
    QStringList identities;

    Employee() = default;
    Employee(QString id, QString name, DateTime createdAt);

    bool operator==(const Employee&) const = default;

    Json toJson() const;
    static Employee fromJson(const Json& j);
};

struct ExternalSupport {
    QString id;
    QString name;
    QString affiliation;
    std::optional<QString> companyId;
    std::optional<QString> mergedIntoPersonId;
    std::optional<std::int64_t> rate;
    ExternalSupportStatus status = ExternalSupportStatus::active;
    QStringList identities;
    DateTime createdAt;

    ExternalSupport() = default;
    ExternalSupport(QString id, QString name, QString affiliation, DateTime createdAt);

    bool operator==(const ExternalSupport&) const = default;

    Json toJson() const;
    static ExternalSupport fromJson(const Json& j);
};

struct ExternalSupportCompany {
    QString id;
    QString name;
    ExternalSupportCompanyStatus status = ExternalSupportCompanyStatus::active;
    DateTime createdAt;

    bool operator==(const ExternalSupportCompany&) const = default;

    Json toJson() const;
    static ExternalSupportCompany fromJson(const Json& j);
};

struct CompanyHoliday {
    DateTime date;
    QString name = QStringLiteral("会社休日");

    bool operator==(const CompanyHoliday&) const = default;

    Json toJson() const;
    static CompanyHoliday fromJson(const Json& j);
};

struct Issue {
    QString id;
    QString file;
    QString reason;
    DateTime at;

    bool operator==(const Issue&) const = default;

    Json toJson() const;
    static Issue fromJson(const Json& j);
};

struct AuditEntry {
    DateTime at;
    QString action;
    QString target;
    QString note;

    bool operator==(const AuditEntry&) const = default;

    Json toJson() const;
    static AuditEntry fromJson(const Json& j);
};

// The firm's choice to round each entry's man-days before its rate is applied. Absent in `Data`: man-days
// are minutes ÷ the basis, unrounded.
struct LaborRounding {
    // The unit in hundredths of a man-day: one of `units()` (0.01, 0.1, 0.25 and 0.5 man-days).
    int unit = 25;
    LaborRoundingDirection direction = LaborRoundingDirection::nearest;

    bool operator==(const LaborRounding&) const = default;

    static const std::vector<int>& units();
    // {"unit": 25, "direction": "nearest"}. Reading: TypeError for a wrong kind of value, ArgumentError for a
    // unit or direction outside its set.
    Json toJson() const;
    static LaborRounding fromJson(const Json& j);
};

// The root of everything kept. Not copyable by accident: use `clone()` for an independent deep copy.
struct Data {
    RecordList<Employee> employees;
    RecordList<ExternalSupport> externalSupports;
    RecordList<ExternalSupportCompany> externalSupportCompanies;
    RecordList<Site> sites;
    RecordList<Report> reports;
    RecordList<Issue> issues;
    RecordList<AuditEntry> audit;
    RecordList<CompanyHoliday> companyHolidays;
    std::optional<DateTime> introducedAt;
    std::optional<DateTime> lastBackupAt;
    std::int64_t laborMinutesPerDay = 480;
    std::optional<LaborRounding> laborRounding;  // absent: the standard rule

    Data() = default;
    Data(Data&&) = default;
    Data& operator=(Data&&) = default;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // Same result as a JSON round trip (including the support company rule), without re-encoding the
    // reports' package content.
    Data clone() const;
    // What an export worker reads, copied so that later changes of this data leave it alone: the masters
    // (people, companies, sites), `reports` (in that order, which need not be stored ones), the start of use
    // and the man-day rule. Issues, history, company holidays and the last backup time stay behind.
    Data exportCopy(const RecordList<Report>& reports) const;

    Json toJson() const;
    static Data fromJson(const Json& j);

    // A record on the heap, for readable call sites: `list.push_back(Data::make(Site{...}))`.
    template <class T>
    static std::shared_ptr<T> make(T value) {
        return std::make_shared<T>(std::move(value));
    }

    // Applied by fromJson: gives every worker with an affiliation a company (see models.cpp).
    void applySupportCompanyRule();
};

// The members of the data file's root object in the file's order, as `visit(key, &Data::member)`. Reading,
// writing and copying the data go through this one list.
template <class Visit>
void forEachDataMember(Visit&& visit) {
    visit("employees", &Data::employees);
    visit("externalSupports", &Data::externalSupports);
    visit("externalSupportCompanies", &Data::externalSupportCompanies);
    visit("sites", &Data::sites);
    visit("reports", &Data::reports);
    visit("issues", &Data::issues);
    visit("audit", &Data::audit);
    visit("companyHolidays", &Data::companyHolidays);
    visit("introducedAt", &Data::introducedAt);
    visit("lastBackupAt", &Data::lastBackupAt);
    visit("laborMinutesPerDay", &Data::laborMinutesPerDay);
    visit("laborRounding", &Data::laborRounding);
}

// Whether a member of the root is written: an optional setting only when it is set, so that a file that
// never set it stays byte for byte as it was.
template <class T>
bool dataMemberWritten(const T&) {
    return true;
}
inline bool dataMemberWritten(const std::optional<LaborRounding>& rounding) { return rounding.has_value(); }

// A date member as the data file holds it: its ISO text, or null.
Json dateJson(const std::optional<DateTime>& date);

// The site a block is shown under: the name of the first site with the block's siteId, else the block's
// own site text.
QString siteName(const Data& data, const Work& work);

// The support company named `name` (trimmed), created and appended when there is none; none for an empty
// name. Nothing is logged or saved here: the caller saves.
std::shared_ptr<ExternalSupportCompany> ensureSupportCompany(Data& data, const QString& name);

// True when the companion still needs the user: its type is unknown or other, or it is an employee or
// external support without a link.
bool companionNeedsAction(const CompanionDetail& detail);

// ---- Finding records again ---------------------------------------------------------------------------
// Whatever waits for the user remembers ids, not records: meanwhile an import may replace a report by its
// revision. These find the records as they are now; what they give is good until the next wait.

// The first record of `list` with this id, or none.
template <class T>
std::shared_ptr<T> findRecord(const RecordList<T>& list, const QString& id) {
    for (const auto& r : list)
        if (r->id == id) return r;
    return nullptr;
}

// The block of `report` with this id, or none.
Work* findWork(Report& report, const QString& workId);

// A companion of a block as a dialog remembers it: by its companionId when it has one (a revision may move
// it within the block), else by its place and its name.
struct CompanionKey {
    std::size_t position = 0;
    std::optional<QString> companionId;
    QString name;

    static CompanionKey of(const Work& work, std::size_t position);
};
CompanionDetail* findCompanion(Work& work, const CompanionKey& key);

// Id of a company made from an affiliation text: "legacy-" and the UTF-16 code units in hex.
QString legacyCompanyId(const QString& affiliation);

// Decodes a JSON text (UTF-8). Raises FormatError when it is not valid JSON or nests deeper than `maxDepth`:
// writing such a value back would recurse that deep, and outside files must not be able to exhaust the stack.
Json parseJsonText(std::string_view text, int maxDepth = 512);

// JSON text helpers at the UTF-8 boundary.
inline QString qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
inline std::string u8(const QString& text) { return text.toStdString(); }

// A new random UUID version 4, lower case, without braces.
QString newUuid();

}  // namespace kobarun
