/*
 * Tests for the global search. LowerCaseMatcher must lower text and test containment exactly as
 * QString::toLower().contains does, checked over every code point and over random texts.
 * GlobalSearch::needle trims and lowers a query. GlobalSearch::search returns hits in the kind
 * order sites, employees, external supports, support companies, reports, each with its own title
 * and subtitle. preview regroups that same result by kind. Report hits must stay equal to a plain
 * record-by-record reference after in-place edits, removals, insertions and swaps of the data.
 */
#include <gtest/gtest.h>

#include "core/search/global_search.h"

using namespace kobarun;

namespace {

// QString::fromUcs4 on one char32_t gives one UTF-16 unit below 0x10000 and a surrogate pair above
// it, so the loop below also tests the two-unit form.
QString fromCodePoint(char32_t cp) { return QString::fromUcs4(&cp, 1); }

// Every record gets a fresh id and the same creation date. An omitted address and an omitted alias
// list stay empty, and MastersTheirSubtitlesAndOrder relies on that for a site whose expected
// subtitle is empty.
std::shared_ptr<Site> site(const QString& name, const QString& address = {}, const QStringList& aliases = {}) {
    return std::make_shared<Site>(newUuid(), name, DateTime::local(2025, 1, 1), address, aliases);
}

// Defaults to active, the status behind the first employee subtitle expected in
// MastersTheirSubtitlesAndOrder.
std::shared_ptr<Employee> employee(const QString& name, EmployeeStatus status = EmployeeStatus::active) {
    auto e = std::make_shared<Employee>(newUuid(), name, DateTime::local(2025, 1, 1));
    e->status = status;
    return e;
}

std::shared_ptr<ExternalSupport> support(const QString& name, const QString& affiliation) {
    return std::make_shared<ExternalSupport>(newUuid(), name, affiliation, DateTime::local(2025, 1, 1));
}

// Each block gets its own id. expectSameReports compares shown blocks by id, so two blocks must
// never share one.
Work block(const QString& sourceSite, const QString& content, std::vector<CompanionDetail> companions = {}) {
    Work w;
    w.id = newUuid();
    w.sourceSite = sourceSite;
    w.content = content;
    w.companionDetails = std::move(companions);
    return w;
}

// Every companion built here has type externalSupport. Only its name and affiliation take part in
// matching.
CompanionDetail companion(const QString& name, const QString& affiliation = {}) {
    CompanionDetail c;
    c.name = name;
    c.affiliation = affiliation;
    c.type = CompanionType::externalSupport;
    return c;
}

// The id is fresh; tests that search by id overwrite it afterwards.
std::shared_ptr<Report> report(const QString& worker, std::vector<Work> works, const DateTime& date) {
    auto r = std::make_shared<Report>();
    r->id = newUuid();
    r->worker = worker;
    r->date = date;
    r->works = std::move(works);
    return r;
}

}  // namespace

// Exhaustive check: 0x110000 code points minus the 0x800 surrogates leaves 1,112,064
// single-character strings. At or above kCasedLimit the test also pins the constant down: no code
// point there changes under toLower or toUpper.
TEST(LowerCaseMatcherTest, LowersEveryCodePointExactlyAsQt) {
    const LowerCaseMatcher matcher(QStringLiteral("x"));
    int checked = 0;
    // char32_t holds 0x110000, so the loop ends after 0x10FFFF without wrapping.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogate code points are skipped here; lone surrogate units are tested separately at
        // the end.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const QString text = fromCodePoint(cp);
        // The std::hex stream prints the failing code point, so a failure names the exact
        // character.
        ASSERT_EQ(matcher.lowered(text).toString(), text.toLower()) << std::hex << unsigned(cp);
        if (cp >= LowerCaseMatcher::kCasedLimit) {
            ASSERT_EQ(text.toLower(), text) << std::hex << unsigned(cp);
            ASSERT_EQ(text.toUpper(), text) << std::hex << unsigned(cp);
        }
        ++checked;
    }
    // Guards against a loop that silently skips ranges.
    EXPECT_GT(checked, 1000000);

    // Mixed texts, and changes after an unchanged prefix.
    const QString samples[] = {
        QStringLiteral("山田ＡＢＣ太郎 İstanbul ΣΑΣ"),
        QString::fromUcs4(U"\U00010400\U0001E900x"),
        QStringLiteral("現場ABC-01 / 東京都"),
    };
    // Each sample puts unchanged characters before lowered ones, including two-unit characters and
    // İ, which lowers to two units. This checks that output built after an unchanged prefix joins
    // up correctly.
    for (const QString& s : samples) EXPECT_EQ(matcher.lowered(s).toString(), s.toLower()) << s.toStdString();

    // Lone surrogates are kept where they stand.
    const QString lone = QString(QChar(0xD801)) + QStringLiteral("A") + QString(QChar(0xDC00)) + QString(QChar(0xDBFF));
    // 0xD801 is followed by 'A' rather than a low surrogate, 0xDC00 has no high surrogate before
    // it, and 0xDBFF ends the text, so all three are lone and must pass through, while 'A' between
    // them still lowers.
    const QString expected =
        QString(QChar(0xD801)) + QStringLiteral("a") + QString(QChar(0xDC00)) + QString(QChar(0xDBFF));
    EXPECT_EQ(matcher.lowered(lone).toString(), expected);
}

