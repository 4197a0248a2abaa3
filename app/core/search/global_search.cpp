#include "core/search/global_search.h"

#include <QChar>
#include <QHash>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "core/model/format.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#endif

namespace kobarun {

QString label(SearchKind kind) {
    switch (kind) {
        case SearchKind::site:
            return QStringLiteral("現場");
        case SearchKind::report:
            return QStringLiteral("日報");
        case SearchKind::employee:
            return QStringLiteral("自社社員");
        case SearchKind::externalSupport:
            return QStringLiteral("外部応援");
        case SearchKind::supportCompany:
            return QStringLiteral("応援会社");
    }
    return {};
}

QString iconName(SearchKind kind) {
    switch (kind) {
        case SearchKind::site:
            return QStringLiteral("apartment");
        case SearchKind::report:
            return QStringLiteral("description");
        case SearchKind::employee:
            return QStringLiteral("person");
        case SearchKind::externalSupport:
            return QStringLiteral("handshake");
        case SearchKind::supportCompany:
            return QStringLiteral("business");
    }
    return {};
}

// ---- Lower-case containment ------------------------------------------------------------------------

namespace {

// QString::toLower maps every code point by its simple lower-case mapping (QChar::toLower), except U+0130
// (capital I with dot above), which QChar leaves alone and QString turns into "i" followed by U+0307. The
// exhaustive test over all code points holds this against Qt itself. Lone surrogates (which no UTF-8 or
// JSON text decodes to) are kept as they are; Qt keeps or replaces them depending on their position.
constexpr char16_t kCapitalIWithDot = 0x0130;

bool changesWhenLowered(char32_t cp) {
    if (cp < 0x80) return cp >= u'A' && cp <= u'Z';
    return cp == kCapitalIWithDot || QChar::toLower(cp) != cp;
}

constexpr char32_t kCasedLimit = LowerCaseMatcher::kCasedLimit;

// Every code point that lowering can produce from another one. Built once, on the first search.
const std::vector<bool>& loweredImages() {
    static const std::vector<bool> images = [] {
        std::vector<bool> set(kCasedLimit, false);
        for (char32_t cp = 0; cp < kCasedLimit; ++cp) {
            if (QChar::isSurrogate(cp)) continue;
            const char32_t lower = QChar::toLower(cp);
            if (lower != cp) set[lower] = true;
        }
        set[u'i'] = true;
        set[0x0307] = true;
        return set;
    }();
    return images;
}

// True when no character of the needle can come out of lowering another character and lowering leaves the
// needle itself unchanged: then a text's lower-case form holds the needle exactly where the text itself
// holds it, and the text need not be lowered. Kanji, kana and digits are such characters.
bool isCaseless(const QString& needle) {
    const std::vector<bool>& images = loweredImages();
    const char16_t* p = QStringView(needle).utf16();
    const qsizetype n = needle.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = p[i];
        if (QChar::isHighSurrogate(p[i]) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            cp = QChar::surrogateToUcs4(p[i], p[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(cp)) {
            return false;
        }
        if ((cp < kCasedLimit && images[cp]) || changesWhenLowered(cp)) return false;
    }
    return true;
}

// One bit per UTF-16 code unit: lowering changes it (surrogates: no, they are looked at in pairs). Every
// character of every text searched is looked up here, so it is a table, not a call into Qt's.
using UnitBits = std::array<std::uint64_t, 0x10000 / 64>;
const UnitBits& unitsChangedByLowering() {
    static const UnitBits bits = [] {
        UnitBits b{};
        for (char32_t cp = 0; cp < 0x10000; ++cp)
            if (!QChar::isSurrogate(cp) && changesWhenLowered(cp)) b[cp >> 6] |= std::uint64_t(1) << (cp & 63);
        return b;
    }();
    return bits;
}

bool changedByLowering(const UnitBits& bits, char16_t c) { return (bits[c >> 6] >> (c & 63)) & 1; }

// Where `needle` first occurs in `text` at or after `from`, or -1. Texts are short, so the general search
// (a call and a rolling hash per text) costs more than the comparing itself: the needle's first unit is
// looked for eight units at a time, and only where it occurs is the rest compared.
qsizetype findUnits(QStringView text, QStringView needle, qsizetype from) {
    const qsizetype n = text.size(), m = needle.size();
    if (m == 0) return from <= n ? from : -1;
    if (m > n - from) return -1;
    const char16_t* const h = text.utf16();
    const char16_t* const nd = needle.utf16();
    const qsizetype lastStart = n - m;
    qsizetype i = from;
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    const __m128i first = _mm_set1_epi16(short(nd[0]));
    for (; i + 7 <= lastStart; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(units, first)));
        while (mask) {
            const int bit = std::countr_zero(mask);
            if (std::equal(nd + 1, nd + m, h + i + bit / 2 + 1)) return i + bit / 2;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i <= lastStart; ++i)
        if (h[i] == nd[0] && std::equal(nd + 1, nd + m, h + i + 1)) return i;
    return -1;
}

bool containsUnits(QStringView text, QStringView needle) { return findUnits(text, needle, 0) >= 0; }

// The units whose lower-case form begins with `unit`, for a scan that rules out most texts before they are
// lowered: a text whose lower-case form holds the needle holds one of these units. None (an empty list)
// when that does not hold for the unit: a surrogate, or a unit that a supplementary character lowers to.
std::vector<char16_t> unitsLoweringTo(char16_t unit) {
    struct Tables {
        std::vector<char16_t> lowerOf = std::vector<char16_t>(0x10000);
        std::vector<bool> fromBeyond = std::vector<bool>(0x10000, false);
    };
    static const Tables tables = [] {
        Tables t;
        for (char32_t cp = 0; cp < 0x10000; ++cp)
            t.lowerOf[cp] = QChar::isSurrogate(cp) ? char16_t(cp) : char16_t(QChar::toLower(cp));
        t.lowerOf[kCapitalIWithDot] = u'i';  // lowers to "i" and U+0307
        for (char32_t cp = 0x10000; cp < kCasedLimit; ++cp) {
            const char32_t lower = QChar::toLower(cp);
            if (lower != cp && lower < 0x10000) t.fromBeyond[lower] = true;
        }
        return t;
    }();
    if (QChar::isSurrogate(unit) || tables.fromBeyond[unit]) return {};
    std::vector<char16_t> units{unit};
    for (char32_t cp = 0; cp < 0x10000; ++cp)
        if (tables.lowerOf[cp] == unit && cp != unit) units.push_back(char16_t(cp));
    if (unit == 0x0307) units.push_back(kCapitalIWithDot);
    return units;
}

// Whether `text` holds any of up to four units, eight units at a time.
bool containsAnyUnit(QStringView text, const std::array<char16_t, 4>& units, int count) {
    const char16_t* const h = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    __m128i wanted[4];
    for (int k = 0; k < count; ++k) wanted[k] = _mm_set1_epi16(short(units[std::size_t(k)]));
    for (; i + 8 <= n; i += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        __m128i hit = _mm_cmpeq_epi16(chunk, wanted[0]);
        for (int k = 1; k < count; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(chunk, wanted[k]));
        if (_mm_movemask_epi8(hit)) return true;
    }
#endif
    for (; i < n; ++i)
        for (int k = 0; k < count; ++k)
            if (h[i] == units[std::size_t(k)]) return true;
    return false;
}

}  // namespace

LowerCaseMatcher::LowerCaseMatcher(QString lowerNeedle)
    : needle_(std::move(lowerNeedle)), caseless_(isCaseless(needle_)) {
    if (caseless_ || needle_.isEmpty()) return;
    const std::vector<char16_t> units = unitsLoweringTo(needle_.front().unicode());
    if (units.empty() || units.size() > firstUnits_.size()) return;
    std::copy(units.begin(), units.end(), firstUnits_.begin());
    firstUnitCount_ = int(units.size());
}

QStringView LowerCaseMatcher::lowered(QStringView text) const {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();

    // Most texts (Japanese, lower-case ids) have nothing to lower: search them where they are.
    const UnitBits& bits = unitsChangedByLowering();
    qsizetype first = 0;
    for (; first < n; ++first) {
        const char16_t c = p[first];
        if (QChar::isHighSurrogate(c) && first + 1 < n && QChar::isLowSurrogate(p[first + 1])) {
            if (changesWhenLowered(QChar::surrogateToUcs4(c, p[first + 1]))) break;
            ++first;
        } else if (changedByLowering(bits, c)) {
            break;
        }
    }
    if (first == n) return text;

    buffer_.assign(p, p + first);
    for (qsizetype i = first; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            buffer_.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(c, p[i + 1]));
            if (QChar::requiresSurrogates(lower)) {
                buffer_.push_back(QChar::highSurrogate(lower));
                buffer_.push_back(QChar::lowSurrogate(lower));
            } else {
                buffer_.push_back(char16_t(lower));
            }
            ++i;
        } else if (c == kCapitalIWithDot) {
            buffer_.push_back(u'i');
            buffer_.push_back(char16_t(0x0307));
        } else {
            buffer_.push_back(char16_t(QChar::toLower(char32_t(c))));
        }
    }
    return QStringView(buffer_.data(), qsizetype(buffer_.size()));
}

