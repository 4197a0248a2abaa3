#pragma once

class QWidget;

namespace kobarun {

class AppContext;

// The home page's card of this month's man-days per site (companions included, as the site detail counts
// them): the eight sites with the most as bars, the others together as "その他". A bar opens its site.
QWidget* homeSiteChart(AppContext& ctx);

}  // namespace kobarun
