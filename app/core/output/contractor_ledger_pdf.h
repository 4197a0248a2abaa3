#pragma once

#include <QString>
#include <string>

#include "core/ledger/contractor_ledger.h"

namespace kobarun {

// The contractor ledger as an A4 landscape document: a summary per contractor and every counted entry.
class ContractorLedgerPdfService {
public:
    // Raises FileError when the fonts are missing.
    static std::string build(const ContractorLedgerResult& result);
    // Builds and replaces the file at `path`, flushed to disk.
    static void write(const QString& path, const ContractorLedgerResult& result);
};

}  // namespace kobarun