bool LowerCaseMatcher::matches(QStringView text) const {
    if (text.isEmpty()) return needle_.isEmpty();
    if (caseless_) return containsUnits(text, needle_);
    // Most texts do not hold the needle's first letter in any case: they need not be lowered.
    if (firstUnitCount_ > 0 && !containsAnyUnit(text, firstUnits_, firstUnitCount_)) return false;
    return containsUnits(lowered(text), needle_);
}

// ---- Search ----------------------------------------------------------------------------------------

QString GlobalSearch::needle(const QString& query) {
    // trimmed() treats every Unicode space separator as white space, the full-width space included.
    return query.trimmed().toLower();
}

namespace {

class Scan {
public:
    explicit Scan(const QString& needle) : m_(needle) {}
    const QString& needle() const { return m_.needle(); }

    bool matches(const QString& text) const { return m_.matches(text); }
    bool anyMatches(const QStringList& texts) const {
        for (const QString& t : texts)
            if (m_.matches(t)) return true;
        return false;
    }

    bool blockMatches(const Work& w) const {
        if (matches(w.sourceSite) || matches(w.address) || matches(w.content) || anyMatches(w.companions)) return true;
        for (const CompanionDetail& c : w.companionDetails)
            if (matches(c.name) || matches(c.affiliation)) return true;
        return false;
    }

private:
    LowerCaseMatcher m_;
};

// Dates of hits: many reports share the same instant (the day's midnight), and converting to local time is
// the dearest step of a hit.
class DayTexts {
public:
    QString text(const DateTime& d) {
        QHash<qint64, QString>& cache = d.isUtc() ? utc_ : local_;
        auto it = cache.find(d.microsecondsSinceEpoch());
        if (it == cache.end()) it = cache.insert(d.microsecondsSinceEpoch(), format::date(d));
        return *it;
    }

private:
    QHash<qint64, QString> local_, utc_;
};

SearchHit reportHit(const Scan& scan, DayTexts& days, const Report& r, const Work* shown) {
    const QString day = days.text(r.date);
    SearchHit hit{SearchKind::report, r.id, day + QStringLiteral("　") + r.worker, QString()};

    QStringList parts{day};
    if (shown) {
        if (!shown->sourceSite.isEmpty()) parts << shown->sourceSite;
        if (!shown->content.isEmpty()) parts << shown->content;
        // Only companions found by name are listed; a block found by an affiliation shows none.
        QStringList companions;
        for (const CompanionDetail& c : shown->companionDetails)
            if (scan.matches(c.name)) companions << c.name;
        if (!companions.isEmpty()) parts << QStringLiteral("同行: ") + companions.join(QStringLiteral("、"));
    }
    hit.subtitle = parts.join(QStringLiteral(" / "));
    return hit;
}

}  // namespace

