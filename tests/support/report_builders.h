#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/model/models.h"

namespace kobarun::testing {

// A work block of `minutes` worked minutes (from 08:00, no break) with the given companion entries.
inline Work workBlock(std::int64_t minutes, std::vector<CompanionDetail> companions = {}) {
    Work w;
    w.id = newUuid();
    w.sourceSite = QStringLiteral("本町");
    w.start = 480;
    w.end = 480 + minutes;
    w.companionDetails = std::move(companions);
    return w;
}

// Appends a report with every required field filled, so that it also survives a save and a reload.
inline std::shared_ptr<Report> addReport(Data& data, std::optional<QString> employeeId, const DateTime& date,
                                         std::vector<Work> works, std::optional<std::int64_t> rate = std::nullopt) {
    auto r = std::make_shared<Report>();
    r->id = newUuid();
    r->personId = QStringLiteral("p-") + r->id;
    r->worker = QStringLiteral("送信者");
    r->hash = QString(64, QLatin1Char('a'));
    r->employeeId = std::move(employeeId);
    r->date = date;
    r->updatedAt = date;
    r->receivedAt = date;
    r->works = std::move(works);
    r->appliedRate = rate;
    data.reports.push_back(r);
    return r;
}

}  // namespace kobarun::testing