// Each row is checked twice: once against the matcher and once against Qt's own
// toLower().contains. The table therefore states Qt's lowering rule, not a separate folding rule.
// Needles are given already lowered.
TEST(LowerCaseMatcherTest, ContainmentOfTheLowerCaseForm) {
    struct Case {
        const char* text;
        const char* needle;
        bool match;
    };
    const Case cases[] = {
        {"ABC", "abc", true},       {"xxABCyy", "bcy", true},
        {"ＡＢＣ", "ａｂｃ", true},                               // full-width Latin lowers too
        {"ＡＢＣ", "abc", false},                                 // but stays full-width
        {"İ", "i", true},                                         // lowers to i + U+0307
        {"ſ", "s", false},                                        // long s is already lower case; folding would match
        {"ς", "σ", false},                                        // final sigma likewise
        {"ΣΟΦΙΑ", "σοφια", true},   {"やまだ", "ヤマダ", false},  // kana forms are compared as they are
        {"ẞ", "ß", true},       // capital sharp s lowers to ß, which has no simple capital
        {"\u212A", "k", true},  // Kelvin sign
        {"山田", "山田", true},     {"", "a", false},
        {"a", "ab", false},
    };
    // A fresh matcher per row, since a matcher is built around one needle.
    for (const Case& c : cases) {
        const LowerCaseMatcher matcher(QString::fromUtf8(c.needle));
        EXPECT_EQ(matcher.matches(QString::fromUtf8(c.text)), c.match) << c.text << " / " << c.needle;
        // Confirms that the expected value is what Qt itself gives, so a row cannot disagree with
        // the reference.
        EXPECT_EQ(QString::fromUtf8(c.text).toLower().contains(QString::fromUtf8(c.needle)), c.match) << c.text;
    }
}

// Differential test: random needles and texts over an alphabet of letters whose lowering expands
// (İ), collides (K, Kelvin sign, k) or is already lower (ſ, ς), mixed with caseless and
// supplementary characters.
TEST(LowerCaseMatcherTest, AgreesWithLoweringOnRandomTexts) {
    // Letters whose lower-case forms collide or expand, next to caseless ones: the matcher must answer as
    // text.toLower().contains(needle) does, with caseless needles searched without lowering.
    const QString alphabet = QString::fromUcs4(U"aAiIİ\u0307ẞßkK\u212AσΣςſsＡａ山田やヤ1\U00010400\U00010428");
    // Splits the alphabet into whole code points, keeping surrogate pairs together so random texts
    // never hold a split pair.
    QList<QString> letters;
    for (qsizetype i = 0; i < alphabet.size(); ++i) {
        if (alphabet[i].isHighSurrogate()) {
            letters << alphabet.mid(i, 2);
            ++i;
        } else {
            letters << alphabet.mid(i, 1);
        }
    }
    // A linear congruential generator with a fixed seed makes every run draw the same texts, so a
    // failure reproduces.
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t bound) {
        seed = seed * 1664525u + 1013904223u;
        // Drops the low 8 bits, which have short periods in a power-of-two-modulus generator like
        // this one.
        return (seed >> 8) % bound;
    };
    const auto randomText = [&](int maxLength) {
        QString t;
        // Lengths run from 1 to maxLength, so no text or needle is empty.
        const int length = int(next(std::uint32_t(maxLength))) + 1;
        for (int i = 0; i < length; ++i) t += letters[qsizetype(next(std::uint32_t(letters.size())))];
        return t;
    };
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        // Needles of one or two code points, lowered first as GlobalSearch::needle would lower
        // them.
        const QString needle = randomText(2).toLower();
        const LowerCaseMatcher matcher(needle);
        for (int k = 0; k < 10; ++k) {
            const QString text = randomText(8);
            const bool expected = text.toLower().contains(needle);
            ASSERT_EQ(matcher.matches(text), expected) << text.toStdString() << " / " << needle.toStdString();
            matched += expected;
        }
    }
    // Makes sure the random draws produced enough positive cases that a matcher answering false
    // every time would fail.
    EXPECT_GT(matched, 1000);
}