namespace {

// Walking tens of thousands of reports is bound by waiting for memory, not by comparing: the reports, their
// blocks and their texts are separate allocations. Asking for the ones a few steps ahead hides that wait.
inline void prefetch(const void* p) {
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
#else
    (void)p;
#endif
}

void prefetchAhead(const RecordList<Report>& reports, std::size_t i) {
    const std::size_t n = reports.size();
    if (i + 4 < n) prefetch(reports[i + 4].get());
    if (i + 2 < n) prefetch(reports[i + 2]->works.data());
    if (i + 1 < n) {
        const Report& next = *reports[i + 1];
        prefetch(next.id.constData());
        for (const Work& w : next.works) {
            prefetch(w.sourceSite.constData());
            prefetch(w.address.constData());
            prefetch(w.content.constData());
            prefetch(w.companionDetails.data());
        }
    }
}

// ---- Folded reports ----------------------------------------------------------------------------------

// Reports are most of what is searched and change seldom, so each one's searched texts are kept in lower
// case, one after the other, between separators: a keystroke then scans a few contiguous buffers instead of
// visiting every text of every block. A folded report stays valid as long as the report holds the very
// same texts: the cache keeps a reference to each of them, so any change to one (even in place) detaches it
// from the copy held here, and the comparison of their data pointers tells. Nothing is read from records
// that did not change.
constexpr char16_t kSeparator = 0;

// While `held` keeps its buffer alive, no other text can get that address, and a text sharing the buffer
// is copied before it is changed: the same address and length mean the same text.
bool sameText(const QString& held, const QString& now) {
    return held.constData() == now.constData() && held.size() == now.size();
}

bool sameList(const QStringList& held, const QStringList& now) {
    return held.constData() == now.constData() && held.size() == now.size();
}

class FoldedReport {
public:
    FoldedReport(std::shared_ptr<const Report> report, const LowerCaseMatcher& lowering) : report_(std::move(report)) {
        const Report& r = *report_;
        shape_.reserve(r.works.size());
        addText(r.id, lowering);
        addText(r.worker, lowering);
        for (const Work& w : r.works) {
            blockStarts_.push_back(std::uint32_t(folded_.size()));
            shape_.push_back(std::uint32_t(w.companionDetails.size()));
            addText(w.sourceSite, lowering);
            addText(w.address, lowering);
            addText(w.content, lowering);
            lists_.push_back(w.companions);
            for (const QString& c : w.companions) append(c, lowering);
            for (const CompanionDetail& c : w.companionDetails) {
                addText(c.name, lowering);
                addText(c.affiliation, lowering);
            }
        }
    }

