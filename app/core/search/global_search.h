#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <string>
#include <vector>

#include "core/model/models.h"

namespace kobarun {

enum class SearchKind { site, report, employee, externalSupport, supportCompany };

// 現場 日報 自社社員 外部応援 応援会社
QString label(SearchKind kind);
// Name of the icon in the program's icon set (apartment, description, person, handshake, business).
QString iconName(SearchKind kind);

struct SearchHit {
    SearchKind kind = SearchKind::site;
    QString id;
    QString title;
    QString subtitle;
};

// Tests whether a text's lower-case form (exactly as QString::toLower gives it) contains a needle that is
// already in lower case. A needle without cased letters (kanji, kana, digits) is searched in the texts as
// they are; otherwise texts without upper-case letters are searched in place and the others are lowered
// into a buffer that is reused, so a scan over many texts does not allocate per text.
//
// Qt::CaseInsensitive is not used on purpose: it compares case-folded forms, which differ from lower-case
// forms for a few letters (ſ folds to s, ς to σ, İ lowers to "i̇" but folds to itself), and the search is
// defined on lower-case forms.
class LowerCaseMatcher {
public:
    explicit LowerCaseMatcher(QString lowerNeedle);

    bool matches(QStringView text) const;
    // The lower-case form of `text`; valid until the next call.
    QStringView lowered(QStringView text) const;
    const QString& needle() const { return needle_; }

    // No code point from here on has a case mapping (the last cased script, Adlam, ends at U+1E94B); the
    // exhaustive test holds this against Qt's tables.
    static constexpr char32_t kCasedLimit = 0x20000;

private:
    QString needle_;
    bool caseless_ = false;                 // no text needs lowering to decide (see the source)
    std::array<char16_t, 4> firstUnits_{};  // units that lower to the needle's first one (see the source)
    int firstUnitCount_ = 0;
    mutable std::u16string buffer_;
};

// What the result panel shows: per kind, how many records match and the first few hits.
struct SearchPreview {
    struct Group {
        SearchKind kind = SearchKind::site;
        int count = 0;
        std::vector<SearchHit> first;  // the first hits of the kind, at most the number asked for
    };
    std::vector<Group> groups;  // kinds in the order of their first hit
};

class GlobalSearch {
public:
    // The search text as matched: trimmed of white space (the full-width space included) and in lower case.
    static QString needle(const QString& query);

    // Every matching record, grouped in the order sites, employees, external supports, support companies,
    // reports, each in stored order. An empty needle gives no hits. A report's package content is never read.
    static std::vector<SearchHit> search(const Data& data, const QString& query);

    // The same matches as `search`, counted per kind, with hits made only for the first `perKind` of each:
    // most of a search's time on a large data set goes into making hits nobody sees.
    static SearchPreview preview(const Data& data, const QString& query, int perKind);
};

}  // namespace kobarun