// The needle is trimmed of any white space, the ideographic space U+3000 included, then lowered.
// Inner spaces are kept.
TEST(GlobalSearchTest, NeedleIsTrimmedOfAnyWhiteSpaceAndLowered) {
    EXPECT_EQ(GlobalSearch::needle(QStringLiteral("　山田 ")), QStringLiteral("山田"));
    EXPECT_EQ(GlobalSearch::needle(QStringLiteral("\t ABC\n　")), QStringLiteral("abc"));
    EXPECT_EQ(GlobalSearch::needle(QStringLiteral("山 田")), QStringLiteral("山 田"));  // inner spaces stay
    // A query of white space alone becomes an empty needle.
    EXPECT_EQ(GlobalSearch::needle(QStringLiteral("　 ")), QString());

    Data data;
    data.employees.push_back(employee(QStringLiteral("山田太郎")));
    data.employees.push_back(employee(QStringLiteral("山 田")));
    // Only 山田太郎 is hit: the needle 山田 has no space, so it does not occur in the name 山 田.
    const auto hits = GlobalSearch::search(data, QStringLiteral("　山田 "));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].title, QStringLiteral("山田太郎"));
    // A blank query, an empty query and a query with no match all give no hits, not every record.
    EXPECT_TRUE(GlobalSearch::search(data, QStringLiteral("　\t")).empty());
    EXPECT_TRUE(GlobalSearch::search(data, QString()).empty());
    EXPECT_TRUE(GlobalSearch::search(data, QStringLiteral("佐藤")).empty());
}

