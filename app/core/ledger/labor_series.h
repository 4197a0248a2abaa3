#pragma once

#include <QDate>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/labour/labor.h"
#include "core/ledger/site_summary.h"
#include "core/model/models.h"

namespace kobarun {

// Labour figures over time and per site, counted by the rules of the site summary: every part is a
// summarizeLabor of its own blocks (with the duplicate rule answered over all of them), so the parts add up
// to the summary of the whole.

// The calendar month holding `day`, as a period.
SitePeriod monthPeriod(const QDate& day);

// In the parts below, `costIncomplete` tells that some cost of the part's blocks cannot be computed: a rate
// snapshot is missing, or a companion is linked to nobody (the causes of SiteSummary::rateWarning). The
// costs of the part are then those of the rest.

// The labour of one step of a series.
struct StepLabor {
    QDate start;  // the first day of its month (or of its year)
    LaborSummary labor;
    bool costIncomplete = false;
};

enum class SeriesStep { month, year };

// The labour of a site summary step by step, from the month of its earliest block to the month of its
// latest; months between without work are there with zero figures. Spans over ten years go by years.
struct LaborSeries {
    SeriesStep step = SeriesStep::month;
    std::vector<StepLabor> steps;  // empty when the summary has no blocks
};
LaborSeries siteLaborSeries(const Data& data, const SiteSummary& summary);

// The labour of one site in a period.
struct SiteLabor {
    std::shared_ptr<Site> site;  // none for blocks of no known site (not linked, or the site deleted)
    LaborSummary labor;
    bool costIncomplete = false;
    int sites = 0;  // how many known sites the figures cover: 1 for a site, more for a gathered rest
};

// The labour per site of the reports in `period`, read in one pass over the reports: each site with work in
// the period (as summarizeSite counts it for that period), most man-days first and equal ones in stored
// order; then, when there are any, the blocks of no known site as one entry without a site.
std::vector<SiteLabor> laborBySite(const Data& data, const SitePeriod& period);

// The first `count` sites of laborBySite's list, and the others (with the blocks of no known site) gathered
// into one entry without a site.
struct RankedSites {
    std::vector<SiteLabor> top;
    std::optional<SiteLabor> rest;  // none when nothing is left over
    bool restHasUnknownSite = false;
};
RankedSites rankSites(std::vector<SiteLabor> bySite, std::size_t count);

}  // namespace kobarun
