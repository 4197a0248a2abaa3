// Reading a journal: garbled, torn or repeated records are refused or ignored, never a crash; a refused
// record changes nothing and a record replayed twice changes what it changed once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/model/errors.h"
#include "core/model/models.h"
#include "core/storage/change_record.h"
#include "core/storage/data_file.h"
#include "core/storage/journal.h"
#include "fuzz_fixtures.h"
#include "fuzz_support.h"

using namespace kobarun;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const std::string bytes(fuzz::bytesOf(data, size));
    const journal::Contents contents = journal::read(bytes);
    fuzz::require(contents.intactBytes <= bytes.size(), "the intact part lies within the file");
    fuzz::require(contents.torn == (contents.intactBytes < bytes.size()), "anything after the intact part is torn");
    std::size_t framed = 0;
    for (std::string_view r : contents.records) framed += journal::kHeaderBytes + r.size();
    fuzz::require(framed == contents.intactBytes, "the records make up the intact part");

    Data replayed = fuzz::mastersForInspection();
    for (std::string_view record : contents.records) {
        const std::string before = encodeDataFile(replayed);
        try {
            applyChangeRecord(replayed, record);
        } catch (const Error&) {
            fuzz::require(encodeDataFile(replayed) == before, "a refused record changes nothing");
            continue;
        }
        // The same record again is a no-op.
        const std::string once = encodeDataFile(replayed);
        try {
            applyChangeRecord(replayed, record);
        } catch (const Error& e) {
            fuzz::broken("a record that applied once applies again", e.message().toStdString());
        }
        fuzz::require(encodeDataFile(replayed) == once, "replaying a record twice equals replaying it once");
    }
    // Records are checked as records, not against the whole data file's rules: a record the checksum lets
    // through was written by the program from data that was valid.
    (void)encodeDataFile(replayed);
    return 0;
}