// The hits come grouped by kind in a fixed order, and in data order within each kind. Records
// merged into another are left out. Archived sites, paused or excluded employees and inactive
// supports are still found, some of them only through aliases or identities.
TEST(GlobalSearchTest, MastersTheirSubtitlesAndOrder) {
    Data data;
    // Found only through its alias abc. The subtitle joins the address and the alias list.
    data.sites.push_back(site(QStringLiteral("本町ビル"), QStringLiteral("大阪市中央区"),
                              {QStringLiteral("abc"), QStringLiteral("本町")}));
    // Name match with no address and no aliases: the subtitle is empty.
    data.sites.push_back(site(QStringLiteral("ABC倉庫")));                                   // no address, no aliases
    data.sites.push_back(site(QStringLiteral("倉庫"), QString(), {QStringLiteral("Abc")}));  // alias only
    data.sites.push_back(site(QStringLiteral("他の現場"), QStringLiteral("abc町")));
    // Archived, yet still listed. Its match is in the address, which becomes the subtitle.
    data.sites.back()->status = SiteStatus::archived;
    auto active = employee(QStringLiteral("ABC一郎"));
    auto paused = employee(QStringLiteral("abc二郎"), EmployeeStatus::paused);
    auto excluded = employee(QStringLiteral("三郎"), EmployeeStatus::excluded);
    // The excluded employee is found through an identity alone, not its name.
    excluded->identities << QStringLiteral("person-ABC");
    auto merged = employee(QStringLiteral("abc四郎"));
    // Although its name contains abc, the merged employee is dropped from the hits.
    merged->mergedIntoPersonId = active->id;
    data.employees = {merged, active, paused, excluded};
    auto s1 = support(QStringLiteral("鈴木"), QStringLiteral("ABC工業"));
    auto s2 = support(QStringLiteral("abc"), QString());
    auto s3 = support(QStringLiteral("abc"), QStringLiteral("x"));
    // s3 is both merged and inactive; it is dropped for the merge.
    s3->mergedIntoPersonId = s1->id;
    s3->status = ExternalSupportStatus::inactive;
    auto s4 = support(QStringLiteral("田中"), QString());
    s4->status = ExternalSupportStatus::inactive;
    // s4 is inactive and matches only through an identity; it is still listed.
    s4->identities << QStringLiteral("companion-abc");
    data.externalSupports = {s1, s2, s3, s4};
    data.externalSupportCompanies.push_back(
        std::make_shared<ExternalSupportCompany>(ExternalSupportCompany{"c1", QStringLiteral("ABC工業"), {}, {}}));
    data.reports.push_back(
        report(QStringLiteral("ABC"), {block(QStringLiteral("x"), QString())}, DateTime::local(2025, 6, 1)));

    // The upper-case query is lowered into the needle, so abc, Abc and ABC all match.
    const auto hits = GlobalSearch::search(data, QStringLiteral("ABC"));
    struct Expected {
        SearchKind kind;
        const char* title;
        const char* subtitle;
    };
    // External supports with an empty affiliation show a fixed no-affiliation text. The report
    // title is the date, a full-width space and the worker. Its subtitle leaves out the block's
    // empty content.
    const Expected expected[] = {
        {SearchKind::site, "本町ビル", "大阪市中央区 / 別名：abc、本町"},
        {SearchKind::site, "ABC倉庫", ""},
        {SearchKind::site, "倉庫", "別名：Abc"},
        {SearchKind::site, "他の現場", "abc町"},
        {SearchKind::employee, "ABC一郎", "在籍"},
        {SearchKind::employee, "abc二郎", "休止"},
        {SearchKind::employee, "三郎", "対象外"},
        {SearchKind::externalSupport, "鈴木", "ABC工業"},
        {SearchKind::externalSupport, "abc", "所属なし"},
        {SearchKind::externalSupport, "田中", "所属なし"},
        {SearchKind::supportCompany, "ABC工業", "外部応援会社"},
        {SearchKind::report, "2025/06/01　ABC", "2025/06/01 / x"},
    };
    ASSERT_EQ(hits.size(), std::size(expected));
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].kind, expected[i].kind) << i;
        EXPECT_EQ(hits[i].title, QString::fromUtf8(expected[i].title)) << i;
        EXPECT_EQ(hits[i].subtitle, QString::fromUtf8(expected[i].subtitle)) << i;
    }
    // The hit id is the record's own id, so a caller can open the record from it.
    EXPECT_EQ(hits[0].id, data.sites[0]->id);
    EXPECT_EQ(hits[4].id, active->id);

    // Lower-case query, upper-case text.
    const auto lower = GlobalSearch::search(data, QStringLiteral("abc一郎"));
    ASSERT_EQ(lower.size(), 1u);
    EXPECT_EQ(lower[0].id, active->id);
}

