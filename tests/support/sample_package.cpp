/*
 * Produces reproducible sample content for the tests: a seeded Random for ids and choices, real
 * JPEGs encoded with libjpeg-turbo, and package documents built with nlohmann JSON. makePackage
 * draws nothing from one shared generator across independent parts. Instead it derives a fresh
 * seed per part with Random::derive, from the options' seed and a tag, so a report's ids and
 * photos stay the same when the revision or the number of reports changes. Photos come from
 * makeJpeg or, for a target size, makeJpegOfSize, and photoObject wraps them. The hand-built
 * helpers packageOf and reportObject use newUuid, so their ids differ on every run.
 */
#include "sample_package.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/storage/digest.h"

namespace kobarun::sample {

// ---- Random -------------------------------------------------------------------------------------------

std::uint64_t Random::derive(std::uint64_t seed, std::initializer_list<std::uint64_t> parts) {
    // splitmix64 steps: well spread seeds from small neighbouring numbers.
    auto mix = [](std::uint64_t z) {
        z += 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    std::uint64_t h = mix(seed);
    // Each part is mixed on its own before being combined with the running value, so small
    // neighbouring tags such as 1, 2, 3 still move the seed far.
    for (std::uint64_t p : parts) h = mix(h ^ mix(p));
    return h;
}

QString Random::uuid() {
    // Two 64-bit draws supply the 16 bytes, each draw taken low byte first.
    const std::uint64_t a = engine_();
    const std::uint64_t b = engine_();
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(a >> (i * 8));
        bytes[8 + i] = static_cast<unsigned char>(b >> (i * 8));
    }
    // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, the RFC 4122
    // variant that a version 4 UUID carries.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static const char* digits = "0123456789abcdef";
    QString out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex groups, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += QLatin1Char('-');
        out += QLatin1Char(digits[bytes[i] >> 4]);
        out += QLatin1Char(digits[bytes[i] & 15]);
    }
    return out;
}

int Random::range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }

// ---- JPEG ---------------------------------------------------------------------------------------------

namespace {

// 5 × 7 digits, one row per byte, the low five bits from left to right.
constexpr unsigned char kDigits[10][7] = {
    {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}, {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e},
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}, {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e},
    {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}, {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e},
    {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}, {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}, {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c},
};

std::string encodeJpeg(const std::vector<unsigned char>& rgb, int width, int height, int quality) {
    tjhandle handle = tjInitCompress();
    if (!handle) throw std::runtime_error("tjInitCompress failed");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Rows are tightly packed RGB, so the pitch is width × 3 bytes; chroma is subsampled 4:2:0.
    const int rc = tjCompress2(handle, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size, TJSAMP_420, quality,
                               TJFLAG_ACCURATEDCT);
    std::string jpeg;
    // The bytes are copied out before the library buffer is freed, and the error is thrown only
    // after the buffer and the handle are released.
    if (rc == 0) jpeg.assign(reinterpret_cast<const char*>(out), size);
    tjFree(out);
    tjDestroy(handle);
    if (rc != 0) throw std::runtime_error("tjCompress2 failed");
    return jpeg;
}

}  // namespace

