/*
 * Turns the difference between a saved snapshot and the live data into a journal record, and
 * replays such a record onto data. collectChanges compares each record list through the snapshot's
 * advance and writes, for each list, either its new length with the changed positions or the whole
 * list, plus every setting that differs; it can fill the next snapshot in the same pass. A record
 * is one compact JSON line ended by a line feed, followed by the report contents it refers to by
 * index, whose lengths are listed in its "blobs" member. applyChangeRecord splits the payload at
 * the first line feed and checks format, version and blob lengths. It then reads every section
 * into updates and only after that assigns them, so a record that fails a check raises FormatError
 * before the data changes.
 */
#include "core/storage/change_record.h"

#include <QHash>
#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

#include "core/storage/data_snapshot.h"

namespace kobarun {

namespace {

// Written into every record and required by applyChangeRecord, so a payload of another kind or
// version is refused as damaged.
constexpr const char* kFormat = "kobarun-journal";
constexpr int kVersion = 1;

// Every check a payload fails while being read ends here, with this one FormatError message.
[[noreturn]] void damaged() { throw FormatError(QStringLiteral("変更記録の形式が不正です")); }

// A date is written as its ISO text or as null; dateFrom reads null back as none and treats
// anything else that is not a string DateTime::parse accepts as damaged.
Json date(const std::optional<DateTime>& d) { return d ? Json(u8(d->toIsoString())) : Json(nullptr); }

std::optional<DateTime> dateFrom(const Json& j) {
    if (j.is_null()) return std::nullopt;
    if (!j.is_string()) damaged();
    const auto d = DateTime::parse(std::string_view(j.get_ref<const std::string&>()));
    if (!d) damaged();
    return d;
}

// The positions of `now` whose record differs from the saved one (or is new). `next`, when given, becomes
// the snapshot of `now` in the same pass.
template <class T>
std::vector<std::size_t> differing(const DataSnapshot::List<T>& saved, const RecordList<T>& now,
                                   DataSnapshot::List<T>* next) {
    // Takes the snapshot that advance builds when the caller wants none, so advance always has a
    // target.
    DataSnapshot::List<T> unused;
    return saved.advance(now, next ? *next : unused);
}

// Gives none when no position differs and the length is unchanged, else {"all": [...]} or
// {"count": n, "set": [[i, record], ...]}. Example: with 10 records, 6 changed gives 12 > 10 and
// the whole list, while 5 changed gives 10 and only those five. With no changed position but
// another length, the section is just the new count and an empty set, which truncates on replay.
template <class T>
std::optional<Json> listChanges(const DataSnapshot::List<T>& saved, const RecordList<T>& now,
                                DataSnapshot::List<T>* next) {
    const std::vector<std::size_t> changed = differing(saved, now, next);
    if (changed.empty() && now.size() == saved.values.size()) return std::nullopt;
    Json section = Json::object();
    // A list that mostly changed (a removal near its start shifts the rest) is written whole.
    if (changed.size() * 2 > now.size()) {
        Json all = Json::array();
        for (const auto& r : now) all.push_back(r->toJson());
        section["all"] = std::move(all);
        return section;
    }
    section["count"] = now.size();
    Json set = Json::array();
    for (std::size_t i : changed) set.push_back(Json::array({i, now[i]->toJson()}));
    section["set"] = std::move(set);
    return section;
}

// Reports always use the count-and-set form, each entry a triple [position, report without its
// content, blob index or null]. Null tells the reader to keep the content of the report with that
// id already present. New contents are appended to `blobs`, which collectChanges shares with no
// other list.
std::optional<Json> reportChanges(const DataSnapshot::List<Report>& saved, const RecordList<Report>& now,
                                  std::vector<SharedBytes>& blobs, DataSnapshot::List<Report>* next) {
    const std::vector<std::size_t> changed = differing(saved, now, next);
    if (changed.empty() && now.size() == saved.values.size()) return std::nullopt;
    // A report keeps its package content when it moves (a removal before it shifts it): looked up by id,
    // once a changed report is not where it was.
    QHash<QString, const OriginalJson*> savedContent;
    // Looks at the same position first, and only on a miss builds the id map, at most once per
    // call.
    const auto savedOriginal = [&](std::size_t i, const QString& id) -> const OriginalJson* {
        if (i < saved.values.size() && saved.values[i]->id == id) return &saved.values[i]->original;
        if (savedContent.isEmpty())
            for (const auto& r : saved.values) savedContent.insert(r->id, &r->original);
        const auto was = savedContent.constFind(id);
        return was == savedContent.cend() ? nullptr : *was;
    };
    Json set = Json::array();
    for (std::size_t i : changed) {
        const Report& r = *now[i];
        Report plain = r;
        // The copy without its content keeps the JSON line small; the content goes to a blob
        // instead.
        plain.original = OriginalJson();
        // Only a report that is new or replaced brings its package content.
        const OriginalJson* was = savedOriginal(i, r.id);
        const bool kept = was && *was == r.original;
        Json blob = nullptr;
        if (!kept) {
            // Taken before the push, so the index is this blob's position in `blobs`, matching the
            // order of the "blobs" lengths written later.
            blob = blobs.size();
            blobs.push_back(r.original.text());
        }
        set.push_back(Json::array({i, plain.toJson(), std::move(blob)}));
    }
    Json section = Json::object();
    section["count"] = now.size();
    section["set"] = std::move(set);
    return section;
}

// A list section read and checked, ready to be put in place without failing.
template <class T>
struct ListUpdate {
    bool whole = false;
    std::size_t count = 0;
    std::vector<std::pair<std::size_t, std::shared_ptr<T>>> set;