    const Report* report() const { return report_.get(); }
    // Asks for the memory that current() and match() will read, a few entries ahead.
    void prefetchChecked() const {
        prefetch(texts_.data());
        prefetch(folded_.data());
        const Report* r = report_.get();
        for (const Work& w : r->works) {
            prefetch(&w);
            prefetch(w.companionDetails.data());
        }
    }

    // Whether `r` is the report folded here with the same texts.
    bool current(const std::shared_ptr<Report>& r) const {
        if (r.get() != report_.get() || r->works.size() != shape_.size()) return false;
        if (!sameText(texts_[0], r->id) || !sameText(texts_[1], r->worker)) return false;
        std::size_t t = 2;
        for (std::size_t b = 0; b < shape_.size(); ++b) {
            const Work& w = r->works[b];
            if (w.companionDetails.size() != shape_[b] || !sameList(lists_[b], w.companions)) return false;
            if (!sameText(texts_[t], w.sourceSite) || !sameText(texts_[t + 1], w.address) ||
                !sameText(texts_[t + 2], w.content))
                return false;
            t += 3;
            for (const CompanionDetail& c : w.companionDetails) {
                if (!sameText(texts_[t], c.name) || !sameText(texts_[t + 1], c.affiliation)) return false;
                t += 2;
            }
        }
        return true;
    }

    // Whether the report matches, and then the block to show (none for a report without blocks): the first
    // matching block, else the first block. The texts come id, worker, then block by block, so the first
    // occurrence at or after the first block lies in the first matching block.
    bool match(QStringView needle, const Work** shown) const {
        const QStringView all(folded_.data(), qsizetype(folded_.size()));
        const qsizetype blocks = blockStarts_.empty() ? all.size() : qsizetype(blockStarts_.front());
        const qsizetype inBlocks = findUnits(all, needle, blocks);
        if (inBlocks >= 0) {
            const auto after = std::upper_bound(blockStarts_.begin(), blockStarts_.end(), std::uint32_t(inBlocks));
            *shown = &report_->works[std::size_t(after - blockStarts_.begin() - 1)];
            return true;
        }
        if (findUnits(all.first(blocks), needle, 0) < 0) return false;
        *shown = report_->works.empty() ? nullptr : &report_->works.front();
        return true;
    }

private:
    void addText(const QString& text, const LowerCaseMatcher& lowering) {
        texts_.push_back(text);
        append(text, lowering);
    }
    void append(const QString& text, const LowerCaseMatcher& lowering) {
        const QStringView lower = lowering.lowered(text);
        folded_.append(lower.utf16(), std::size_t(lower.size()));
        folded_.push_back(kSeparator);
    }

    std::shared_ptr<const Report> report_;
    std::vector<QString> texts_;              // held: see above
    std::vector<QStringList> lists_;          // companions of each block, held
    std::vector<std::uint32_t> shape_;        // companion details per block
    std::vector<std::uint32_t> blockStarts_;  // where each block's texts begin in `folded_`
    std::u16string folded_;
};

class FoldedReports {
public:
    // Brings the folded reports in line with `reports` (same order), folding only what is new or changed.
    void update(const RecordList<Report>& reports) {
        bool aligned = entries_.size() == reports.size();
        for (std::size_t i = 0; aligned && i < reports.size(); ++i) {
            if (i + 4 < reports.size()) entries_[i + 4].prefetchChecked();
            if (!entries_[i].current(reports[i])) aligned = false;
        }
        if (aligned) return;

        QHash<const Report*, std::size_t> old;
        old.reserve(qsizetype(entries_.size()));
        for (std::size_t i = 0; i < entries_.size(); ++i) old.insert(entries_[i].report(), i);
        const LowerCaseMatcher lowering{QString()};
        std::vector<FoldedReport> next;
        next.reserve(reports.size());
        for (const auto& r : reports) {
            const auto it = old.constFind(r.get());
            if (it != old.constEnd() && entries_[*it].current(r))
                next.push_back(std::move(entries_[*it]));
            else
                next.emplace_back(r, lowering);
        }
        entries_ = std::move(next);
    }

