// The ISO-8601 reader: every text it accepts must be written and read back to the same instant, and the
// fields the pages show must be computable.
#include <cstddef>
#include <cstdint>

#include "core/model/date_time.h"
#include "fuzz_support.h"

using namespace kobarun;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    // Longer texts only repeat what a few hundred characters already reach.
    if (size > 512) return 0;
    const auto parsed = DateTime::parse(fuzz::bytesOf(data, size));
    if (!parsed) return 0;

    const QString written = parsed->toIsoString();
    const auto again = DateTime::parse(written);
    fuzz::require(again.has_value(), "a written date-time reads back", written.toStdString());
    fuzz::require(again->sameInstant(*parsed) && again->isUtc() == parsed->isUtc(), "the instant survives writing",
                  written.toStdString() + " -> " + again->toIsoString().toStdString());
    fuzz::require(again->toIsoString() == written, "writing is stable", written.toStdString());

    // What the pages and outputs derive from a stored value.
    (void)parsed->date();
    (void)parsed->time();
    (void)parsed->microsecond();
    (void)parsed->toLocal().toIsoString();
    (void)parsed->toUtc().toIsoString();
    (void)parsed->dayStart().toIsoString();
    (void)parsed->addDays(1).toIsoString();
    return 0;
}