    // With `whole`, the set holds every record in order. Otherwise resize truncates or extends the
    // list to `count`, with new slots starting empty, and the set fills the listed positions;
    // checkCovered has already proved that every new slot is among them.
    void apply(RecordList<T>& list) {
        if (whole) {
            list.clear();
            for (auto& [i, r] : set) list.push_back(std::move(r));
            return;
        }
        list.resize(count);
        for (auto& [i, r] : set) list[i] = std::move(r);
    }
};

// A position, count or blob index: only a non-negative JSON integer passes, so -1 or 2.5 is
// damaged.
std::size_t index(const Json& j) {
    if (!j.is_number_unsigned()) damaged();
    return j.get<std::size_t>();
}

// Checks that positions beyond the present length are all given (nothing may be left empty).
template <class T>
void checkCovered(const ListUpdate<T>& u, std::size_t present) {
    // Example: present 3 and count 5 give two slots, for positions 3 and 4. A set with positions
    // 1, 3 and 4 passes; one without 4 is damaged, and so is any position of 5 or more.
    std::vector<bool> given(u.count > present ? u.count - present : 0, false);
    for (const auto& [i, r] : u.set) {
        if (i >= u.count) damaged();
        if (i >= present) given[i - present] = true;
    }
    for (bool g : given)
        if (!g) damaged();
}

template <class T>
std::optional<ListUpdate<T>> readList(const Json& record, const char* key, std::size_t present) {
    const auto it = record.find(key);
    // No section means the list stays as it is.
    if (it == record.end()) return std::nullopt;
    const Json& section = *it;
    if (!section.is_object()) damaged();
    ListUpdate<T> u;
    // The "all" form replaces the list outright, numbering from 0, so it needs no coverage check.
    if (const auto all = section.find("all"); all != section.end()) {
        if (!all->is_array()) damaged();
        u.whole = true;
        std::size_t i = 0;
        for (const Json& j : *all) u.set.emplace_back(i++, std::make_shared<T>(T::fromJson(j)));
        return u;
    }
    const auto count = section.find("count");
    const auto set = section.find("set");
    if (count == section.end() || set == section.end() || !set->is_array()) damaged();
    u.count = index(*count);
    for (const Json& entry : *set) {
        if (!entry.is_array() || entry.size() != 2) damaged();
        u.set.emplace_back(index(entry[0]), std::make_shared<T>(T::fromJson(entry[1])));
    }
    checkCovered(u, present);
    return u;
}

// Unlike readList, this takes only the count-and-set form, with three-element entries. `present`
// is the data before this record, so a null content is taken from the report of that id as it
// stands now; with repeated ids, the later one wins, since QHash::insert replaces.
std::optional<ListUpdate<Report>> readReports(const Json& record, const RecordList<Report>& present,
                                              const std::vector<std::string_view>& blobs) {
    const auto it = record.find("reports");
    if (it == record.end()) return std::nullopt;
    const Json& section = *it;
    if (!section.is_object()) damaged();
    const auto count = section.find("count");
    const auto set = section.find("set");
    if (count == section.end() || set == section.end() || !set->is_array()) damaged();
    ListUpdate<Report> u;
    u.count = index(*count);
    QHash<QString, const OriginalJson*> presentContent;
    for (const auto& r : present) presentContent.insert(r->id, &r->original);
    for (const Json& entry : *set) {
        if (!entry.is_array() || entry.size() != 3) damaged();
        const std::size_t i = index(entry[0]);
        auto report = std::make_shared<Report>(Report::fromJson(entry[1]));
        if (entry[2].is_null()) {
            // The content it had: a report of that id must be there.
            const auto was = presentContent.constFind(report->id);
            if (was == presentContent.cend()) damaged();
            report->original = **was;
        } else {
            const std::size_t b = index(entry[2]);
            // A blob index must name one of the blocks cut from the payload after the JSON line.
            if (b >= blobs.size()) damaged();
            report->original = OriginalJson::fromDataFileText(std::string(blobs[b]));
        }
        u.set.emplace_back(i, std::move(report));
    }
    checkCovered(u, present.size());
    return u;
}

}  // namespace

// The head's length plus each blob's: the exact size that payload() builds.
std::uint64_t Changes::payloadBytes() const {
    std::uint64_t bytes = head.size();
    for (const SharedBytes& b : blobs) bytes += b.size;
    return bytes;
}

// Views into this object's head and into the blobs' buffers, valid only while it lives.
std::vector<std::string_view> Changes::pieces() const {
    std::vector<std::string_view> out{head};
    for (const SharedBytes& b : blobs) out.push_back(b.view());
    return out;
}

std::string Changes::payload() const {
    std::string out;
    out.reserve(std::size_t(payloadBytes()));
    for (std::string_view piece : pieces()) out.append(piece);
    return out;
}

std::optional<std::string> changeRecord(const DataSnapshot& saved, const Data& now, DataSnapshot* next) {
    const auto changes = collectChanges(saved, now, next);
    if (!changes) return std::nullopt;
    return changes->payload();
}

std::optional<Changes> collectChanges(const DataSnapshot& saved, const Data& now, DataSnapshot* next) {
    Json record = Json::object();
    std::vector<SharedBytes> blobs;
    // A section that came back as none is left out, so the record names only what changed.
    const auto add = [&record](const char* key, std::optional<Json> section) {
        if (section) record[key] = std::move(*section);
    };
    // Points to the matching member of `next`, or is null, so each list comparison also fills the
    // next snapshot when one is asked for.
    const auto into = [next](auto member) { return next ? &(next->*member) : nullptr; };
    add("employees", listChanges(saved.employees, now.employees, into(&DataSnapshot::employees)));
    add("externalSupports",
        listChanges(saved.externalSupports, now.externalSupports, into(&DataSnapshot::externalSupports)));
    add("externalSupportCompanies", listChanges(saved.externalSupportCompanies, now.externalSupportCompanies,
                                                into(&DataSnapshot::externalSupportCompanies)));
    add("sites", listChanges(saved.sites, now.sites, into(&DataSnapshot::sites)));
    add("reports", reportChanges(saved.reports, now.reports, blobs, into(&DataSnapshot::reports)));
    add("issues", listChanges(saved.issues, now.issues, into(&DataSnapshot::issues)));
    add("audit", listChanges(saved.audit, now.audit, into(&DataSnapshot::audit)));
    add("companyHolidays",
        listChanges(saved.companyHolidays, now.companyHolidays, into(&DataSnapshot::companyHolidays)));
    // The settings are copied whether or not they changed, so `next` matches `now` in full.
    if (next) {
        next->introducedAt = now.introducedAt;
        next->lastBackupAt = now.lastBackupAt;
        next->laborMinutesPerDay = now.laborMinutesPerDay;
        next->laborRounding = now.laborRounding;
    }
    if (saved.introducedAt != now.introducedAt) record["introducedAt"] = date(now.introducedAt);
    if (saved.lastBackupAt != now.lastBackupAt) record["lastBackupAt"] = date(now.lastBackupAt);
    if (saved.laborMinutesPerDay != now.laborMinutesPerDay) record["laborMinutesPerDay"] = now.laborMinutesPerDay;
    if (saved.laborRounding != now.laborRounding)
        record["laborRounding"] = now.laborRounding ? now.laborRounding->toJson() : Json(nullptr);
    // Checked before format, version and blobs are added, so a record with nothing changed is
    // never written.
    if (record.empty()) return std::nullopt;

    record["format"] = kFormat;
    record["version"] = kVersion;
    Json lengths = Json::array();
    for (const SharedBytes& b : blobs) lengths.push_back(b.size);
    record["blobs"] = std::move(lengths);
    Changes out;
    // dump() without indentation writes a single line and escapes line feeds inside strings. The
    // line feed added here is therefore the payload's first one, and marks where the blobs begin.
    out.head = record.dump();
    out.head.push_back('\n');
    out.blobs = std::move(blobs);
    return out;
}

void applyChangeRecord(Data& data, std::string_view payload) {
    const std::size_t newline = payload.find('\n');
    if (newline == std::string_view::npos) damaged();
    Json record;
    try {
        // Only the text before the first line feed is JSON; the blob bytes after it may hold line
        // feeds of their own.
        record = parseJsonText(payload.substr(0, newline));
    } catch (const FormatError&) {
        damaged();
    }
    if (!record.is_object() || record.value("format", std::string()) != kFormat ||
        record.value("version", 0) != kVersion)
        damaged();
    const auto lengths = record.find("blobs");
    if (lengths == record.end() || !lengths->is_array()) damaged();
    std::vector<std::string_view> blobs;
    std::size_t at = newline + 1;
    for (const Json& l : *lengths) {
        const std::size_t n = index(l);
        // Compared against the bytes left instead of adding to `at`, so a huge length cannot
        // overflow. Example: 100 bytes with the line feed at 39 start the blobs at 40. Lengths
        // [50, 10] take 40–89 and 90–99 and end at 100, while [50] alone leaves 10 bytes over,
        // which the check below treats as damaged.
        if (n > payload.size() - at) damaged();
        blobs.push_back(payload.substr(at, n));
        at += n;
    }
    if (at != payload.size()) damaged();

    // Everything is read and checked before anything changes: a record that does not fit leaves the data
    // as it was.
    auto employees = readList<Employee>(record, "employees", data.employees.size());
    auto supports = readList<ExternalSupport>(record, "externalSupports", data.externalSupports.size());
    auto companies =
        readList<ExternalSupportCompany>(record, "externalSupportCompanies", data.externalSupportCompanies.size());
    auto sites = readList<Site>(record, "sites", data.sites.size());
    // Reads against the reports as they are before any update is applied.
    auto reports = readReports(record, data.reports, blobs);
    auto issues = readList<Issue>(record, "issues", data.issues.size());
    auto audit = readList<AuditEntry>(record, "audit", data.audit.size());
    auto holidays = readList<CompanyHoliday>(record, "companyHolidays", data.companyHolidays.size());
    // The outer optional says whether the record names the date and the inner one holds the date,
    // so a record can set a date back to none.
    std::optional<std::optional<DateTime>> introducedAt, lastBackupAt;
    if (const auto it = record.find("introducedAt"); it != record.end()) introducedAt = dateFrom(*it);
    if (const auto it = record.find("lastBackupAt"); it != record.end()) lastBackupAt = dateFrom(*it);
    std::optional<std::int64_t> basis;
    if (const auto it = record.find("laborMinutesPerDay"); it != record.end()) {
        if (!it->is_number_integer()) damaged();
        basis = it->get<std::int64_t>();
    }
    std::optional<std::optional<LaborRounding>> rounding;
    if (const auto it = record.find("laborRounding"); it != record.end()) {
        rounding.emplace();  // null: back to the standard rule
        try {
            if (!it->is_null()) *rounding = LaborRounding::fromJson(*it);
        } catch (const Error&) {
            damaged();
        }
    }

    // Nothing is parsed from here on; each update only assigns what was read above.
    if (employees) employees->apply(data.employees);
    if (supports) supports->apply(data.externalSupports);
    if (companies) companies->apply(data.externalSupportCompanies);
    if (sites) sites->apply(data.sites);
    if (reports) reports->apply(data.reports);
    if (issues) issues->apply(data.issues);
    if (audit) audit->apply(data.audit);
    if (holidays) holidays->apply(data.companyHolidays);
    if (introducedAt) data.introducedAt = *introducedAt;
    if (lastBackupAt) data.lastBackupAt = *lastBackupAt;
    if (basis) data.laborMinutesPerDay = *basis;
    if (rounding) data.laborRounding = *rounding;
}

}  // namespace kobarun
