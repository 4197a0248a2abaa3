// Reading a data file: damaged text is refused with one of the program's errors, never a crash, and a
// document that reads must be written back to a file that reads again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/model/errors.h"
#include "core/model/models.h"
#include "core/storage/data_file.h"
#include "core/storage/store.h"
#include "fuzz_support.h"

using namespace kobarun;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    Data read;
    try {
        read = Store::validatedSavedData(fuzz::bytesOf(data, size));
    } catch (const Error&) {
        return 0;
    }
    const std::string written = encodeDataFile(read);
    Data again;
    try {
        again = Store::validatedSavedData(written);
    } catch (const Error& e) {
        fuzz::broken("a written data file reads back", e.message().toStdString() + "\n" + written);
    }
    const std::string rewritten = encodeDataFile(again);
    fuzz::require(rewritten == written, "a data file is written back byte for byte", written + "\n----\n" + rewritten);
    fuzz::require(encodeDataFile(again.clone()) == written, "a copy writes the same file");
    return 0;
}
