#pragma once

#include <QTableView>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/labour/labor.h"

namespace kobarun {

struct SiteSummary;

// The blocks of a site summary, one row each (日付, 社員, 作業内容, 作業時間, 人工, 人工代; the time beside the
// man-days so that each can be redone by hand): all rows at once, without
// scroll bars of its own (the dialog body scrolls, and only the rows in sight are painted). A click on a
// row, or Enter on the current one, calls `onOpen` with the row.
class SiteReportTable : public QTableView {
public:
    static constexpr int kRowHeight = 34;

    SiteReportTable(std::shared_ptr<const SiteSummary> summary, const LaborRule& rule, std::function<void(int)> onOpen);
    // Column widths for a wide or a narrow dialog.
    void setWide(bool wide);
    // Fixes the height to hold every row.
    void fitRows();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::function<void(int)> onOpen_;
};

}  // namespace kobarun