std::string makeJpeg(int width, int height, int number, std::uint64_t seed, int noise, int quality) {
    width = std::max(width, 16);
    height = std::max(height, 16);
    Random random(seed);
    const int hue = random.range(0, 255);
    std::vector<unsigned char> rgb(std::size_t(width) * std::size_t(height) * 3);
    // A single jitter value is added to all three channels of a pixel, so the noise brightens or
    // darkens the gradient rather than tinting it.
    std::uniform_int_distribution<int> jitter(-noise, noise);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            const int n = noise > 0 ? jitter(random.engine()) : 0;
            // Red rises from left to right and green from top to bottom; the blue level is one
            // value per seed.
            p[0] = static_cast<unsigned char>(std::clamp(x * 255 / width + n, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(y * 255 / height + n, 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp(hue + n, 0, 255));
        }

    // The number, large and centred, so that each photo is recognisable on screen and in print.
    const std::string text = std::to_string(std::max(number, 0));
    // Each glyph takes 6 columns (5 plus a gap) and 7 rows, and the scale fits the text width with
    // two spare columns and the height with two spare rows. For 320 × 240 and number 12 this is
    // min(320 / 14, 240 / 9) = min(22, 26) = 22.
    const int scale = std::max(1, std::min(width / int(text.size() * 6 + 2), height / 9));
    // The gap after the last glyph is not drawn, so the drawn width is (6n − 1) × scale.
    // Continuing the example, left = (320 − 264 + 22) / 2 = 39 and top = (240 − 154) / 2 = 43.
    const int left = (width - int(text.size()) * 6 * scale + scale) / 2;
    const int top = (height - 7 * scale) / 2;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& glyph = kDigits[text[i] - '0'];
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                // Bit 0x10 is the leftmost of the five columns.
                if (!(glyph[row] & (0x10 >> col))) continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const int x = left + (int(i) * 6 + col) * scale + dx;
                        const int y = top + row * scale + dy;
                        // Pixels that fall outside the picture are skipped; with the scale held at
                        // 1, a long number can start left of 0.
                        if (x < 0 || y < 0 || x >= width || y >= height) continue;
                        std::fill_n(&rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3], 3, 255);
                    }
            }
    }
    return encodeJpeg(rgb, width, height, quality);
}

std::string makeJpegOfSize(std::size_t targetBytes, int number, std::uint64_t seed) {
    // Noisy pictures grow about linearly with their area: rescale a few times towards the target.
    double width = 640;
    std::string best;
    for (int attempt = 0; attempt < 6; ++attempt) {
        // The width stays between 32 and 12000 pixels, and the height is three quarters of it.
        const int w = int(std::clamp(width, 32.0, 12000.0));
        std::string jpeg = makeJpeg(w, w * 3 / 4, number, seed, 48, 90);
        const auto distance = [&](const std::string& j) { return std::abs(double(j.size()) - double(targetBytes)); };
        // The attempt closest to the target is kept. The loop stops once that attempt is within 3
        // %; otherwise the closest of the six attempts is returned.
        if (best.empty() || distance(jpeg) < distance(best)) best = std::move(jpeg);
        if (distance(best) <= double(targetBytes) * 0.03) break;
        // Size follows area, so the width scales by the square root of the size ratio: if the best
        // picture is half the target, the next width is about 1.41 times larger. The max with 1
        // keeps an empty result from dividing by zero.
        width = w * std::sqrt(double(targetBytes) / double(std::max<std::size_t>(best.size(), 1)));
    }
    return best;
}

// ---- Packages -----------------------------------------------------------------------------------------

