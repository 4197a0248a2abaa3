/*
 * Turns work minutes into man-days and yen using the office's basis (minutes per man-day) and an
 * optional rounding rule, and sums them over reports and blocks. LaborRule is the centre: units
 * gives an amount that days and unitsCost convert, in minutes when there is no rounding and in
 * hundredths of a man-day when there is. Report totals round each block separately. CostedMinutes
 * and summarize accumulate with saturating arithmetic and flag missing rates instead of failing.
 * Employee companions who also sent their own report for the same local day and site are left out
 * as possible duplicates, found either by a scan of all reports or by a prebuilt SameDaySiteIndex.
 */
#include "core/labour/labor.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <limits>

namespace kobarun {

// NFKC turns full-width digits and signs into ASCII before the check, so "４８０" parses as 480.
// Anything other than an optional sign and digits gives none, as does a value too long for a long
// long or one outside the basis bounds.
std::optional<int> parseLaborBasis(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.normalized(QString::NormalizationForm_KC).trimmed();
    if (!whole.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = t.toLongLong(&ok);
    if (!ok || value < kMinLaborBasis || value > kMaxLaborBasis) return std::nullopt;
    return int(value);
}

// Minutes × rate ÷ basis, rounded half away from zero by std::round: 90 minutes at 20000 yen with
// a 480-minute basis gives 3750 yen. A basis of zero or less costs nothing.
std::int64_t laborCost(std::int64_t minutes, std::int64_t rate, std::int64_t minutesPerDay) {
    if (minutesPerDay <= 0) return 0;
    // The product is formed in floating point: equal to the integer product for every real rate, and no
    // overflow for a damaged file's absurd one.
    const double yen = std::round(double(minutes) * double(rate) / double(minutesPerDay));
    // Results beyond about ±9.2e18 saturate at the int64 limits instead of converting an
    // out-of-range double.
    constexpr double kLimit = 9.2e18;
    if (yen >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (yen <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(yen);
}

double laborDays(std::int64_t minutes, std::int64_t minutesPerDay) {
    if (minutesPerDay <= 0) return 0.0;
    return double(minutes) / double(minutesPerDay);
}

// Companion minutes are held within one day, 0 to 1440.
std::int64_t clampedMinutes(std::int64_t minutes) {
    if (minutes < 0) return 0;
    if (minutes > 1440) return 1440;
    return minutes;
}

// ---- The rule ------------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// a × b held within ±kMax.
std::int64_t saturatingMultiply(std::int64_t a, std::int64_t b) {
    if (a == 0 || b == 0) return 0;
    const bool negative = (a < 0) != (b < 0);
    // Magnitudes as unsigned, so that the most negative value has one too.
    const std::uint64_t ma = a < 0 ? std::uint64_t(0) - std::uint64_t(a) : std::uint64_t(a);
    const std::uint64_t mb = b < 0 ? std::uint64_t(0) - std::uint64_t(b) : std::uint64_t(b);
    // Overflow is tested by division before multiplying. The result saturates at ±kMax, so the
    // most negative int64 is never returned.
    if (ma > std::uint64_t(kMax) / mb) return negative ? -kMax : kMax;
    const std::int64_t product = std::int64_t(ma * mb);
    return negative ? -product : product;
}

// n ÷ d for n ≥ 0, d > 0, rounded in `direction`.
std::uint64_t roundedQuotient(std::uint64_t n, std::uint64_t d, LaborRoundingDirection direction) {
    const std::uint64_t q = n / d, r = n % d;
    switch (direction) {
        case LaborRoundingDirection::nearest:
            // Example: 250 ÷ 100 gives q 2 and r 50, and since 50 ≥ 50 it rounds to 3.
            return r >= d - r ? q + 1 : q;  // 2r ≥ d without overflow: halves go up
        case LaborRoundingDirection::up:
            return r > 0 ? q + 1 : q;
        case LaborRoundingDirection::down:
            return q;
    }
    return q;
}

}  // namespace

std::int64_t LaborRule::units(std::int64_t minutes) const {
    if (!rounding) return minutes;
    // A zero or negative basis or unit yields zero units.
    if (minutesPerDay <= 0 || rounding->unit <= 0) return 0;
    // minutes × 100 ÷ (basis × unit) in the chosen direction, on the magnitude (so that a negative entry of a
    // damaged file rounds as its positive twin), then back to hundredths.
    const bool negative = minutes < 0;
    const std::uint64_t magnitude = negative ? std::uint64_t(0) - std::uint64_t(minutes) : std::uint64_t(minutes);
    const std::uint64_t divisor = std::uint64_t(minutesPerDay) * std::uint64_t(rounding->unit);
    std::uint64_t steps;
    if (magnitude <= std::numeric_limits<std::uint64_t>::max() / 100) {
        steps = roundedQuotient(magnitude * 100, divisor, rounding->direction);
    } else {
        // Beyond any real entry (a damaged file): near enough, without the overflowing product.
        const std::uint64_t whole = magnitude / divisor;
        steps = whole > std::numeric_limits<std::uint64_t>::max() / 100 ? std::numeric_limits<std::uint64_t>::max()
                                                                        : whole * 100;
    }
    // Steps × unit saturates at kMax before the sign is restored.
    const std::int64_t hundredths = steps > std::uint64_t(kMax) / std::uint64_t(rounding->unit)
                                        ? kMax
                                        : std::int64_t(steps * std::uint64_t(rounding->unit));
    return negative ? -hundredths : hundredths;
}

// `u` must come from units of the same rule: minutes without rounding, hundredths with it.
double LaborRule::days(std::int64_t u) const {
    if (!rounding) return laborDays(u, minutesPerDay);
    if (minutesPerDay <= 0) return 0.0;
    return double(u) / 100.0;
}

// With rounding: 75 hundredths at 20000 yen is 1500000 hundredths of a yen, so 15000 yen. Likewise
// 33 × 15 = 495 gives 4 with a rest of 95, so 5.
std::int64_t LaborRule::unitsCost(std::int64_t u, std::int64_t rate) const {
    if (!rounding) return laborCost(u, rate, minutesPerDay);
    if (minutesPerDay <= 0) return 0;
    // Hundredths of a man-day × yen per man-day = hundredths of a yen, rounded half away from zero.
    const std::int64_t hundredths = saturatingMultiply(u, rate);
    // A saturated product is returned as it stands, not divided by 100.
    if (hundredths == kMax || hundredths == -kMax) return hundredths;
    const std::int64_t whole = hundredths / 100, rest = hundredths % 100;
    if (rest >= 50) return whole + 1;
    if (rest <= -50) return whole - 1;
    return whole;
}

// With rounding, each block is rounded on its own and the results are summed. Two blocks of 300
// minutes (0.75 each in the example above) give 1.50, not the 1.25 of 600 minutes taken together.
std::int64_t LaborRule::reportUnits(const Report& report) const {
    if (!rounding) return report.minutes();
    std::int64_t sum = 0;
    for (const Work& w : report.works) sum = saturatingAdd(sum, units(w.minutes()));
    return sum;
}

// The same per-block split applies to yen. Without rounding, the cost is taken once, from the
// report's total minutes.
std::int64_t LaborRule::reportCost(const Report& report, std::int64_t rate) const {
    if (!rounding) return laborCost(report.minutes(), rate, minutesPerDay);
    std::int64_t sum = 0;
    for (const Work& w : report.works) sum = saturatingAdd(sum, cost(w.minutes(), rate));
    return sum;
}

// 480 gives "8時間", 45 gives "45分", 510 gives "8時間30分".
QString basisText(std::int64_t minutesPerDay) {
    if (minutesPerDay <= 0) return QStringLiteral("0分");
    const std::int64_t h = minutesPerDay / 60, m = minutesPerDay % 60;
    if (h == 0) return QStringLiteral("%1分").arg(m);
    if (m == 0) return QStringLiteral("%1時間").arg(h);
    return QStringLiteral("%1時間%2分").arg(h).arg(m);
}

// Trailing zeros and a bare point are dropped: 25 gives "0.25", 50 gives "0.5", 100 gives "1".
QString roundingUnitText(int hundredths) {
    QString text = QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

QString LaborRule::label() const {
    if (!rounding) return QStringLiteral("分単位で計算（標準）");
    return roundingUnitText(rounding->unit) + QStringLiteral("人工単位で") + kobarun::label(rounding->direction);
}

// The sentence shown to the clerk names the basis, and with rounding also the unit and direction.
QString LaborRule::explanation() const {
    const QString basis = basisText(minutesPerDay);
    if (!rounding)
        return QStringLiteral("人工＝作業時間÷%1、人工代は明細ごとに円未満四捨五入（人工は小数第2位で表示）")
            .arg(basis);
    return QStringLiteral("人工＝明細ごとに作業時間÷%1を%2人工単位で%3、人工代＝人工×単価（円未満四捨五入）")
        .arg(basis, roundingUnitText(rounding->unit), kobarun::label(rounding->direction));
}

// A record without a rate still adds its minutes and units. Only its yen is missing, which
// missingRate marks.
void CostedMinutes::add(std::int64_t recordMinutes, const std::optional<std::int64_t>& rate, const LaborRule& rule) {
    minutes = saturatingAdd(minutes, recordMinutes);
    units = saturatingAdd(units, rule.units(recordMinutes));
    if (!rate)
        missingRate = true;
    else
        cost = saturatingAdd(cost, rule.cost(recordMinutes, *rate));
}

// The report's own applied rate prices every block of it, with the per-block rounding of
// reportCost.
void CostedMinutes::addReport(const Report& report, const LaborRule& rule) {
    minutes = saturatingAdd(minutes, report.minutes());
    units = saturatingAdd(units, rule.reportUnits(report));
    if (!report.appliedRate)
        missingRate = true;
    else
        cost = saturatingAdd(cost, rule.reportCost(report, *report.appliedRate));
}

// Merging keeps missingRate set once any part lacked a rate.
void CostedMinutes::add(const CostedMinutes& other) {
    minutes = saturatingAdd(minutes, other.minutes);
    units = saturatingAdd(units, other.units);
    cost = saturatingAdd(cost, other.cost);
    missingRate = missingRate || other.missingRate;
}

// Returns none when there is no rate or no basis, so a missing cost can be told apart from zero
// yen. The minutes are clamped as in the summaries.
std::optional<std::int64_t> entryCost(const CompanionDetail& c, const LaborRule& rule) {
    if (!c.appliedRate || rule.minutesPerDay <= 0) return std::nullopt;
    return rule.cost(clampedMinutes(c.workMinutes), *c.appliedRate);
}

// Calendar dates in local time, also for dates stored in UTC form.
DaySite daySite(const Report& report, const Work& work) { return {report.date.toLocal().date(), work.siteId}; }

void SameDaySiteIndex::note(const QString& person, const Report& report, const Work& work) {
    noteRepeats(person, report, work);
}

// True when this person has a block at the same day and site in some report other than `report`.
// That holds when the first report noted is another one, or when more than one report was noted.
bool SameDaySiteIndex::inOtherReport(const QString& person, const Report& report, const Work& work) const {
    const auto it = notes_.constFind(Key{person, daySite(report, work)});
    return it != notes_.constEnd() && (it->more || it->first != report.id);
}

// The first note of a key records the report and returns false. A later note from another report
// sets `more`; noting the same report again changes nothing. The return value tells whether a
// report other than `report` was already noted for the key.
bool SameDaySiteIndex::noteRepeats(const QString& person, const Report& report, const Work& work) {
    Key key{person, daySite(report, work)};
    const auto it = notes_.find(key);
    if (it == notes_.end()) {
        notes_.insert(std::move(key), Noted{report.id, false});
        return false;
    }
    const bool repeats = it->more || it->first != report.id;
    if (it->first != report.id) it->more = true;
    return repeats;
}

// An employee companion is a possible duplicate when that employee sent another report with a
// block at the same local day and site. An unlinked companion never is. Each call scans every
// report.
bool isDuplicateCompanion(const Data& data, const Report& r, const Work& w, const CompanionDetail& c) {
    if (!c.employeeId) return false;
    const DaySite at = daySite(r, w);
    for (const auto& x : data.reports) {
        if (x->id == r.id || x->employeeId != c.employeeId) continue;
        for (const Work& xw : x->works)
            if (daySite(*x, xw) == at) return true;
    }
    return false;
}

namespace {

template <class IsDuplicate>
LaborSummary summarize(const Data& data, const std::vector<ReportWork>& pairs, IsDuplicate&& isDuplicate) {
    LaborSummary s;
    s.minutesPerDay = data.laborMinutesPerDay;
    s.rounding = data.laborRounding;
    const LaborRule rule = s.rule();
    // With no positive basis, minutes and units are still summed but no yen is added.
    const bool costs = rule.minutesPerDay > 0;
    // Each entry adds its minutes, its units and (with a rate) its yen.
    const auto add = [&rule](std::int64_t& minutes, std::int64_t& units, std::int64_t m) {
        minutes += m;
        units = saturatingAdd(units, rule.units(m));
    };
    for (const ReportWork& p : pairs) {
        const Report& r = *p.report;
        const Work& w = *p.work;
        const std::int64_t m = w.minutes();
        // The sender's minutes are taken as they are, while companion minutes are clamped to one
        // day.
        add(s.reporterMinutes, s.reporterUnits, m);
        if (r.appliedRate && costs) s.reporterCost = saturatingAdd(s.reporterCost, rule.cost(m, *r.appliedRate));
        for (const CompanionDetail& c : w.companionDetails) {
            const std::int64_t cm = clampedMinutes(c.workMinutes);
            switch (c.type) {
                // Companions without a settled type are counted separately and never priced.
                case CompanionType::other:
                case CompanionType::unknown:
                    add(s.otherMinutes, s.otherUnits, cm);
                    break;
                case CompanionType::externalSupport:
                    add(s.supportMinutes, s.supportUnits, cm);
                    // A support without a rate is flagged even when costs are off.
                    if (!c.appliedRate)
                        s.missingSupportRate = true;
                    else if (costs)
                        s.supportCost = saturatingAdd(s.supportCost, rule.cost(cm, *c.appliedRate));
                    break;
                case CompanionType::employee:
                    // A duplicate employee adds no minutes, units or yen, since the employee's own
                    // report already holds that time; only the flag is raised.
                    if (isDuplicate(r, w, c)) {
                        s.possibleDuplicate = true;
                        break;
                    }
                    add(s.companyCompanionMinutes, s.companyCompanionUnits, cm);
                    if (c.appliedRate && costs)
                        s.companyCompanionCost = saturatingAdd(s.companyCompanionCost, rule.cost(cm, *c.appliedRate));
                    break;
            }
        }
    }
    return s;
}

}  // namespace

// This does one scan of all reports per employee companion. The overload taking
// CompanionDuplicates gives the same answers from an index built once.
LaborSummary summarizeLabor(const Data& data, const std::vector<ReportWork>& pairs) {
    return summarize(data, pairs, [&data](const Report& r, const Work& w, const CompanionDetail& c) {
        return isDuplicateCompanion(data, r, w, c);
    });
}

// Only employees named as linked employee companions in `pairs` are indexed, and every block of
// every report they sent is noted. With none, the index stays empty.
CompanionDuplicates::CompanionDuplicates(const Data& data, const std::vector<ReportWork>& pairs) {
    QSet<QString> named;
    for (const ReportWork& p : pairs)
        for (const CompanionDetail& c : p.work->companionDetails)
            if (c.type == CompanionType::employee && c.employeeId) named.insert(*c.employeeId);
    if (named.isEmpty()) return;
    for (const auto& x : data.reports)
        if (x->employeeId && named.contains(*x->employeeId))
            for (const Work& xw : x->works) ownBlocks_.note(*x->employeeId, *x, xw);
}

// Gives the same answer as isDuplicateCompanion for companions of the pairs the index was built
// from.
bool CompanionDuplicates::isDuplicate(const Report& r, const Work& w, const CompanionDetail& c) const {
    return c.employeeId && ownBlocks_.inOtherReport(*c.employeeId, r, w);
}

LaborSummary summarizeLabor(const Data& data, const std::vector<ReportWork>& pairs,
                            const CompanionDuplicates& duplicates) {
    return summarize(data, pairs, [&duplicates](const Report& r, const Work& w, const CompanionDetail& c) {
        return duplicates.isDuplicate(r, w, c);
    });
}

}  // namespace kobarun
