/*
 * Checks the data model against its JSON form and the ISO date-time text it uses. It covers how
 * DateTime writes and parses values, and how Data and each record read fields: defaults,
 * truncation, and which error type each bad value throws. It checks what they write back, and that
 * a realistic fixture survives read, clone and write byte for byte. It also pins down the legacy
 * support-company rule, which derives a company id from a worker's affiliation text, the nesting
 * limit of parseJsonText, two Data helpers, and exportCopy, which must give an export worker
 * records of its own.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/model/models.h"
#include "core/storage/data_file.h"
#include "core/storage/file_io.h"

using namespace kobarun;

namespace {

// Shorthand so that the raw-string literals below become Json values.
Json parse(const char* text) { return Json::parse(text); }

}  // namespace

TEST(DateTimeTest, WritesMillisecondsAndMicrosecondsOnlyWhenNeeded) {
    EXPECT_EQ(DateTime::local(2025, 5, 3, 8, 30).toIsoString(), "2025-05-03T08:30:00.000");
    EXPECT_EQ(DateTime::local(2025, 5, 3, 8, 30, 0, 123000).toIsoString(), "2025-05-03T08:30:00.123");
    // 123456 microseconds need all six digits, while 123000 on the line above fits in milliseconds
    // and prints three.
    EXPECT_EQ(DateTime::local(2025, 5, 3, 8, 30, 0, 123456).toIsoString(), "2025-05-03T08:30:00.123456");
    // A single microsecond still forces six digits, and utc() adds the trailing Z.
    EXPECT_EQ(DateTime::utc(2025, 5, 3, 8, 30, 0, 1).toIsoString(), "2025-05-03T08:30:00.000001Z");
}

TEST(DateTimeTest, ParsesTheCommonIsoForms) {
    struct Case {
        const char* text;
        const char* written;
    };
    // Each input is parsed and written back, and offsets are folded into UTC: +09:00 takes 08:30
    // back to 23:30 on the previous day, and -0130 moves it forward to 10:00, both ending in Z. A
    // seventh fraction digit is dropped, not rounded, and the basic form without separators is
    // accepted.
    const Case cases[] = {
        {"2025-05-03", "2025-05-03T00:00:00.000"},
        {"2025-05-03T08:30", "2025-05-03T08:30:00.000"},
        {"2025-05-03 08:30:15", "2025-05-03T08:30:15.000"},
        {"2025-05-03T08:30:15.5", "2025-05-03T08:30:15.500"},
        {"2025-05-03T08:30:15.123456", "2025-05-03T08:30:15.123456"},
        {"2025-05-03T08:30:15.1234567", "2025-05-03T08:30:15.123456"},
        {"20250503T083015", "2025-05-03T08:30:15.000"},
        {"2025-05-03T08:30:00Z", "2025-05-03T08:30:00.000Z"},
        {"2025-05-03T08:30:00+09:00", "2025-05-02T23:30:00.000Z"},
        {"2025-05-03T08:30:00-0130", "2025-05-03T10:00:00.000Z"},
    };
    for (const Case& c : cases) {
        auto v = DateTime::parse(QString::fromUtf8(c.text));
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(v->toIsoString(), QString::fromUtf8(c.written)) << c.text;
    }
    // Impossible dates and times, a wrong separator and an offset minute of 99 must all give no
    // value rather than a clamped one.
    for (const char* bad :
         {"", "yesterday", "2025-13-01", "2025-02-30", "2025-05-03T25:00", "2025/05/03", "2025-05-03T08:30:00+09:99"}) {
        EXPECT_FALSE(DateTime::parse(QString::fromUtf8(bad)).has_value()) << bad;
    }
}

TEST(DateTimeTest, ExpandedYearsReadBackWithinTheCountableRange) {
    // Years past four digits carry a sign and six digits, and these extremes must write back to
    // exactly the text they came from.
    for (const char* text :
         {"+099999-12-31T23:59:59.999999Z", "-099999-01-01T00:00:00.000", "+012025-05-03T08:30:00.000"}) {
        const auto v = DateTime::parse(QString::fromUtf8(text));
        ASSERT_TRUE(v.has_value()) << text;
        EXPECT_EQ(v->toIsoString(), QString::fromUtf8(text));
    }
    // Found by fuzzing: the microseconds of year 332025 overflowed (undefined behaviour) instead of failing.
    // Also found by fuzzing: an offset carried the instant into year 100000, written but not read again.
    for (const char* text : {"332025-05-03T08:30:00.5-0330", "+100000-01-01", "-100000-01-01T00:00:00Z", "999999-12-31",
                             "999991231T23-21", "+099999-12-31T23:59:59.999999-00:01", "-099999-01-01T00:00:00+00:01"})
        EXPECT_FALSE(DateTime::parse(QString::fromUtf8(text)).has_value()) << text;
    // The offset is subtracted, so +00:01 moves this instant back to 23:58:59.999999 in year
    // 99999, which is still in range; -00:01 in the list above carries it into year 100000 and
    // fails.
    EXPECT_TRUE(DateTime::parse(QStringLiteral("+099999-12-31T23:59:59.999999+00:01")).has_value());
}

TEST(DataJsonTest, EmptyObjectReadsAsEmptyDataAndWritesAllElevenKeys) {
    // An empty object takes every default: no records, 480 minutes per working day and no
    // introduction date.
    Data d = Data::fromJson(Json::object());
    EXPECT_TRUE(d.reports.empty());
    EXPECT_EQ(d.laborMinutesPerDay, 480);
    EXPECT_FALSE(d.introducedAt.has_value());
    const Json j = d.toJson();
    std::vector<std::string> keys;
    // Keys are collected in written order, so the check fixes the output order and not just the
    // set of keys.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"employees", "externalSupports", "externalSupportCompanies", "sites",
                                              "reports", "issues", "audit", "companyHolidays", "introducedAt",
                                              "lastBackupAt", "laborMinutesPerDay"}));
    // Absent optional dates are written as null rather than left out, which keeps all eleven keys.
    EXPECT_TRUE(j["introducedAt"].is_null());
    // encodeDataFile must match a two-space indented dump of the same value exactly.
    EXPECT_EQ(encodeDataFile(d), j.dump(2));
}

TEST(DataJsonTest, LaborMinutesPerDayRules) {
    // A fractional number is truncated, 450.9 to 450, and null falls back to 480; a string, even a
    // numeric one, throws TypeError.
    EXPECT_EQ(Data::fromJson(parse(R"({"laborMinutesPerDay": 450.9})")).laborMinutesPerDay, 450);
    EXPECT_EQ(Data::fromJson(parse(R"({"laborMinutesPerDay": null})")).laborMinutesPerDay, 480);
    EXPECT_THROW(Data::fromJson(parse(R"({"laborMinutesPerDay": "480"})")), TypeError);
}

TEST(DataJsonTest, SupportCompanyRuleMakesLegacyCompaniesOnce) {
    // s1 and s2 share an affiliation that has no company. s3 points at a missing company but names
    // an existing one, and s4 has an empty affiliation.
    Data d = Data::fromJson(parse(R"({
      "externalSupports": [
        {"id": "s1", "name": "A", "affiliation": "AB", "createdAt": "2024-01-02T03:04:05.000"},
        {"id": "s2", "name": "B", "affiliation": "AB", "createdAt": "2024-02-02T03:04:05.000"},
        {"id": "s3", "name": "C", "affiliation": "鈴木組", "companyId": "gone", "createdAt": "2024-02-02T03:04:05.000"},
        {"id": "s4", "name": "D", "affiliation": "", "createdAt": "2024-02-02T03:04:05.000"}
      ],
      "externalSupportCompanies": [
        {"id": "c1", "name": "鈴木組", "createdAt": "2023-01-01T00:00:00.000"}
      ]})"));
    // Only one company is added for AB, however many workers carry it, and it is appended after
    // c1.
    ASSERT_EQ(d.externalSupportCompanies.size(), 2u);
    // The legacy id is legacy- followed by each UTF-16 code unit of the name in lowercase hex,
    // joined by hyphens: A and B give 41 and 42.
    EXPECT_EQ(d.externalSupportCompanies[1]->id, "legacy-41-42");
    EXPECT_EQ(d.externalSupportCompanies[1]->name, "AB");
    // The new company takes the creation time of s1, the first worker carrying that affiliation.
    EXPECT_EQ(d.externalSupportCompanies[1]->createdAt.toIsoString(), "2024-01-02T03:04:05.000");
    EXPECT_EQ(*d.externalSupports[0]->companyId, "legacy-41-42");
    EXPECT_EQ(*d.externalSupports[1]->companyId, "legacy-41-42");
    // A dangling companyId is replaced by the company whose name equals the affiliation.
    EXPECT_EQ(*d.externalSupports[2]->companyId, "c1");
    // An empty affiliation makes no company and leaves the link empty.
    EXPECT_FALSE(d.externalSupports[3]->companyId.has_value());
    EXPECT_EQ(legacyCompanyId(QStringLiteral("鈴木")), "legacy-9234-6728");
}

TEST(DataJsonTest, RecordReadingRulesAndErrorKinds) {
    // An unrecognised companion type reads as unknown instead of failing, and minutes are
    // truncated, 90.7 to 90; a missing field gives 0.
    const CompanionDetail c = CompanionDetail::fromJson(parse(R"({"type": "helper", "workMinutes": 90.7})"));
    EXPECT_EQ(c.type, CompanionType::unknown);
    EXPECT_EQ(c.workMinutes, 90);
    EXPECT_EQ(CompanionDetail::fromJson(Json::object()).workMinutes, 0);

    // An unrecognised status throws ArgumentError, while a missing one defaults to active.
    EXPECT_THROW(Site::fromJson(parse(R"({"id":"a","name":"n","status":"closed","createdAt":"2024-01-01"})")),
                 ArgumentError);
    EXPECT_EQ(Site::fromJson(parse(R"({"id":"a","name":"n","createdAt":"2024-01-01"})")).status, SiteStatus::active);
    // The error type tells the cause: an unparseable date is a FormatError, and a wrong or missing
    // type is a TypeError, also inside lists such as aliases.
    EXPECT_THROW(Site::fromJson(parse(R"({"id":"a","name":"n","createdAt":"someday"})")), FormatError);
    EXPECT_THROW(Site::fromJson(parse(R"({"id":"a","name":3,"createdAt":"2024-01-01"})")), TypeError);
    EXPECT_THROW(Site::fromJson(parse(R"({"id":"a","createdAt":"2024-01-01"})")), TypeError);
    EXPECT_THROW(Site::fromJson(parse(R"({"id":"a","name":"n","aliases":[1],"createdAt":"2024-01-01"})")), TypeError);
    // Work times must be integers, so 480.0 is refused here, unlike laborMinutesPerDay, which
    // truncates.
    EXPECT_THROW(Work::fromJson(parse(R"({"id":"w","sourceSite":"s","start":480.0,"end":1020,"breakMinutes":60})")),
                 TypeError);
    EXPECT_THROW(Data::fromJson(parse(R"({"sites": [1]})")), TypeError);

    // The two header dates are lenient: an unreadable one becomes empty, and the number 20250503
    // is read as that date at local midnight.
    Data d = Data::fromJson(parse(R"({"introducedAt": "not a date", "lastBackupAt": 20250503})"));
    EXPECT_FALSE(d.introducedAt.has_value());
    ASSERT_TRUE(d.lastBackupAt.has_value());
    EXPECT_EQ(d.lastBackupAt->toIsoString(), "2025-05-03T00:00:00.000");
}

TEST(DataJsonTest, WritingRules) {
    Work w =
        Work::fromJson(parse(R"({"id":"w","sourceSite":"s","start":480,"end":1020,"breakMinutes":60,"photoMemo":""})"));
    // An empty photo memo is left out of the written record but still reads back as an empty
    // string.
    EXPECT_FALSE(w.toJson().contains("photoMemo"));
    EXPECT_EQ(w.photoMemo, "");

    const CompanyHoliday h = CompanyHoliday::fromJson(parse(R"({"date":"2025-05-03T15:30:00.000"})"));
    // A holiday without a name gets the default name, and its date is written at midnight,
    // dropping the 15:30 it was read with.
    EXPECT_EQ(h.name, "会社休日");
    EXPECT_EQ(h.toJson()["date"], "2025-05-03T00:00:00.000");

    const AuditEntry utc =
        AuditEntry::fromJson(parse(R"({"at":"2025-05-03T01:02:03.000Z","action":"a","target":"t"})"));
    // Audit times keep whether they were UTC: the Z survives a round trip, and a local time is not
    // given one.
    EXPECT_EQ(utc.toJson()["at"], "2025-05-03T01:02:03.000Z");
    const AuditEntry local =
        AuditEntry::fromJson(parse(R"({"at":"2025-05-03T01:02:03.000","action":"a","target":"t"})"));
    EXPECT_EQ(local.toJson()["at"], "2025-05-03T01:02:03.000");
}

TEST(DataJsonTest, OriginalKeepsOrderNumbersAndNonAscii) {
    const char* text =
        R"({"z": 1, "a": 480.0, "b": [1, 2.5, "日本語"], "e": {}, "n": null, "big": 18446744073709551615})";
    const Json original = parse(text);
    const OriginalJson o = OriginalJson::fromValue(original);
    // The kept value dumps exactly like the parsed input: keys stay in written order (z before a),
    // 480.0 stays a float, the largest unsigned 64-bit value survives, and non-ASCII text is not
    // escaped.
    EXPECT_EQ(o.value().dump(), original.dump());
    EXPECT_NE(o.value().dump().find(R"("a":480.0)"), std::string::npos);
    EXPECT_NE(o.value().dump().find("日本語"), std::string::npos);
    // Only objects can be kept as an original, so an array throws TypeError.
    EXPECT_THROW(OriginalJson::fromValue(parse("[1]")), TypeError);
}

namespace {

// Reads a file from the fixtures directory, whose path the build supplies through
// KOBARUN_FIXTURES_DIR.
std::string fixture(const char* name) {
    return fileio::readFile(QStringLiteral(KOBARUN_FIXTURES_DIR "/") + QString::fromUtf8(name));
}

}  // namespace

TEST(DataFileTest, RealisticDocumentIsWrittenBackByteForByte) {
    const std::string text = fixture("data_realistic.json");
    const Data d = Data::fromJson(Json::parse(text));
    ASSERT_EQ(d.reports.size(), 2u);
    // Three ways of writing must each reproduce the fixture's bytes: the file encoder, a plain
    // two-space dump, and the encoder on a clone.
    EXPECT_EQ(encodeDataFile(d), text);
    EXPECT_EQ(d.toJson().dump(2), text);
    EXPECT_EQ(encodeDataFile(d.clone()), text);

    // Spot checks that the values were really read, not passed through.
    EXPECT_EQ(d.reports[0]->receivedAt.microsecond(), 123456);
    EXPECT_FALSE(d.reports[0]->receivedAt.isUtc());
    EXPECT_TRUE(d.lastBackupAt->isUtc());
    EXPECT_EQ(d.reports[0]->works[0].companionDetails[1].externalSupportId, "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");
    EXPECT_EQ(d.laborMinutesPerDay, 450);
    // The kept original must still tell floats from integers, or writing it back would change the
    // numbers.
    const Json original = d.reports[0]->original.value();
    EXPECT_TRUE(original["ratio"].is_number_float());
    EXPECT_TRUE(original["revision"].is_number_integer());
}

TEST(DataFileTest, LegacyAffiliationsGainTheirCompaniesOnRead) {
    // The fixture as an older program wrote it: the worker has only his affiliation text.
    Json older = Json::parse(fixture("data_realistic.json"));
    // Clearing the link and erasing the second company turns the fixture back into the older form.
    older["externalSupports"][0]["companyId"] = nullptr;
    older["externalSupportCompanies"].erase(1);
    const Data d = Data::fromJson(older);
    // The company rebuilt from the affiliation must equal the erased entry exactly, since its id
    // and fields come only from the worker's data.
    EXPECT_EQ(encodeDataFile(d), fixture("data_realistic.json"));
    EXPECT_EQ(*d.externalSupports[0]->companyId, "legacy-5c71-7530-5de5-696d");
    // A worker keeps a renamed company that still exists; the rule is stable across reads.
    EXPECT_EQ(*d.externalSupports[1]->companyId, "d4e5f6a7-b8c9-4d0e-9f2a-3b4c5d6e7f80");
    // Reading what was written gives the same bytes again, so the rule does not add another
    // company on each load.
    EXPECT_EQ(encodeDataFile(Data::fromJson(d.toJson())), encodeDataFile(d));
}

TEST(DataFileTest, LegacyIdUsesUtf16CodeUnits) {
    // A character outside the BMP is two code units.
    EXPECT_EQ(legacyCompanyId(QString::fromUtf8("A🏗")), "legacy-41-d83c-dfd7");
    // The ideographic space is not trimmed here and yields 3000, unlike ensureSupportCompany,
    // which trims it.
    EXPECT_EQ(legacyCompanyId(QString::fromUtf8("\xE3\x80\x80")), "legacy-3000");
}

TEST(DataFileTest, EmptyListsAndObjectsUseTheShortForm) {
    // A report with one default work and an original holding empty containers exercises the short
    // form in both records and originals.
    Data d;
    auto r = std::make_shared<Report>();
    r->id = "r";
    r->original = OriginalJson::fromValue(Json::parse(R"({"a": {}, "b": [], "c": [{}], "d": "é"})"));
    Work w;
    w.id = "w";
    r->works.push_back(w);
    d.reports.push_back(r);
    const std::string text = encodeDataFile(d);
    EXPECT_EQ(text, d.toJson().dump(2));
    // An empty object is written as {} on one line, not opened over two lines.
    EXPECT_NE(text.find("\"a\": {},"), std::string::npos);
    EXPECT_NE(text.find("\"companions\": [],"), std::string::npos);
    // Non-ASCII text is written as UTF-8, not as an escape.
    EXPECT_NE(text.find("é"), std::string::npos);
    // The file ends at the closing brace, with no trailing newline.
    EXPECT_EQ(text.back(), '}');
}

TEST(JsonTextTest, RefusesBrokenAndTooDeeplyNestedText) {
    // Brackets inside a string do not count toward nesting.
    EXPECT_EQ(parseJsonText(R"({"a": "[[[[", "b": [1]})")["b"][0], 1);
    EXPECT_THROW(parseJsonText("{\"a\": "), FormatError);
    // A byte that is not valid UTF-8 is refused as a FormatError.
    EXPECT_THROW(parseJsonText("\xff"), FormatError);
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // 100000 levels are refused and 100 below are accepted, so the depth limit lies between the
    // two.
    EXPECT_THROW(parseJsonText(deep), FormatError);
    const std::string fine = std::string(100, '[') + std::string(100, ']');
    EXPECT_NO_THROW(parseJsonText(fine));
}

TEST(DataHelpersTest, EnsureSupportCompanyFindsTrimmedNameOrCreatesOne) {
    Data d;
    // A name of only spaces makes no company and returns nullptr.
    EXPECT_EQ(ensureSupportCompany(d, QStringLiteral("   ")), nullptr);
    EXPECT_TRUE(d.externalSupportCompanies.empty());
    auto made = ensureSupportCompany(d, QStringLiteral(" 鈴木工業 "));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "鈴木工業");
    // A new company gets a 36-character id, the textual UUID form.
    EXPECT_EQ(made->id.size(), 36);
    // The same name with different white space finds the existing company, so the list still holds
    // one.
    EXPECT_EQ(ensureSupportCompany(d, QStringLiteral("鈴木工業　")), made);  // full-width space is trimmed too
    EXPECT_EQ(d.externalSupportCompanies.size(), 1u);
}

TEST(DataHelpersTest, CompanionNeedsActionByTypeAndLink) {
    CompanionDetail c;
    // Unknown and other types always need action, even when an employee is linked.
    for (CompanionType t : {CompanionType::unknown, CompanionType::other}) {
        c.type = t;
        c.employeeId = QStringLiteral("e");
        EXPECT_TRUE(companionNeedsAction(c));
    }
    c = CompanionDetail();
    c.type = CompanionType::employee;
    EXPECT_TRUE(companionNeedsAction(c));
    c.employeeId = QStringLiteral("e");
    EXPECT_FALSE(companionNeedsAction(c));
    c = CompanionDetail();
    c.type = CompanionType::externalSupport;
    c.employeeId = QStringLiteral("e");
    // An external-support companion is judged by its support link alone; an employee link does not
    // settle it.
    EXPECT_TRUE(companionNeedsAction(c));
    c.externalSupportId = QStringLiteral("s");
    EXPECT_FALSE(companionNeedsAction(c));
}

// An export worker reads its copy while the window changes the data: the copy holds what outputs read, as
// records of its own, and nothing else.
TEST(DataExportCopyTest, TakesTheMastersTheChosenReportsAndTheRuleAsOwnRecords) {
    Data live;
    live.employees.push_back(
        Data::make(Employee(QStringLiteral("e1"), QStringLiteral("山田"), DateTime::local(2025, 1, 1))));
    live.externalSupports.push_back(Data::make(ExternalSupport(
        QStringLiteral("s1"), QStringLiteral("鈴木"), QStringLiteral("田中工業"), DateTime::local(2025, 1, 1))));
    // Creates the company for the support's affiliation, so the companies list is not empty.
    ensureSupportCompany(live, QStringLiteral("田中工業"));
    live.sites.push_back(
        Data::make(Site(QStringLiteral("site-1"), QStringLiteral("本町ビル"), DateTime::local(2025, 1, 1))));
    for (const char* id : {"r1", "r2", "r3"}) {
        auto r = std::make_shared<Report>();
        r->id = QString::fromLatin1(id);
        live.reports.push_back(r);
    }
    live.issues.push_back(
        std::make_shared<Issue>(Issue{newUuid(), QStringLiteral("a.tavek"), QStringLiteral("x"), {}}));
    live.audit.push_back(std::make_shared<AuditEntry>(AuditEntry{DateTime::local(2025, 1, 2), "操作", "対象", {}}));
    live.companyHolidays.push_back(std::make_shared<CompanyHoliday>(CompanyHoliday{DateTime::local(2025, 6, 10)}));
    live.introducedAt = DateTime::local(2025, 1, 1);
    live.lastBackupAt = DateTime::local(2025, 6, 1);
    live.laborMinutesPerDay = 450;
    live.laborRounding = LaborRounding{25, LaborRoundingDirection::up};

    // Chosen reports in the caller's order; an empty place is passed over.
    const Data copy = live.exportCopy({live.reports[2], nullptr, live.reports[0]});
    ASSERT_EQ(copy.reports.size(), 2u);
    EXPECT_EQ(copy.reports[0]->id, "r3");
    EXPECT_EQ(copy.reports[1]->id, "r1");
    // The report pointers differ, so the copy holds report objects of its own.
    EXPECT_NE(copy.reports[0], live.reports[2]);

    // Each list must match value for value while sharing no pointer with the live data.
    const auto sameButOwn = [](const auto& mine, const auto& theirs, const char* what) {
        ASSERT_EQ(mine.size(), theirs.size()) << what;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            EXPECT_EQ(*mine[i], *theirs[i]) << what;
            EXPECT_NE(mine[i], theirs[i]) << what;
        }
    };
    sameButOwn(copy.employees, live.employees, "employees");
    sameButOwn(copy.externalSupports, live.externalSupports, "supports");
    sameButOwn(copy.externalSupportCompanies, live.externalSupportCompanies, "companies");
    sameButOwn(copy.sites, live.sites, "sites");
    EXPECT_EQ(copy.introducedAt, live.introducedAt);
    EXPECT_EQ(copy.laborMinutesPerDay, 450);
    EXPECT_EQ(copy.laborRounding, live.laborRounding);

    // Issues, audit entries, holidays and the last backup time are not carried into the copy.
    EXPECT_TRUE(copy.issues.empty());
    EXPECT_TRUE(copy.audit.empty());
    EXPECT_TRUE(copy.companyHolidays.empty());
    EXPECT_EQ(copy.lastBackupAt, std::nullopt);

    // Renaming a live site after copying must not reach the copy's site.
    live.sites[0]->name = QStringLiteral("改名後");
    EXPECT_EQ(copy.sites[0]->name, "本町ビル");
}