// A report is one hit. Its subtitle shows the first block with a match, or the first block when
// only the report id or worker matched. Each subtitle is date / site / content, with companions
// added only for those that matched.
TEST(GlobalSearchTest, ReportsShowTheirFirstMatchingBlock) {
    Data data;
    const DateTime day = DateTime::local(2025, 6, 3, 9, 30);
    // Found by its id only: the first block's site and content.
    auto byId =
        report(QStringLiteral("佐藤"),
               {block(QStringLiteral("本町"), QStringLiteral("配線")), block(QStringLiteral("北浜"), QString())}, day);
    // A fixed id, so the upper-case query below matches it after lowering.
    byId->id = QStringLiteral("6f1c2d3e-aaaa-4bbb-8ccc-0123456789ab");
    // Found through a companion's affiliation in its second block: that block, no 同行 part.
    auto byAffiliation = report(QStringLiteral("佐藤"),
                                {block(QStringLiteral("本町"), QStringLiteral("配線")),
                                 block(QStringLiteral("北浜"), QStringLiteral("撤去"),
                                       {companion(QStringLiteral("木村"), QStringLiteral("田中工業"))})},
                                day);
    // Two matching blocks: one hit, the first of them, with the matching companion names only.
    auto twoBlocks = report(QStringLiteral("鈴木"),
                            {block(QStringLiteral("北浜"), QString(),
                                   {companion(QStringLiteral("田中一郎")), companion(QStringLiteral("木村")),
                                    companion(QStringLiteral("田中次郎"))}),
                             block(QStringLiteral("田中邸"), QStringLiteral("田中"))},
                            day);
    // Found through the plain companion names list.
    Work listed = block(QStringLiteral("梅田"), QString());
    // Plain companion names are searched too, besides the detailed companion records.
    listed.companions << QStringLiteral("田中");
    auto byList = report(QStringLiteral("山本"), {listed}, day);
    // A report without blocks found by its worker.
    auto empty = report(QStringLiteral("田中"), {}, day);
    // Same worker, site and content as byAffiliation's first block, but nothing that contains the
    // query below.
    auto none = report(QStringLiteral("佐藤"), {block(QStringLiteral("本町"), QStringLiteral("配線"))}, day);
    data.reports = {byId, byAffiliation, twoBlocks, byList, empty, none};

    // Only byId contains this id text. Its subtitle falls back to the first block, with site and
    // content.
    auto hits = GlobalSearch::search(data, QStringLiteral("6F1C2D3E"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].kind, SearchKind::report);
    EXPECT_EQ(hits[0].id, byId->id);
    EXPECT_EQ(hits[0].title, QStringLiteral("2025/06/03　佐藤"));
    EXPECT_EQ(hits[0].subtitle, QStringLiteral("2025/06/03 / 本町 / 配線"));

    // Four of the six reports match, in data order; none and byId do not.
    hits = GlobalSearch::search(data, QStringLiteral("田中"));
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].id, byAffiliation->id);
    // The match was the companion's affiliation, not its name, so no 同行 part is added.
    EXPECT_EQ(hits[0].subtitle, QStringLiteral("2025/06/03 / 北浜 / 撤去"));
    EXPECT_EQ(hits[1].id, twoBlocks->id);
    // Only the two matching companions are named, joined by 、; 木村 is left out, and the second
    // block with a match is not shown.
    EXPECT_EQ(hits[1].subtitle, QStringLiteral("2025/06/03 / 北浜 / 同行: 田中一郎、田中次郎"));
    EXPECT_EQ(hits[2].id, byList->id);
    // A match in the plain companion list shows the block without naming the companion.
    EXPECT_EQ(hits[2].subtitle, QStringLiteral("2025/06/03 / 梅田"));
    EXPECT_EQ(hits[3].id, empty->id);
    EXPECT_EQ(hits[3].title, QStringLiteral("2025/06/03　田中"));
    // A report with no blocks has the date alone as its subtitle.
    EXPECT_EQ(hits[3].subtitle, QStringLiteral("2025/06/03"));
}

// Parallel arrays: index i of labels and icons belongs to kinds[i].
TEST(GlobalSearchTest, LabelsAndIcons) {
    const SearchKind kinds[] = {SearchKind::site, SearchKind::report, SearchKind::employee, SearchKind::externalSupport,
                                SearchKind::supportCompany};
    const char* labels[] = {"現場", "日報", "自社社員", "外部応援", "応援会社"};
    const char* icons[] = {"apartment", "description", "person", "handshake", "business"};
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(label(kinds[i]), QString::fromUtf8(labels[i]));
        EXPECT_EQ(iconName(kinds[i]), QString::fromLatin1(icons[i]));
    }
}

