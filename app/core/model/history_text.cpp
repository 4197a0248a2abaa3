#include "core/model/history_text.h"

#include <QRegularExpression>

#include "core/model/format.h"

namespace kobarun {

namespace {

const QRegularExpression& uuidPattern() {
    static const QRegularExpression re(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    return re;
}

// The data file's date-time forms as older lines hold them ("2025-04-01T00:00:00.000", "…18:54:00.000Z",
// "…+09:00").
const QRegularExpression& isoPattern() {
    static const QRegularExpression re(QStringLiteral(
        "\\d{4}-\\d{2}-\\d{2}(?:[T ]\\d{2}:\\d{2}(?::\\d{2}(?:\\.\\d{1,6})?)?(?:Z|[+-]\\d{2}:?\\d{2})?)?"));
    return re;
}

// "¥18000" in a note, not yet grouped.
const QRegularExpression& bareYen() {
    static const QRegularExpression re(QStringLiteral("¥(\\d+)(?![\\d,])"));
    return re;
}

// The rate after "適用単価 " at the end of a sender's link note.
const QRegularExpression& appliedRate() {
    static const QRegularExpression re(QStringLiteral("適用単価 (\\d+)$"));
    return re;
}

// A rate field of the person-edit notes: the field before " → " and the one at the end, after "/" or "→ "
// ("山田/在籍/12000 → 15000").
const QRegularExpression& rateField() {
    static const QRegularExpression re(QStringLiteral("(?<=/|→ )(\\d+)(?=$| → )"));
    return re;
}

template <class F>
QString replaceEach(const QString& text, const QRegularExpression& re, F&& with) {
    QString out;
    qsizetype last = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += with(m);
        last = m.capturedEnd();
    }
    if (last == 0) return text;
    return out + text.mid(last);
}

QString yenOf(const QString& digits) {
    bool ok = false;
    const qlonglong n = digits.toLongLong(&ok);
    return ok ? format::yen(n) : QStringLiteral("¥") + digits;
}

bool rateEditAction(const QString& action) {
    return action == QStringLiteral("社員情報変更") || action == QStringLiteral("社員状態変更") ||
           action == QStringLiteral("外部応援情報変更");
}

}  // namespace

QString reportSubject(const Report& report) { return format::date(report.date) + QLatin1Char(' ') + report.worker; }

QString HistoryText::names(const QString& text) const {
    if (!text.contains(QLatin1Char('-'))) return text;
    return replaceEach(text, uuidPattern(), [this](const QRegularExpressionMatch& m) {
        if (!indexed_) {
            indexed_ = true;
            for (const auto& r : data_.reports) byId_.insert(r->id, reportSubject(*r));
            for (const auto& e : data_.employees) byId_.insert(e->id, e->name);
            for (const auto& s : data_.externalSupports) byId_.insert(s->id, s->name);
            for (const auto& c : data_.externalSupportCompanies) byId_.insert(c->id, c->name);
            for (const auto& s : data_.sites) byId_.insert(s->id, s->name);
        }
        // An id whose record is gone stays as written: it is all the line knows.
        return byId_.value(m.captured(0), m.captured(0));
    });
}

QString HistoryText::target(const AuditEntry& entry) const { return names(entry.target); }

QString HistoryText::note(const AuditEntry& entry) const {
    QString text = names(entry.note);
    text = replaceEach(text, isoPattern(), [](const QRegularExpressionMatch& m) {
        const auto when = DateTime::parse(m.captured(0));
        if (!when) return m.captured(0);
        const DateTime local = when->toLocal();
        // A report's day is written as its midnight: the day is what it says.
        if (local.time() == QTime(0, 0)) return format::date(local.date());
        return format::dateTimeMinutes(local);
    });
    text = replaceEach(text, bareYen(), [](const QRegularExpressionMatch& m) { return yenOf(m.captured(1)); });
    if (entry.action == QStringLiteral("社員紐付け"))
        text = replaceEach(text, appliedRate(), [](const QRegularExpressionMatch& m) {
            return QStringLiteral("適用単価 ") + yenOf(m.captured(1));
        });
    if (rateEditAction(entry.action))
        text = replaceEach(text, rateField(), [](const QRegularExpressionMatch& m) { return yenOf(m.captured(1)); });
    return text;
}

QString HistoryText::time(const AuditEntry& entry) { return format::dateTimeMinutes(entry.at); }

}  // namespace kobarun