namespace {

// Built once on first use and shared by every later call; used when the options give no sites.
const std::vector<SiteSpec>& defaultSites() {
    static const std::vector<SiteSpec> sites = {
        {QStringLiteral("港南区マンション新築工事"), QStringLiteral("神奈川県横浜市港南区港南台3-1-1")},
        {QStringLiteral("戸塚区戸建て改修工事"), QStringLiteral("神奈川県横浜市戸塚区戸塚町100")},
        {QStringLiteral("青葉区店舗内装工事"), QStringLiteral("神奈川県横浜市青葉区青葉台1-2-3")},
    };
    return sites;
}

// The default roster holds every companion type, with two external supports sharing one
// affiliation.
const std::vector<CompanionEntry>& defaultCompanions() {
    static const std::vector<CompanionEntry> roster = {
        {QStringLiteral("employee"), QStringLiteral("佐藤次郎"), {}},
        {QStringLiteral("externalSupport"), QStringLiteral("高橋健一"), QStringLiteral("鈴木工業")},
        {QStringLiteral("other"), QStringLiteral("中村（近隣協力）"), {}},
        {QStringLiteral("externalSupport"), QStringLiteral("伊藤誠"), QStringLiteral("鈴木工業")},
        {QStringLiteral("unknown"), QStringLiteral("小林"), {}},
        {QStringLiteral("employee"), QStringLiteral("田中一郎"), {}},
    };
    return roster;
}

const QStringList kContents = {
    QStringLiteral("型枠組立"),         QStringLiteral("鉄筋配筋"),
    QStringLiteral("コンクリート打設"), QStringLiteral("内装下地（軽量鉄骨）"),
    QStringLiteral("足場点検・清掃"),   QStringLiteral("外壁補修"),
};
const QStringList kPhotoCaptions = {QStringLiteral("作業前"),   QStringLiteral("作業中"),   QStringLiteral("作業後"),
                                    QStringLiteral("搬入資材"), QStringLiteral("安全確認"), QStringLiteral("完了状況")};

Json text(const QString& s) { return Json(u8(s)); }

// Local time with a fixed +09:00 offset and zero-padded hours and minutes: day 2025-04-01 with
// 1050 minutes gives 2025-04-01T17:30:00.000+09:00.
QString isoLocal(const QDate& day, int minutes) {
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T%1:%2:00.000+09:00")
                                                            .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                                            .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

Json makePackage(const Options& o) {
    const auto& sites = o.sites.empty() ? defaultSites() : o.sites;
    const auto& roster = o.companions.empty() ? defaultCompanions() : o.companions;

    // Only the package id's seed includes the revision and the report count. The person (tag 2),
    // companion (3), report (4) and photo (5) seeds leave these out, which keeps those ids and
    // pictures equal across revisions.
    Random packageRandom(Random::derive(o.seed, {1, std::uint64_t(o.revision), std::uint64_t(o.reports)}));
    Random personRandom(Random::derive(o.seed, {2}));
    const QString personId = o.personId.isEmpty() ? personRandom.uuid() : o.personId;
    // One phone knows each companion by one id.
    std::vector<QString> companionIds;
    // Companion ids depend only on the seed and the roster index, so one companion keeps one id in
    // every report and revision.
    for (std::size_t i = 0; i < roster.size(); ++i)
        companionIds.push_back(Random(Random::derive(o.seed, {3, i})).uuid());

    Json reports = Json::array();
    QDate day = o.startDate;
    for (int r = 0; r < o.reports; ++r, day = day.addDays(1)) {
        // A Sunday moves to the Monday, and the following reports continue from there.
        if (day.dayOfWeek() == Qt::Sunday) day = day.addDays(1);
        // The order of this report's draws does not depend on the revision, so its report, block
        // and photo ids and its chosen work content repeat in every revision.
        Random random(Random::derive(o.seed, {4, std::uint64_t(r)}));
        Json report = Json::object();
        report["id"] = text(random.uuid());
        report["date"] = text(day.toString(QStringLiteral("yyyy-MM-dd")));
        report["updatedAt"] = text(isoLocal(day, 17 * 60 + 30 + random.range(0, 25) + o.revision * 60));
        Json records = Json::array();
        for (int b = 0; b < o.blocksPerReport; ++b) {
            // Sites rotate by report and block.
            const SiteSpec& site = sites[std::size_t(r + b) % sites.size()];
            // Blocks of one day share it: 08:00 to 17:00 for one block, shorter spans for several.
            const int span = (17 - 8) * 60 / std::max(o.blocksPerReport, 1);
            // The 540 minutes from 08:00 to 17:00 are split evenly; for example, three blocks of
            // 180 give 08:00–11:00, 11:00–14:00 and 14:00–17:00. Each revision lengthens every
            // block by 30 minutes.
            const int start = 8 * 60 + b * span;
            const int end = start + span + o.revision * 30;
            // Only the first block carries the 60-minute break.
            const int breakMinutes = o.blocksPerReport == 1 ? 60 : (b == 0 ? 60 : 0);
            Json rec = Json::object();
            rec["id"] = text(random.uuid());
            rec["siteName"] = text(site.name);
            rec["siteAddress"] = text(site.address);
            rec["startMinutes"] = start;
            rec["endMinutes"] = end;
            rec["breakMinutes"] = breakMinutes;
            QString content = kContents[random.range(0, int(kContents.size()) - 1)];
            if (o.revision > 0) content += QStringLiteral("（修正%1）").arg(o.revision);
            rec["workContent"] = text(content);
            if (o.photosPerBlock > 0) rec["photoMemo"] = text(QStringLiteral("%1の記録写真").arg(site.name));

            Json photos = Json::array();
            for (int p = 0; p < o.photosPerBlock; ++p) {
                const QString photoId = random.uuid();
                const std::uint64_t photoSeed =
                    Random::derive(o.seed, {5, std::uint64_t(r), std::uint64_t(b), std::uint64_t(p)});
                // A visible number per photo, built from the report, block and photo index: report
                // 2, block 1, first photo gives 211.
                const int number = r * 100 + b * 10 + p + 1;
                // Without photoKB the photos are 320 × 240 with light noise and the default
                // quality.
                const std::string jpeg = o.photoKB > 0
                                             ? makeJpegOfSize(std::size_t(o.photoKB) * 1024, number, photoSeed)
                                             : makeJpeg(320, 240, number, photoSeed, 6);
                Json photo = photoObject(photoId, jpeg);
                photo["takenAt"] = text(isoLocal(day, start + 30 + p * 20));
                photo["description"] = text(kPhotoCaptions[p % kPhotoCaptions.size()]);
                photos.push_back(std::move(photo));
            }
            rec["photos"] = std::move(photos);

            Json names = Json::array();
            Json details = Json::array();
            for (int c = 0; c < o.companionsPerBlock && !roster.empty(); ++c) {
                // Companions rotate by report, block and slot, and the id comes from the same
                // roster index. An empty roster gives no companions.
                const std::size_t index = std::size_t(r + b + c) % roster.size();
                const CompanionEntry& companion = roster[index];
                names.push_back(text(companion.name));
                Json d = Json::object();
                d["companionId"] = text(companionIds[index]);
                d["name"] = text(companion.name);
                d["type"] = text(companion.type);
                d["affiliation"] = text(companion.affiliation);
                // Each companion is credited with the block's span minus its break, never below 0;
                // one block at revision 0 gives 540 − 60 = 480.
                d["workMinutes"] = std::max(0, end - start - breakMinutes);
                details.push_back(std::move(d));
            }
            rec["companions"] = std::move(names);
            rec["companionDetails"] = std::move(details);
            records.push_back(std::move(rec));
        }
        report["siteRecords"] = std::move(records);
        reports.push_back(std::move(report));
    }

    Json package = Json::object();
    package["type"] = "tavek";
    package["schemaVersion"] = 1;
    package["packageId"] = text(packageRandom.uuid());
    package["exportedAt"] = text(isoLocal(day.addDays(-1), 18 * 60 + o.revision * 60));
    Json person = Json::object();
    person["personId"] = text(personId);
    person["name"] = text(o.personName);
    package["person"] = std::move(person);
    package["reports"] = std::move(reports);
    return package;
}

std::string packageBytes(const Json& package) { return package.dump(2); }

// Unlike makePackage, the package id comes from newUuid and differs on every call; the reports are
// moved in, in the given order.
Json packageOf(std::vector<Json> reports, const QString& personId, const QString& personName) {
    Json package = Json::object();
    package["type"] = "tavek";
    package["schemaVersion"] = 1;
    package["packageId"] = text(newUuid());
    Json person = Json::object();
    person["personId"] = text(personId);
    person["name"] = text(personName);
    package["person"] = std::move(person);
    package["reports"] = Json::array();
    for (Json& r : reports) package["reports"].push_back(std::move(r));
    return package;
}

// Each site record gets a fresh newUuid id and a site name, and nothing else.
Json reportObject(const QString& id, const QString& date, const QString& updatedAt, const QStringList& siteNames) {
    Json report = Json::object();
    report["id"] = text(id);
    report["date"] = text(date);
    report["updatedAt"] = text(updatedAt);
    report["siteRecords"] = Json::array();
    for (const QString& name : siteNames) {
        Json rec = Json::object();
        rec["id"] = text(newUuid());
        rec["siteName"] = text(name);
        report["siteRecords"].push_back(std::move(rec));
    }
    return report;
}

Json photoObject(const QString& id, const std::string& jpeg) {
    Json photo = Json::object();
    photo["id"] = text(id);
    // The JPEG bytes are carried base64-encoded under sharedJpegBase64.
    photo["sharedJpegBase64"] = encodeBase64(jpeg);
    return photo;
}

}  // namespace kobarun::sample