// The preview must equal the full search result cut into runs of one kind, keeping every count but
// only the first four hits of each run.
TEST(GlobalSearchTest, PreviewCountsEveryMatchAndKeepsTheFirstHitsOfEachKind) {
    Data data;
    // Five sites match both 田中 and ビル, one more than the preview keeps.
    for (int i = 0; i < 5; ++i) data.sites.push_back(site(QStringLiteral("田中ビル%1").arg(i)));
    data.employees.push_back(employee(QStringLiteral("田中一郎")));
    data.employees.push_back(employee(QStringLiteral("佐藤")));
    for (int i = 0; i < 6; ++i)
        data.reports.push_back(report(QStringLiteral("田中%1").arg(i),
                                      {block(QStringLiteral("本町"), QStringLiteral("配線"))},
                                      DateTime::local(2025, 6, 1 + i)));
    data.externalSupportCompanies.push_back(
        std::make_shared<ExternalSupportCompany>(ExternalSupportCompany{"c1", QStringLiteral("田中工業"), {}, {}}));

    // The queries cover a padded query, a query matching one kind only, one matching a single
    // employee, one matching nothing and one of white space alone. The last two must give no
    // groups.
    const QStringList queries = {QStringLiteral(" 田中"), QStringLiteral("ビル"), QStringLiteral("佐藤"),
                                 QStringLiteral("該当なし"), QStringLiteral("　")};
    for (const QString& query : queries) {
        const auto hits = GlobalSearch::search(data, query);
        const SearchPreview preview = GlobalSearch::preview(data, query, 4);
        // The preview is the full result, grouped by kind in first-seen order and cut to four per kind.
        std::vector<SearchPreview::Group> expected;
        for (const SearchHit& h : hits) {
            // A new group starts whenever the kind changes. This relies on search returning each
            // kind as one contiguous run.
            if (expected.empty() || expected.back().kind != h.kind) expected.push_back({h.kind, 0, {}});
            ++expected.back().count;
            if (expected.back().first.size() < 4) expected.back().first.push_back(h);
        }
        ASSERT_EQ(preview.groups.size(), expected.size()) << query.toStdString();
        for (std::size_t g = 0; g < expected.size(); ++g) {
            EXPECT_EQ(preview.groups[g].kind, expected[g].kind);
            EXPECT_EQ(preview.groups[g].count, expected[g].count);
            ASSERT_EQ(preview.groups[g].first.size(), expected[g].first.size());
            for (std::size_t i = 0; i < expected[g].first.size(); ++i) {
                EXPECT_EQ(preview.groups[g].first[i].id, expected[g].first[i].id);
                EXPECT_EQ(preview.groups[g].first[i].title, expected[g].first[i].title);
                EXPECT_EQ(preview.groups[g].first[i].subtitle, expected[g].first[i].subtitle);
            }
        }
    }
    // For 田中, the 5 sites, 1 employee, 1 company and 6 reports give four groups, with reports
    // last. The site and report counts exceed the four hits kept.
    const SearchPreview tanaka = GlobalSearch::preview(data, QStringLiteral("田中"), 4);
    ASSERT_EQ(tanaka.groups.size(), 4u);
    EXPECT_EQ(tanaka.groups[0].count, 5);
    EXPECT_EQ(tanaka.groups[3].kind, SearchKind::report);
    EXPECT_EQ(tanaka.groups[3].count, 6);
    EXPECT_EQ(tanaka.groups[3].first.size(), 4u);
}

namespace {

// The matching rule as written, record by record, for comparing with the search (which keeps reports
// folded between searches).
std::vector<std::pair<QString, QString>> referenceReportHits(const Data& data, const QString& query) {
    // QString::trimmed also strips U+3000, so this needle equals the one GlobalSearch::needle
    // gives.
    const QString n = query.trimmed().toLower();
    // An empty shown-block id stands for a hit report that has no blocks.
    std::vector<std::pair<QString, QString>> out;  // id and the shown block's id
    if (n.isEmpty()) return out;
    // Lowers each text at every call: slow, but with no state that could go stale between
    // searches.
    const auto m = [&](const QString& t) { return t.toLower().contains(n); };
    for (const auto& r : data.reports) {
        const Work* shown = nullptr;
        for (const Work& w : r->works) {
            // The searched block fields: site text, address, content, plain companions, and
            // companion names and affiliations.
            bool any = m(w.sourceSite) || m(w.address) || m(w.content);
            for (const QString& c : w.companions) any = any || m(c);
            for (const CompanionDetail& c : w.companionDetails) any = any || m(c.name) || m(c.affiliation);
            if (any) {
                shown = &w;
                break;
            }
        }
        // A report with no matching block is kept only if its id or worker matches.
        if (!shown && !m(r->id) && !m(r->worker)) continue;
        // With no matching block the first block is shown. A report without blocks shows none.
        if (!shown && !r->works.empty()) shown = &r->works.front();
        out.emplace_back(r->id, shown ? shown->id : QString());
    }
    return out;
}

// Rebuilds the same pairs from the real search. The shown block is taken to be the first of the
// report's blocks whose site text occurs in the hit's subtitle.
void expectSameReports(const Data& data, const QStringList& queries, const char* step) {
    for (const QString& q : queries) {
        std::vector<std::pair<QString, QString>> got;
        for (const SearchHit& h : GlobalSearch::search(data, q)) {
            if (h.kind != SearchKind::report) continue;
            QString shownId;
            for (const auto& r : data.reports)
                if (r->id == h.id)
                    for (const Work& w : r->works)
                        if (!w.sourceSite.isEmpty() && h.subtitle.contains(w.sourceSite)) {
                            // The break leaves only the inner block loop; each report id is
                            // unique, so only one report matches.
                            shownId = w.id;
                            break;
                        }
            got.emplace_back(h.id, shownId);
        }
        // The step label tells which stage of the data changes failed.
        EXPECT_EQ(got, referenceReportHits(data, q)) << step << " / " << q.toStdString();
    }
}

}  // namespace

