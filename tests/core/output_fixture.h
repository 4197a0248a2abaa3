/*
 * Base class for output tests. Each test gets a fresh temporary data root, which the store loads
 * in SetUp. Helpers add reports, works, sites and photos to the loaded data, writing each photo's
 * JPEG under that root so outputs can read it.
 */
#pragma once

#include <gtest/gtest.h>

#include "core/storage/store.h"
#include "output_support.h"
#include "support/temp_root.h"

namespace kobarun::testing {

// A loaded store in a temporary data root, with helpers to add reports whose photos exist on disk.
class OutputFixture : public ::testing::Test {
protected:
    TempRoot root;
    Store store;

    void SetUp() override { store.load(root.path()); }

    std::shared_ptr<Report> addReport(const QString& id, const DateTime& date, const QString& worker) {
        auto r = std::make_shared<Report>();
        r->id = id;
        r->personId = QStringLiteral("person-1");
        r->worker = worker;
        r->hash = QString(64, QLatin1Char('0'));
        r->date = date;
        r->updatedAt = date;
        // Received ten hours after the report date: 3600 × 1000000 × 10 microseconds, computed in
        // 64 bits because the product is beyond the range of int.
        r->receivedAt = date.addMicroseconds(std::int64_t(3600) * 1000000 * 10);
        store.data.reports.push_back(r);
        return r;
    }

    static Work makeWork(const QString& id, const QString& sourceSite, const QString& content = QString(),
                         std::optional<QString> siteId = std::nullopt) {
        Work w;
        w.id = id;
        w.sourceSite = sourceSite;
        w.content = content;
        w.siteId = std::move(siteId);
        // 540 minutes from start to end, less 60 of break, leaves 480 minutes of work.
        w.start = 480;
        w.end = 1020;
        w.breakMinutes = 60;
        return w;
    }

    // Adds a photo reference to the work and, unless `onDisk` is false, its JPEG file.
    Photo& addPhoto(const Report& report, Work& work, const QString& photoId, const QString& description = QString(),
                    bool onDisk = true, int width = 640, int height = 480,
                    const QString& extension = QStringLiteral(".jpg")) {
        Photo p;
        p.id = photoId;
        // Paths are relative to the data root, for example photos/r1/p1.jpg.
        p.path = QStringLiteral("photos/%1/%2%3").arg(report.id, photoId, extension);
        p.description = description;
        p.takenAt = report.date;
        if (onDisk)
            root.write(p.path, makeJpeg(width, height, QColor::fromHsv(int(work.photos.size()) * 50 % 360, 160, 210)));
        work.photos.push_back(p);
        return work.photos.back();
    }

    void addSite(const QString& id, const QString& name) {
        store.data.sites.push_back(std::make_shared<Site>(id, name, DateTime::local(2024, 1, 1)));
    }
};

}  // namespace kobarun::testing
