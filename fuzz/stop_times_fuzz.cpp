// libFuzzer target: arbitrary bytes read as stop_times.txt by the engine's reader. The first byte picks
// the chunk size and which optional columns the header has; reading in those chunks must give what
// reading in one piece gives, and whatever the reader takes must be rows of known trips and stops
// with times that are whole seconds or, for both of a row's times at once, -1.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "stop_times_reader.h"

namespace {

std::vector<std::string> const trips = {"T1", "T2", "\xc3\xa9", ""};
std::vector<std::string> const stops = {"A", "B", "", "C"};

struct Read {
    bool taken;
    Stop_time_columns columns;
};

Read read(std::string const &text, std::size_t chunk, int const (&positions)[Stop_times_reader::column_count]) {
    Stop_times_reader reader(trips, stops, positions);
    bool going = true;
    for (std::size_t at = 0; going && at < text.size(); at += chunk)
        going = reader.feed(text.data() + at, std::min(chunk, text.size() - at));
    going = going && reader.finish();
    return Read{going, reader.columns};
}

bool same(Stop_time_columns const &a, Stop_time_columns const &b) {
    return a.trip == b.trip && a.sequence == b.sequence && a.arrival == b.arrival && a.departure == b.departure &&
           a.stop == b.stop && a.restriction == b.restriction;
}

void check(Stop_time_columns const &c) {
    std::size_t n = c.trip.size();
    if (c.sequence.size() != n || c.arrival.size() != n || c.departure.size() != n || c.stop.size() != n ||
        (!c.restriction.empty() && c.restriction.size() != n))
        std::abort();
    for (std::size_t i = 0; i < n; ++i) {
        bool untimed = c.arrival[i] == Stop_time_columns::no_time;
        if (c.trip[i] < 0 || c.trip[i] >= static_cast<std::int32_t>(trips.size()) || c.stop[i] < 0 ||
            c.stop[i] >= static_cast<std::int32_t>(stops.size()) || stops[static_cast<std::size_t>(c.stop[i])].empty() ||
            c.sequence[i] < 0 || untimed != (c.departure[i] == Stop_time_columns::no_time) ||
            (!untimed && (c.arrival[i] < 0 || c.departure[i] < 0)))
            std::abort();
        if (!c.restriction.empty() && (c.restriction[i] & ~3))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const *data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t chunk = 1 + (data[0] & 0x1f);
    bool optional = data[0] & 0x20;
    // trip_id,arrival_time,departure_time,stop_id,stop_sequence[,pickup_type,drop_off_type]
    int const plain[] = {0, 4, 1, 2, 3, -1, -1}, with_types[] = {0, 4, 1, 2, 3, 5, 6};
    auto const &positions = optional ? with_types : plain;
    std::string text = optional ? "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n"
                                : "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";
    text.append(reinterpret_cast<char const *>(data) + 1, size - 1);
    Read whole = read(text, text.size(), positions), split = read(text, chunk, positions);
    if (whole.taken != split.taken) std::abort();
    if (whole.taken) {
        if (!same(whole.columns, split.columns)) std::abort();
        check(whole.columns);
    }
    return 0;
}