// Forty reports with 0, 1 or 2 blocks (i % 3), four workers in turn and content numbers i*7 % 13.
// The expected report hits are then checked after each kind of data change.
TEST(GlobalSearchTest, ReportsFollowEveryChangeOfTheData) {
    Data data;
    const QStringList workers = {"田中 一郎", "Sato Hanako", "鈴木", "ÉMILE"};
    for (int i = 0; i < 40; ++i) {
        std::vector<Work> works;
        for (int b = 0; b < i % 3; ++b) {
            // Block site texts such as 現場12-1 are unique within a report and never contained in
            // one another, which expectSameReports needs to find the shown block.
            Work w =
                block(QStringLiteral("現場%1-%2").arg(i).arg(b), QStringLiteral("Wiring 配線 %1").arg(i * 7 % 13),
                      {companion(QStringLiteral("木村%1").arg(i % 5), b ? QStringLiteral("田中工業") : QString())});
            // Every fourth report's blocks also carry Yamada in the plain companion list.
            if (i % 4 == 0) w.companions << QStringLiteral("Yamada");
            works.push_back(std::move(w));
        }
        data.reports.push_back(report(workers[i % 4], std::move(works), DateTime::local(2025, 1, 1 + i % 28)));
        // Ids like 000000007-abcd, zero-padded to two digits so they are unique and can be hit by
        // the queries 07 and -ABCD.
        data.reports.back()->id = QStringLiteral("0000000%1-abcd").arg(i, 2, 10, QLatin1Char('0'));
    }
    // The queries cover a worker with a space, ASCII case, content, companion name, plain
    // companion, accented case, affiliation, id text and site text. z matches nothing until the
    // edits below bring in z.
    const QStringList queries = {"田中", "sato",  "WIRING", "木村3",    "yamada", "é",
                                 "工業", "-ABCD", "07",     "現場12-1", "z"};
    expectSameReports(data, queries, "start");

    // Edits in place, of the same length and of another.
    data.reports[1]->worker[0] = QLatin1Char('Z');
    // The edits change texts in place behind existing pointers, so the search must see changes
    // that keep the record count and order.
    data.reports[5]->works[1].content = QStringLiteral("zebra");
    data.reports[8]->works[0].companionDetails[0].name = QStringLiteral("ZZ");
    data.reports[11]->works[0].companions.push_back(QStringLiteral("Zorro"));
    data.reports[14]->works.push_back(block(QStringLiteral("z現場"), QString()));
    data.reports[17]->works[0].companionDetails.push_back(companion(QStringLiteral("zz")));
    // Changing a report id must also move it in id matches.
    data.reports[20]->id = QStringLiteral("zz-new-id");
    expectSameReports(data, queries, "edited");

    // Reports removed, inserted at the front, replaced by a new record, and moved.
    data.reports.erase(data.reports.begin() + 3);
    // Inserting at the front shifts every later index; the next two steps replace one record with
    // a new object and swap two.
    data.reports.insert(data.reports.begin(), report(QStringLiteral("Zeta"), {}, DateTime::local(2025, 2, 1)));
    data.reports[10] =
        report(QStringLiteral("田中 z"), {block(QStringLiteral("北浜"), QString())}, DateTime::local(2025, 2, 2));
    std::swap(data.reports[2], data.reports[30]);
    expectSameReports(data, queries, "rearranged");

    // A needle that cannot be matched through the folded texts still follows the rule.
    data.reports[4]->worker = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // Only this one query is checked here. The reference treats the embedded NUL as an ordinary
    // character, so the search must too.
    expectSameReports(data, {QStringLiteral("a") + QChar(0) + QStringLiteral("b")}, "separator");
    data.reports.clear();
    // With every report gone, no query may return a report hit.
    expectSameReports(data, queries, "empty");
}
