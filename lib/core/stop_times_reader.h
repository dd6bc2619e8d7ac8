// Reading the rows of a timetable's stop times into columns of interned ids and seconds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// One row per stop time, in file order: trip and stop as indices of the id lists the reader was given.
// A row without either time (a stop between timepoints, whose times the importer interpolates) has
// `no_time` for both.
struct Stop_time_columns {
    static constexpr std::int32_t no_time = -1;
    // What a row's vehicle does not do at its stop: pickup_type 1 and drop_off_type 1 (the other
    // kinds, by phone or with the driver, remain possible).
    enum Restriction : std::int32_t { no_pickup = 1, no_drop_off = 2 };
    std::vector<std::int32_t> trip, sequence, arrival, departure, stop;
    // One per row once some row has a restriction; empty while none has.
    std::vector<std::int32_t> restriction;
};

// Reads the common file only, fed in chunks of any size. Anything this reader does not take (a
// quote it cannot place, a lone carriage return, a NUL, text that is not UTF-8, a short row, an
// unknown id, a number or time in another form) makes it give up: the caller then reads the file its
// careful way, which also words the problem. What it takes, it reads as a csv reader of the excel
// dialect that strips each field would.
class Stop_times_reader {
public:
    enum Column { trip_id, stop_sequence, arrival_time, departure_time, stop_id, pickup_type, drop_off_type,
                  column_count };
    static constexpr int required_columns = pickup_type;

    // trip_ids[i] is trip i; stop_ids[i] is stop i, empty for a stop that no row may name.
    // positions[c] is the field number of column c in each row (the header is the first line), or
    // below 0 for an optional column that the file does not have.
    Stop_times_reader(std::vector<std::string> trip_ids, std::vector<std::string> stop_ids,
                      int const (&positions)[column_count]);

    // False once the reader has given up; it then ignores the rest.
    bool feed(char const *data, std::size_t size);
    // Reads a last line without a line end; false when the reader has given up.
    bool finish();

    Stop_time_columns columns;

private:
    bool line(char const *begin, char const *end);
    bool row(char const *begin, char const *end, bool take);
    bool time(std::string_view text, std::int32_t &seconds) const;

    std::vector<std::string> trip_ids_, stop_ids_;
    std::unordered_map<std::string_view, std::int32_t> trips_, stops_;
    int positions_[column_count];
    int last_position_ = 0;
    bool failed_ = false, header_ = true;
    std::string pending_;                                // a line split between chunks
    std::string_view fields_[column_count];
    std::string unquoted_[column_count];                 // fields that held doubled quotes
    std::string last_trip_;
    std::int32_t last_trip_index_ = -1;
};
