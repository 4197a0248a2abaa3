#pragma once

#include <QString>
#include <vector>

#include "core/search/global_search.h"

class QWidget;

namespace kobarun {

class AppContext;
class ListTile;

// The results of the header's search field, floating over the page: the hits grouped by kind in the order
// the kinds first occur, four rows per kind and "すべて表示（n件）" for the rest; none for a blank query.
QWidget* globalSearchPanel(AppContext& ctx, const QString& query);

// One row of the panel; a click or Enter opens the hit.
ListTile* searchResultTile(AppContext& ctx, const SearchHit& hit);

// The dialog with every hit of one kind; choosing a row closes it and opens the hit.
void showAllSearchResults(AppContext& ctx, SearchKind kind, const std::vector<SearchHit>& hits);

// Clears the search, shows the page where the record lives and, once that page is drawn, opens the
// record's dialog (nothing when the record has gone meanwhile).
void openSearchHit(AppContext& ctx, const SearchHit& hit);

// The page a kind of record lives on (PageIndex).
int searchHitPage(SearchKind kind);

}  // namespace kobarun
