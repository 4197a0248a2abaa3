#include "global_search.h"

#include <QChar>
#include <QHash>

#include "format.h"

namespace kobarun {

QString label(SearchKind kind) {
    switch (kind) {
        case SearchKind::site: return QStringLiteral("現場");
        case SearchKind::report: return QStringLiteral("日報");
        case SearchKind::employee: return QStringLiteral("自社社員");
        case SearchKind::externalSupport: return QStringLiteral("外部応援");
        case SearchKind::supportCompany: return QStringLiteral("応援会社");
    }
    return {};
}

QString iconName(SearchKind kind) {
    switch (kind) {
        case SearchKind::site: return QStringLiteral("apartment");
        case SearchKind::report: return QStringLiteral("description");
        case SearchKind::employee: return QStringLiteral("person");
        case SearchKind::externalSupport: return QStringLiteral("handshake");
        case SearchKind::supportCompany: return QStringLiteral("business");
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

}  // namespace

LowerCaseMatcher::LowerCaseMatcher(QString lowerNeedle)
    : needle_(std::move(lowerNeedle)), caseless_(isCaseless(needle_)) {}

QStringView LowerCaseMatcher::lowered(QStringView text) const {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();

    // Most texts (Japanese, lower-case ids) have nothing to lower: search them where they are.
    qsizetype first = 0;
    for (; first < n; ++first) {
        const char16_t c = p[first];
        if (QChar::isHighSurrogate(c) && first + 1 < n && QChar::isLowSurrogate(p[first + 1])) {
            if (changesWhenLowered(QChar::surrogateToUcs4(c, p[first + 1]))) break;
            ++first;
        } else if (changesWhenLowered(c)) {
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
    if (caseless_) return text.contains(needle_);
    return lowered(text).contains(needle_);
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

    bool matches(const QString& text) const { return m_.matches(text); }
    bool anyMatches(const QStringList& texts) const {
        for (const QString& t : texts)
            if (m_.matches(t)) return true;
        return false;
    }

    bool blockMatches(const Work& w) const {
        if (matches(w.sourceSite) || matches(w.address) || matches(w.content) || anyMatches(w.companions))
            return true;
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

std::vector<SearchHit> GlobalSearch::search(const Data& data, const QString& query) {
    const QString n = needle(query);
    if (n.isEmpty()) return {};
    const Scan scan(n);
    std::vector<SearchHit> hits;

    for (const auto& s : data.sites) {
        if (!scan.matches(s->name) && !scan.matches(s->address) && !scan.anyMatches(s->aliases)) continue;
        QString subtitle = s->address;
        if (!s->aliases.isEmpty())
            subtitle += QStringLiteral(" / Alias: ") + s->aliases.join(QStringLiteral("、"));
        hits.push_back({SearchKind::site, s->id, s->name, subtitle.trimmed()});
    }

    for (const auto& e : data.employees) {
        if (e->mergedIntoPersonId) continue;
        if (!scan.matches(e->name) && !scan.anyMatches(e->identities)) continue;
        hits.push_back({SearchKind::employee, e->id, e->name, label(e->status)});
    }

    for (const auto& x : data.externalSupports) {
        if (x->mergedIntoPersonId) continue;
        if (!scan.matches(x->name) && !scan.matches(x->affiliation) && !scan.anyMatches(x->identities)) continue;
        hits.push_back({SearchKind::externalSupport, x->id, x->name,
                        x->affiliation.isEmpty() ? QStringLiteral("所属なし") : x->affiliation});
    }

    for (const auto& c : data.externalSupportCompanies) {
        if (!scan.matches(c->name)) continue;
        hits.push_back({SearchKind::supportCompany, c->id, c->name, QStringLiteral("外部応援会社")});
    }

    DayTexts days;
    for (const auto& r : data.reports) {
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
        hits.push_back(reportHit(scan, days, *r, shown));
    }
    return hits;
}

}  // namespace kobarun
