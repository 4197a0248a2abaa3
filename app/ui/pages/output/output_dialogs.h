#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "core/ledger/contractor_ledger.h"
#include "core/model/models.h"

namespace kobarun {

class AppContext;
class Store;

// The save dialogs of the outputs (日報PDF, CSV, 写真ZIP, 外注先台帳, 一括出力) are the operations pdf, csv, zip,
// contractorPdf, contractorCsv and bundleDialog of ui/operations.h. These are their parts.

// Runs `work` on a worker thread and returns when it is done, rethrowing what it threw. The window keeps
// painting; input waits until the work is done, and when it takes more than a moment a busy dialog with
// `message` blocks the window. `work` must not touch the live data (give it copies: exportCopy).
void runInBackground(AppContext& ctx, const QString& message, const std::function<void()>& work);

// A read-only store with copies of what the outputs read: the masters (people, companies, sites), the
// man-day basis and `reports`. Its reports are the copies, in the same order.
std::unique_ptr<const Store> exportCopy(const Store& store, const RecordList<Report>& reports);

// The same ledger with its entries pointing into copies of their reports, so that it can be written on
// another thread while the data changes.
ContractorLedgerResult detachedCopy(const ContractorLedgerResult& result);

// Writes the report's PDF to `path` without asking (the start-up review variable KOBARUN_REVIEW_PDF_PATH).
// A failure is shown as a snack bar and written to the diagnostic output.
void writeReviewPdf(AppContext& ctx, const std::shared_ptr<Report>& report, const QString& path);

// Opens a file or folder with the system's default program.
void openWithSystem(AppContext& ctx, const QString& path);

// The file type a save dialog offers for files ending in `extension`: "PDFファイル (*.pdf)", and likewise
// for csv, xlsx and zip; empty (any file) for others.
QString saveFileFilter(const QString& extension);

}  // namespace kobarun
