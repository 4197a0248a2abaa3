/*
 * Renders a contractor ledger result as an A4 landscape PDF: a summary table with one row per
 * contractor, then a detail table with one row per entry, each closed by a grand-total row from
 * result.totals(). Header and footer bands come from callbacks given the page number and page
 * count; the footer carries the rule's explanation. Entries that may be duplicates get a "※" mark,
 * and notices about excluded and possibly duplicated entries follow the tables. build returns the
 * finished bytes, and write hands them to Exporter::replaceFile.
 */
#include "core/output/contractor_ledger_pdf.h"

#include "core/model/format.h"
#include "core/output/exporter.h"
#include "core/output/pdf_document.h"

namespace kobarun {

std::string ContractorLedgerPdfService::build(const ContractorLedgerResult& result) {
    PdfDocument doc(PdfPageSetup::a4Landscape());
    const PdfTextStyle body;
    const QString title = QStringLiteral("外注先別 稼働・支払予定台帳");
    const QString period =
        format::date(result.range.startDate()) + QStringLiteral("〜") + format::date(result.range.endDate());
    doc.setTitle(title + QLatin1Char(' ') + period);
    // Captures by value, so the band callback holds its own copies of the title, period and style.
    doc.setHeader(
        [=](int, int) {
            return PdfBand{title, body.withBold().withSize(18), period, body.withBold().withSize(10)};
        },
        6);
    // The rule behind every figure, on every page.
    const QString rule = result.rule.explanation();
    doc.setFooter(
        [=](int page, int pages) {
            // The page and the page count come from the document, so the "3 / 7" text is filled in
            // only while pages are laid out.
            const PdfTextStyle small = body.withSize(8).withColor(PdfColor::gray255(97));
            return PdfBand{rule, small, QStringLiteral("%1 / %2").arg(page).arg(pages), small};
        },
        6);

    const QString pending = QStringLiteral("算出未完了");
    const auto right = PdfAlign::right;
    // The grand total closes both tables, as in the workbook: every contractor over the whole period.
    const ContractorLedgerTotals all = result.totals();
    const auto allCost = all.projectedCost();
    // When no projected cost can be given, the cell reads 算出未完了 instead of an amount.
    const QString allAmount = allCost ? format::yen(*allCost) : pending;
    const QString allLabor = format::fixed(all.totalLabor(), 2);
    const PdfTableRowLook totalLook{true, PdfColor::rgb255(0xF1, 0xF3, 0xF4)};

    doc.space(10);
    doc.text(QStringLiteral("外注先別集計"), body.withBold().withSize(13), true);
    doc.space(6);
    PdfTable summary;
    summary.columns = {{QStringLiteral("外注先"), 3.2},
                       {QStringLiteral("出勤日数"), 1, right},
                       {QStringLiteral("延べ人数"), 1, right},
                       {QStringLiteral("合計人工"), 1, right},
                       {QStringLiteral("支払予定額"), 1.4, right}};
    summary.headerStyle = body.withBold().withSize(9);
    summary.bodyStyle = body.withSize(8);
    // "※" marks what may pay one day of a helper twice; the totals keep it, as the ledger's rules do.
    const QString mark = QStringLiteral("※");
    for (const auto& g : result.groups) {
        const auto cost = g.projectedCost();
        const PossibleDuplicates duplicates = g.possibleDuplicates();
        // A contractor with possible duplicates gets a second line in its name cell: the name, a
        // newline, then ※ and the duplicates text.
        const QString name =
            duplicates.any() ? g.name + QLatin1Char('\n') + mark + possibleDuplicatesText(duplicates) : g.name;
        summary.rows.push_back({name, QString::number(g.attendanceDays()) + QStringLiteral("日"),
                                QString::number(g.extendedPeople()) + QStringLiteral("人"),
                                format::fixed(g.totalLabor(), 2), cost ? format::yen(*cost) : pending});
    }
    // An empty result gets no total row; looks is sized to the rows so that only the appended last
    // row takes the shaded total look.
    if (!result.groups.empty()) {
        // Attendance days are left blank in the total row; only people, labor and amount are
        // summed.
        summary.rows.push_back({QStringLiteral("合計"), QString(),
                                QString::number(all.extendedPeople()) + QStringLiteral("人"), allLabor, allAmount});
        summary.looks.resize(summary.rows.size());
        summary.looks.back() = totalLook;
    }
    doc.table(summary);

    doc.space(14);
    doc.text(QStringLiteral("稼働明細"), body.withBold().withSize(13), true);
    doc.space(6);
    PdfTable details;
    details.columns = {{QStringLiteral("日付"), 1.05},
                       {QStringLiteral("外注先"), 2},
                       {QStringLiteral("人物"), 1.5},
                       {QStringLiteral("現場"), 2.2},
                       {QStringLiteral("人工"), 0.8, right},
                       {QStringLiteral("作業時間"), 1.1, right},
                       {QStringLiteral("適用単価"), 1.1, right},
                       {QStringLiteral("支払予定額"), 1.2, right},
                       {QStringLiteral("Report ID"), 2.9}};
    details.headerStyle = body.withBold().withSize(8);
    details.bodyStyle = body.withSize(7);
    for (const auto& d : result.details) {
        // The companion's own applied rate, shown as 未設定 when absent; d.companion is dereferenced,
        // so each detail must point at a companion.
        const auto rate = d.companion->appliedRate;
        const auto cost = d.projectedCost();
        const QString amount = cost ? format::yen(*cost) : pending;
        details.rows.push_back({format::date(d.date()), d.contractor(), d.personName, d.siteName,
                                format::fixed(d.labor(), 2), format::duration(d.minutes()),
                                rate ? format::yen(*rate) : QStringLiteral("未設定"),
                                d.possibleDuplicate ? mark + amount : amount, d.report->id});
    }
    if (!result.details.empty()) {
        details.rows.push_back({QStringLiteral("合計"), QString(), QString(), QString(), allLabor,
                                format::duration(all.totalMinutes()), QString(), allAmount, QString()});
        details.looks.resize(details.rows.size());
        details.looks.back() = totalLook;
    }
    doc.table(details);

    const PdfTextStyle notice = body.withSize(8).withColor(PdfColor::rgb255(239, 108, 0));
    // The count notice appears only when something was excluded as a duplicate or for lacking a
    // link.
    if (result.duplicateCount > 0 || result.unlinkedCount > 0) {
        doc.space(8);
        doc.text(QStringLiteral("確認事項：重複除外 %1件／未紐付け除外 %2件")
                     .arg(result.duplicateCount)
                     .arg(result.unlinkedCount),
                 notice);
    }
    if (const PossibleDuplicates duplicates = possibleDuplicatesOf(result.details); duplicates.any()) {
        // A smaller gap when this notice directly follows the count notice, so the two read as one
        // block; otherwise the usual gap after the table.
        doc.space(result.duplicateCount > 0 || result.unlinkedCount > 0 ? 2 : 8);
        doc.text(
            mark + possibleDuplicatesText(duplicates) +
                QStringLiteral("：同じ日・同じ現場の別の日報にも記載された応援者です。支払予定額には含めています。"),
            notice);
    }
    // finish returns the whole PDF as bytes; build itself writes nothing to disk.
    return doc.finish();
}

void ContractorLedgerPdfService::write(const QString& path, const ContractorLedgerResult& result) {
    // An exception from build propagates before replaceFile is called, so a failed build never
    // reaches the file.
    Exporter::replaceFile(path, build(result));
}

}  // namespace kobarun
