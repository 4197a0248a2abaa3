/*
 * Builds a benchmark data root and checks an existing one against a preset. generate writes an
 * empty data file and loads it into a Store. It adds employee, support-company and site masters
 * plus holidays to the store's data, then synthesises each reporter's daily phone report as JSON.
 * Each report goes through Importer::parse under a faked clock, is appended and logged, and raises
 * issues for unmatched support workers; one save and compact follow. Report choices come from
 * Random streams derived from the preset seed per day and person. mismatch compares a root's data
 * file size, and optionally its loaded report count, with the preset's ranges.
 */
#include "reference_data.h"

#include <QDir>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "core/import/importer.h"
#include "core/model/models.h"
#include "core/storage/data_file.h"
#include "core/storage/digest.h"
#include "core/storage/file_io.h"
#include "core/storage/journal.h"
#include "core/storage/store.h"
#include "support/sample_package.h"

namespace kobarun::bench {

namespace {

using sample::Random;

// Wraps the UTF-8 form of a QString as a JSON string value.
Json text(const QString& s) { return Json(u8(s)); }

// Formats a local timestamp at a fixed +09:00 offset from minutes after midnight, e.g. 1050 gives
// "T17:30:00.000+09:00"; callers keep minutes below 1440 so the hour stays within the day.
QString isoLocal(const QDate& day, int minutes) {
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T%1:%2:00.000+09:00")
                                                            .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                                            .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Name and text pools are always indexed modulo their size, so any number of people, sites or
// photos cycles through them.
const QStringList kFamilies = {
    QStringLiteral("佐藤"),   QStringLiteral("鈴木"), QStringLiteral("高橋"), QStringLiteral("田中"),
    QStringLiteral("伊藤"),   QStringLiteral("渡辺"), QStringLiteral("山本"), QStringLiteral("中村"),
    QStringLiteral("小林"),   QStringLiteral("加藤"), QStringLiteral("吉田"), QStringLiteral("山田"),
    QStringLiteral("佐々木"), QStringLiteral("山口"), QStringLiteral("松本"), QStringLiteral("井上"),
    QStringLiteral("木村"),   QStringLiteral("林"),   QStringLiteral("斎藤"), QStringLiteral("清水"),
};
const QStringList kGiven = {
    QStringLiteral("太郎"), QStringLiteral("次郎"), QStringLiteral("健一"), QStringLiteral("誠"),
    QStringLiteral("大輔"), QStringLiteral("翔太"), QStringLiteral("拓也"), QStringLiteral("直樹"),
    QStringLiteral("浩二"), QStringLiteral("和也"), QStringLiteral("勇気"), QStringLiteral("蓮"),
    QStringLiteral("悠斗"), QStringLiteral("修"),   QStringLiteral("隆"),
};
const QStringList kWards = {
    QStringLiteral("港南区"), QStringLiteral("戸塚区"), QStringLiteral("青葉区"),   QStringLiteral("都筑区"),
    QStringLiteral("港北区"), QStringLiteral("緑区"),   QStringLiteral("旭区"),     QStringLiteral("泉区"),
    QStringLiteral("栄区"),   QStringLiteral("金沢区"), QStringLiteral("磯子区"),   QStringLiteral("南区"),
    QStringLiteral("中区"),   QStringLiteral("西区"),   QStringLiteral("神奈川区"),
};
const QStringList kKinds = {QStringLiteral("マンション新築工事"), QStringLiteral("戸建て改修工事"),
                            QStringLiteral("店舗内装工事"), QStringLiteral("事務所改装工事")};
const QStringList kCompanies = {QStringLiteral("鈴木工業"),   QStringLiteral("丸山建設"), QStringLiteral("東和設備"),
                                QStringLiteral("大和テック"), QStringLiteral("湘南内装"), QStringLiteral("横浜鉄筋")};
const QStringList kContents = {
    QStringLiteral("型枠組立"),         QStringLiteral("鉄筋配筋"),
    QStringLiteral("コンクリート打設"), QStringLiteral("内装下地（軽量鉄骨）"),
    QStringLiteral("足場点検・清掃"),   QStringLiteral("外壁補修"),
    QStringLiteral("設備配管"),         QStringLiteral("ボード張り"),
    QStringLiteral("資材搬入・片付け"),
};
const QStringList kCaptions = {QStringLiteral("作業前"),   QStringLiteral("作業中"),   QStringLiteral("作業後"),
                               QStringLiteral("搬入資材"), QStringLiteral("安全確認"), QStringLiteral("完了状況")};

// A generated employee together with the identity its reports carry; the same id is the employee's
// only identity, so the importer can match reports to the master.
struct Person {
    QString name;
    QString phoneId;  // the id the phone app sends
    std::shared_ptr<Employee> employee;
};

// A support worker as the reports name it; phoneId is also the identity of the matching
// ExternalSupport master.
struct Support {
    QString name;
    QString phoneId;
    QString company;
};

// A generated site, the name reports use for it, and the span of working-day indices during which
// reports may name it.
struct SiteInfo {
    std::shared_ptr<Site> site;
    QString packageName;  // the name the phones use (sometimes an alias)
    // May be negative or beyond the last index; it is only compared as an inclusive range against
    // day indices.
    int firstDay = 0;     // index into the working days
    int lastDay = 0;
};

// Sizes skewed towards the small end (as phone photos of a working day are), mean about a third of the range.
std::size_t photoSize(const Preset& p, int index, int count) {
    // The midpoint of the index-th of count equal slices of (0, 1), so sizes are spread evenly
    // before skewing.
    const double u = (double(index) + 0.5) / double(count);
    // Cubing pushes most sizes towards the minimum: for small (50–150 KB, 40 bases) index 0 gives
    // about 50 KB and index 39 about 146 KB, times 1024 bytes.
    return std::size_t((p.minPhotoKB + (p.maxPhotoKB - p.minPhotoKB) * std::pow(u, 3.0)) * 1024.0);
}

}  // namespace

// The Preset defaults are the "year" values; "small" overrides them all but the seed. Names must
// match exactly; anything else yields no preset.
std::optional<Preset> preset(const QString& name) {
    Preset p;
    p.name = name;
    if (name == QLatin1String("year")) return p;
    if (name == QLatin1String("small")) {
        p.people = 5;
        p.workingDays = 100;
        p.reportChance = 1.0;
        p.sites = 12;
        p.photoBases = 40;
        p.minPhotoKB = 50;
        p.maxPhotoKB = 150;
        p.minReports = 450;
        p.maxReports = 550;
        p.minDataFileBytes = std::int64_t(80) * 1000 * 1000;
        p.maxDataFileBytes = std::int64_t(130) * 1000 * 1000;
        return p;
    }
    return std::nullopt;
}

// Returns the first reason the root differs from what the preset makes, or nullopt when it fits.
std::optional<QString> mismatch(const Preset& preset, const QString& root, std::optional<std::size_t> loadedReports) {
    const auto refused = [&](const QString& what) {
        return QStringLiteral("%1 does not hold the \"%2\" reference data: %3").arg(root, preset.name, what);
    };
    const auto mb = [](std::int64_t bytes) { return QString::number(double(bytes) / 1e6, 'f', 0); };
    // A negative size is taken to mean the data file is absent.
    const std::int64_t size = fileio::fileSize(root + QStringLiteral("/data.json"));
    if (size < 0) return refused(QStringLiteral("it has no data.json"));
    // Both bounds are inclusive; the message rounds sizes to whole decimal megabytes.
    if (size < preset.minDataFileBytes || size > preset.maxDataFileBytes)
        return refused(QStringLiteral("its data.json is %1 MB, the preset makes %2 to %3 MB")
                           .arg(mb(size), mb(preset.minDataFileBytes), mb(preset.maxDataFileBytes)));
    // The report count is checked only when supplied, so a root can be screened from its file size
    // before loading.
    if (loadedReports &&
        (*loadedReports < std::size_t(preset.minReports) || *loadedReports > std::size_t(preset.maxReports)))
        return refused(QStringLiteral("it loads with %1 reports, the preset makes %2 to %3")
                           .arg(*loadedReports)
                           .arg(preset.minReports)
                           .arg(preset.maxReports));
    return std::nullopt;
}

QDate lastDay() { return QDate(2025, 12, 27); }

// Also set as data.lastBackupAt and as the clock during saving, so a generated root's last backup
// equals this instant.
DateTime benchNow() { return DateTime::local(2025, 12, 27, 20, 0); }

std::string withComment(const std::string& jpeg, const std::string& tag) {
    // Needs at least four bytes starting with the start-of-image marker FF D8; otherwise throws
    // invalid_argument.
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        throw std::invalid_argument("not a JPEG");
    // The segment's 16-bit length field counts its own two bytes plus the payload; the tag is cut
    // at 60000 bytes to fit, e.g. a 40-byte tag gives length 42, written as 0x00 0x2A.
    const std::size_t length = std::min<std::size_t>(tag.size(), 60000) + 2;
    std::string out;
    // length + 2 is the payload plus the four marker and length bytes.
    out.reserve(jpeg.size() + length + 2);
    out.append(jpeg, 0, 2);
    out.push_back(char(0xFF));
    out.push_back(char(0xFE));  // COM
    out.push_back(char(length >> 8));
    out.push_back(char(length & 0xFF));
    out.append(tag, 0, length - 2);
    // Everything after the original start-of-image marker follows unchanged.
    out.append(jpeg, 2, std::string::npos);
    return out;
}

Summary generate(const Preset& preset, const QString& root, const std::function<void(int, int)>& progress) {
    // Refuses a root that already holds a data file, so existing data is never overwritten.
    if (fileio::exists(root + QStringLiteral("/data.json")))
        throw std::runtime_error("the data root already holds data");
    const DateTime now = benchNow();
    DateTime clockNow = now;
    // Every clock::now call now returns clockNow; capturing it by reference lets the loop below
    // move time per report. ClockReset restores the real clock on any exit, exceptions included.
    clock::setNowForTesting([&clockNow] { return clockNow; });
    struct ClockReset {
        ~ClockReset() { clock::setNowForTesting({}); }
    } reset;

    // Working days: Monday to Saturday, the last one being lastDay().
    std::vector<QDate> days;
    // Walks back from lastDay skipping Sundays until workingDays days are collected; reversing
    // puts them in date order, so index 0 is the earliest day.
    for (QDate d = lastDay(); int(days.size()) < preset.workingDays; d = d.addDays(-1))
        if (d.dayOfWeek() != Qt::Sunday) days.push_back(d);
    std::reverse(days.begin(), days.end());

    // An empty root whose last backup is "now", so loading it makes no archive.
    {
        QDir().mkpath(root);
        Data empty;
        // The firm's introduction is the first working day; lastBackupAt is set to now as the
        // comment above explains.
        empty.introducedAt = DateTime::localDate(days.front());
        empty.lastBackupAt = now;
        fileio::writeFile(root + QStringLiteral("/data.json"), encodeDataFile(empty), false);
    }
    Store store;
    // data refers into the store, so the masters and reports added below are exactly what save and
    // compact write.
    store.load(root);
    Data& data = store.data;

    // This sequential stream is used for master fields only; report-level choices use streams
    // derived from the seed and their day and person, so they do not depend on how many draws the
    // master loops made.
    Random random(preset.seed);
    // Masters are created thirty days before the first working day.
    const DateTime created = DateTime::localDate(days.front()).addDays(-30);

    // Masters: employees, support companies and their workers, sites.
    std::vector<Person> people;
    for (int i = 0; i < preset.people; ++i) {
        Person p;
        // The family name cycles with i; the given name index is (7i + i/20) mod 15, e.g. i = 21
        // uses family 1 and given (147 + 1) mod 15 = 13.
        p.name = kFamilies[i % kFamilies.size()] + kGiven[(i * 7 + i / kFamilies.size()) % kGiven.size()];
        p.phoneId = random.uuid();
        p.employee = Data::make(Employee(newUuid(), p.name, created));
        p.employee->identities = {p.phoneId};
        // Rates run from 18000 to 25000 in steps of 500; every person with i % 15 == 14 gets none.
        if (i % 15 != 14) p.employee->rate = 18000 + 500 * random.range(0, 14);  // a few without a rate
        data.employees.push_back(p.employee);
        people.push_back(std::move(p));
    }
    std::vector<Support> supports;
    // Creates people/5 companies, at least 2 and at most the 6 names, each with four workers:
    // small gets 2 companies, year 6.
    for (int c = 0; c < std::min<int>(kCompanies.size(), std::max(2, preset.people / 5)); ++c) {
        auto company = ensureSupportCompany(data, kCompanies[c]);
        company->createdAt = created;
        for (int w = 0; w < 4; ++w) {
            Support s;
            s.name = kFamilies[(c * 4 + w + 3) % kFamilies.size()] + kGiven[(c + w * 3) % kGiven.size()];
            s.phoneId = random.uuid();
            s.company = kCompanies[c];
            auto support = Data::make(ExternalSupport(newUuid(), s.name, s.company, created));
            support->companyId = company->id;
            support->identities = {s.phoneId};
            // The fourth worker of each company has no rate.
            if (w != 3) support->rate = 17000 + 1000 * random.range(0, 5);
            data.externalSupports.push_back(support);
            supports.push_back(std::move(s));
        }
    }
    std::vector<SiteInfo> sites;
    // Working days per site, at least 1: 8 for small (100/12), 5 for year (306/60).
    const int spacing = std::max(1, int(days.size()) / std::max(1, preset.sites));
    for (int i = 0; i < preset.sites; ++i) {
        const QString ward = kWards[i % kWards.size()];
        const QString kind = kKinds[(i / kWards.size()) % kKinds.size()];
        SiteInfo info;
        info.site = Data::make(
            Site(newUuid(), ward + kind, created,
                 QStringLiteral("神奈川県横浜市%1%2-%3-%4").arg(ward).arg(1 + i % 5).arg(1 + i % 9).arg(10 + i)));
        // Sites overlap: each runs about fifteen spacings, the first ones started before the data begins.
        info.firstDay = i * spacing - 7 * spacing;
        info.lastDay = info.firstDay + 15 * spacing;
        // Sites 1, 5, 9 and so on get an alias of ward plus the kind's first two characters, and
        // their reports use the alias, so import must resolve sites by alias.
        if (i % 4 == 1) {
            info.site->aliases = {ward + kind.left(2)};
            info.packageName = info.site->aliases.front();
        } else {
            info.packageName = info.site->name;
        }
        // Sites ending more than 20 working days before the data's end are closed: archived when i
        // is a multiple of 3, completed otherwise; for small that is site 0 archived and site 1
        // completed.
        if (info.lastDay < int(days.size()) - 20)
            info.site->status = i % 3 == 0 ? SiteStatus::archived : SiteStatus::completed;
        data.sites.push_back(info.site);
        sites.push_back(std::move(info));
    }
    // These become holiday masters only; the working-day list above does not skip them.
    for (const QDate& d :
         {QDate(2025, 8, 13), QDate(2025, 8, 14), QDate(2025, 8, 15), QDate(2025, 12, 29), QDate(2025, 12, 30)}) {
        auto h = std::make_shared<CompanyHoliday>();
        h->date = DateTime::localDate(d);
        data.companyHolidays.push_back(h);
    }

    // The pictures: a pool of real JPEGs of the preset's sizes.
    std::vector<std::string> bases;
    // Each base picture gets its size from photoSize and its content from a stream derived from
    // the seed, tag 7 and its index.
    for (int i = 0; i < preset.photoBases; ++i)
        bases.push_back(sample::makeJpegOfSize(photoSize(preset, i, preset.photoBases), i + 1,
                                               Random::derive(preset.seed, {7, std::uint64_t(i)})));

    // Who reports on which day, decided up front so the total is known for progress.
    std::vector<std::vector<int>> reporters(days.size());
    int total = 0;
    for (std::size_t d = 0; d < days.size(); ++d)
        for (int p = 0; p < preset.people; ++p) {
            Random pick(Random::derive(preset.seed, {8, d, std::uint64_t(p)}));
            if (std::uniform_real_distribution<double>(0, 1)(pick.engine()) < preset.reportChance) {
                reporters[d].push_back(p);
                ++total;
            }
        }

    // Indices of sites whose span covers the day; when none does, the site at day modulo site
    // count is used so every record has a site.
    const auto activeSites = [&](int day) {
        std::vector<int> out;
        for (int i = 0; i < int(sites.size()); ++i)
            if (sites[i].firstDay <= day && day <= sites[i].lastDay) out.push_back(i);
        if (out.empty()) out.push_back(day % int(sites.size()));
        return out;
    };

    Summary summary;
    Importer importer(store);
    int done = 0;
    // Teams of about three: 10 for year, 1 for small.
    const int teams = std::max(1, preset.people / 3);
    for (std::size_t d = 0; d < days.size(); ++d) {
        const QDate day = days[d];
        const std::vector<int> active = activeSites(int(d));
        // One package per person and week, as the phones send them.
        const int week = int(d) / 6;
        for (int p : reporters[d]) {
            const Person& person = people[std::size_t(p)];
            Random r(Random::derive(preset.seed, {9, d, std::uint64_t(p)}));
            const int team = p % teams;
            // Draws 0–6 of 0–9 give one block (70 %), the rest two.
            const int blocks = r.range(0, 9) < 7 ? 1 : 2;

            Json report = Json::object();
            report["id"] = text(r.uuid());
            report["date"] = text(day.toString(QStringLiteral("yyyy-MM-dd")));
            report["updatedAt"] = text(isoLocal(day, 17 * 60 + 30 + r.range(0, 25)));
            Json records = Json::array();
            for (int b = 0; b < blocks; ++b) {
                // Team, week and block pick the site, so team mates share a site on a day and move
                // on each week; the second block is offset by three.
                const SiteInfo& site = sites[std::size_t(active[std::size_t(team * 7 + week + b * 3) % active.size()])];
                // One block runs 08:00 to 17:00–19:00 in 30-minute steps; two blocks run
                // 08:00–12:00 and 13:00 to 17:00–18:00.
                const int start = blocks == 1 ? 8 * 60 : (b == 0 ? 8 * 60 : 13 * 60);
                const int end =
                    blocks == 1 ? 17 * 60 + r.range(0, 4) * 30 : (b == 0 ? 12 * 60 : 17 * 60 + r.range(0, 2) * 30);
                // Only the first block carries the hour's break.
                const int breakMinutes = b == 0 ? 60 : 0;
                Json rec = Json::object();
                rec["id"] = text(r.uuid());
                rec["siteName"] = text(site.packageName);
                rec["siteAddress"] = text(site.site->address);
                rec["startMinutes"] = start;
                rec["endMinutes"] = end;
                rec["breakMinutes"] = breakMinutes;
                rec["workContent"] = text(kContents[r.range(0, int(kContents.size()) - 1)]);

                // 0–4 photos for a single block, 0–2 for each of two blocks.
                const int photoCount = blocks == 1 ? r.range(0, 4) : r.range(0, 2);
                if (photoCount > 0) rec["photoMemo"] = text(site.packageName + QStringLiteral("の記録写真"));
                Json photos = Json::array();
                for (int i = 0; i < photoCount; ++i) {
                    const QString photoId = r.uuid();
                    const std::string& base = bases[std::size_t(r.range(0, int(bases.size()) - 1))];
                    // The comment tag holds the photo id, so each photo's bytes and hash differ
                    // even when bases repeat.
                    const std::string jpeg = withComment(base, "kobarun bench photo " + u8(photoId));
                    Json photo = sample::photoObject(photoId, jpeg);
                    // Photos are taken 30 minutes after the block starts, then every 40 minutes.
                    photo["takenAt"] = text(isoLocal(day, start + 30 + i * 40));
                    photo["description"] = text(kCaptions[i % kCaptions.size()]);
                    photos.push_back(std::move(photo));
                    // Counts the JPEG bytes handed to the importer, not what the data file ends up
                    // holding.
                    summary.photoBytes += std::int64_t(jpeg.size());
                    ++summary.photos;
                }
                rec["photos"] = std::move(photos);

                // Companions: team mates (who often report the same site that day), workers of a support
                // company, now and then someone the phone could not type, and rarely a support worker the
                // office does not know yet.
                Json names = Json::array();
                Json details = Json::array();
                const auto add = [&](const QString& id, const QString& name, const char* type,
                                     const QString& affiliation) {
                    names.push_back(text(name));
                    Json c = Json::object();
                    c["companionId"] = text(id);
                    c["name"] = text(name);
                    c["type"] = type;
                    c["affiliation"] = text(affiliation);
                    // The block's span minus its break, never negative, e.g. 08:00–17:00 with a
                    // 60-minute break gives 480.
                    c["workMinutes"] = std::max(0, end - start - breakMinutes);
                    details.push_back(std::move(c));
                };
                for (int m = 0, mates = r.range(0, 2); m < mates; ++m) {
                    // The mate is one or two teams' width away, which keeps the same team when
                    // people is a multiple of teams; e.g. teams 10, p 3 gives 13 or 23. Picking
                    // the reporter itself is skipped.
                    const int mate = (team + teams * (1 + (p / teams + m) % 2)) % preset.people;
                    if (mate != p)
                        add(people[std::size_t(mate)].phoneId, people[std::size_t(mate)].name, "employee", {});
                }
                for (int s = 0, count = r.range(0, 2); s < count && !supports.empty(); ++s) {
                    // In 2 % of draws a worker with a fresh id and number is added under the first
                    // company; no master has that id, which leads to an issue below.
                    if (r.range(0, 99) < 2) {
                        add(r.uuid(), QStringLiteral("新人%1").arg(r.range(1, 99)), "externalSupport", kCompanies[0]);
                        continue;
                    }
                    // Known workers cycle by team, slot and week.
                    const Support& worker = supports[std::size_t(team * 2 + s + week) % supports.size()];
                    add(worker.phoneId, worker.name, "externalSupport", worker.company);
                }
                // About 5 % of records add an "other" companion, and about 3 % an "unknown" one.
                if (r.range(0, 19) == 0) add(r.uuid(), QStringLiteral("近隣協力業者"), "other", {});
                if (r.range(0, 29) == 0) add(r.uuid(), QStringLiteral("応援（名前未確認）"), "unknown", {});
                rec["companions"] = std::move(names);
                rec["companionDetails"] = std::move(details);
                records.push_back(std::move(rec));
            }
            report["siteRecords"] = std::move(records);

            // Received the evening of its day; stored as an import commit stores it (without its save).
            clockNow = DateTime::localDate(day).addMicroseconds((std::int64_t(19) * 60 + r.range(0, 120)) * 60'000'000);
            // The package hash depends only on phone id and week, so all of a person's reports in
            // one week share it.
            const QString hash = sha256Hex(u8(person.phoneId + QString::number(week)));
            // The parsed report is appended and logged directly, without a save per report.
            auto parsed = importer.parse(report, person.phoneId, person.name, hash);
            data.reports.push_back(parsed);
            store.log(QStringLiteral("日報取り込み"), parsed->id,
                      parsed->worker + QStringLiteral(" / ") + parsed->date.toIsoString());
            // Each external-support companion the importer could not link to a master gets an
            // issue naming the report, stamped with the faked clock.
            for (const Work& w : parsed->works)
                for (const CompanionDetail& c : w.companionDetails)
                    if (c.type == CompanionType::externalSupport && !c.externalSupportId) {
                        auto issue = std::make_shared<Issue>();
                        issue->id = newUuid();
                        issue->file = parsed->id;
                        issue->reason =
                            QStringLiteral("同行者「") + c.name + QStringLiteral("」の外部応援紐付けが必要です");
                        issue->at = clock::now();
                        data.issues.push_back(std::move(issue));
                    }
            ++summary.reports;
            // Reports run done against the total fixed before the loop.
            if (progress) progress(++done, total);
        }
    }

    // Resets the clock so saving stamps benchNow, the same instant as lastBackupAt.
    clockNow = now;
    data.lastBackupAt = now;
    store.save();
    // The bench measures a root at rest: everything in the data file, as the program leaves it when it closes.
    store.compact();
    // compact is expected to fold everything into the data file; a leftover journal fails
    // generation.
    if (!journal::files(root).isEmpty()) throw std::runtime_error("a journal was left beside the data file");
    // Checks the finished root against the preset's own ranges, so output outside them throws here
    // instead of leaving a root the bench would refuse.
    if (const auto why = mismatch(preset, store.root(), data.reports.size())) throw std::runtime_error(u8(*why));
    summary.dataFileBytes = fileio::fileSize(store.file());
    return summary;
}

}  // namespace kobarun::bench