    template <class Add>
    void scan(const QString& needle, Add&& add) const {
        const QStringView n(needle);
        for (const FoldedReport& e : entries_) {
            const Work* shown = nullptr;
            if (e.match(n, &shown)) add(e.report(), shown);
        }
    }

private:
    std::vector<FoldedReport> entries_;
};

// One cache per thread, for the data searched last (the program has one).
FoldedReports& foldedReports(const RecordList<Report>& reports) {
    thread_local FoldedReports cache;
    cache.update(reports);
    return cache;
}

// Visits every matching record in result order and hands `add` its kind and a function that makes its hit,
// so that callers decide which hits are worth making.
template <class Add>
void scanData(const Data& data, const Scan& scan, Add&& add) {
    for (const auto& s : data.sites) {
        if (!scan.matches(s->name) && !scan.matches(s->address) && !scan.anyMatches(s->aliases)) continue;
        add(SearchKind::site, [&] {
            QStringList parts;
            if (!s->address.trimmed().isEmpty()) parts.push_back(s->address);
            if (!s->aliases.isEmpty()) parts.push_back(format::aliases(s->aliases));
            return SearchHit{SearchKind::site, s->id, s->name, parts.join(QStringLiteral(" / ")).trimmed()};
        });
    }

    for (const auto& e : data.employees) {
        if (e->mergedIntoPersonId) continue;
        if (!scan.matches(e->name) && !scan.anyMatches(e->identities)) continue;
        add(SearchKind::employee, [&] { return SearchHit{SearchKind::employee, e->id, e->name, label(e->status)}; });
    }

    for (const auto& x : data.externalSupports) {
        if (x->mergedIntoPersonId) continue;
        if (!scan.matches(x->name) && !scan.matches(x->affiliation) && !scan.anyMatches(x->identities)) continue;
        add(SearchKind::externalSupport, [&] {
            return SearchHit{SearchKind::externalSupport, x->id, x->name,
                             x->affiliation.isEmpty() ? QStringLiteral("所属なし") : x->affiliation};
        });
    }

    for (const auto& c : data.externalSupportCompanies) {
        if (!scan.matches(c->name)) continue;
        add(SearchKind::supportCompany, [&] {
            return SearchHit{SearchKind::supportCompany, c->id, c->name, QStringLiteral("外部応援会社")};
        });
    }

    DayTexts days;
    const auto addReport = [&](const Report* r, const Work* shown) {
        add(SearchKind::report, [&] { return reportHit(scan, days, *r, shown); });
    };
    if (!scan.needle().contains(kSeparator)) {
        foldedReports(data.reports).scan(scan.needle(), addReport);
        return;
    }
    // A needle holding the separator could match across the texts of a folded report.
    const std::size_t count = data.reports.size();
    for (std::size_t i = 0; i < count; ++i) {
        prefetchAhead(data.reports, i);
        const Report* r = data.reports[i].get();
        const Work* shown = nullptr;
        for (const Work& w : r->works) {
            if (scan.blockMatches(w)) {
                shown = &w;
                break;
            }
        }
        if (!shown) {
            if (!scan.matches(r->id) && !scan.matches(r->worker)) continue;
            if (!r->works.empty()) shown = &r->works.front();
        }
        addReport(r, shown);
    }
}

}  // namespace

std::vector<SearchHit> GlobalSearch::search(const Data& data, const QString& query) {
    const QString n = needle(query);
    if (n.isEmpty()) return {};
    const Scan scan(n);
    std::vector<SearchHit> hits;
    scanData(data, scan, [&](SearchKind, auto&& make) { hits.push_back(make()); });
    return hits;
}

SearchPreview GlobalSearch::preview(const Data& data, const QString& query, int perKind) {
    SearchPreview out;
    const QString n = needle(query);
    if (n.isEmpty()) return out;
    const Scan scan(n);
    scanData(data, scan, [&](SearchKind kind, auto&& make) {
        auto group = std::find_if(out.groups.begin(), out.groups.end(),
                                  [kind](const SearchPreview::Group& g) { return g.kind == kind; });
        if (group == out.groups.end()) group = out.groups.insert(out.groups.end(), SearchPreview::Group{kind, 0, {}});
        ++group->count;
        if (int(group->first.size()) < perKind) group->first.push_back(make());
    });
    return out;
}

}  // namespace kobarun
