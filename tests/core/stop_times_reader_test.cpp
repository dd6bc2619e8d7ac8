// The stop-times reader: what it reads as a csv reader would, and everything it leaves to the careful reader.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stop_times_reader.h"

namespace {

// trip_id,arrival_time,departure_time,stop_id,stop_sequence; no pickup_type or drop_off_type
int const columns_of_header[] = {0, 4, 1, 2, 3, -1, -1};
// A row's ids come back as positions in these lists, so reordering them changes the expected rows.
// The empty last name is what lets a row without a trip id be read, as trip 3.
std::vector<std::string> const trips = {"T1", "T2", "Z\xc3\xbcrich 3", ""};
// The empty name holds position 2, so C is stop 3. Unlike the empty trip id, an empty stop id
// makes the reader refuse the text.
std::vector<std::string> const stops = {"A", "B", "", "C"};  // stop 2 is a station
char const header[] = "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n";

// Owns copies of the columns, since the reader they come from ends with the call to read(). The
// rows put the sequence second, which is not the order of the fields in the text.
struct Result {
    bool read;
    std::vector<std::vector<int>> rows;  // trip, sequence, arrival, departure, stop
    std::vector<std::int32_t> restriction;
};

// Feeds the text in pieces of `chunk` bytes, 0 standing for the whole text at once. `positions`
// gives the field numbers, from zero, of trip, sequence, arrival, departure, stop, pickup and
// drop-off, with -1 for a field the header lacks.
Result read(std::string const &text, std::size_t chunk = 0, int const (&positions)[7] = columns_of_header) {
    Stop_times_reader reader(trips, stops, positions);
    bool going = true;
    // The step must not be zero, or the loop below would never advance.
    if (!chunk) chunk = text.size() ? text.size() : 1;
    for (std::size_t at = 0; going && at < text.size(); at += chunk)
        going = reader.feed(text.data() + at, std::min(chunk, text.size() - at));
    // A refusal by feed() ends the loop and skips finish(). The columns are copied only after
    // finish(), because a last line without a line end is not known to be complete before it.
    Result r{going && reader.finish(), {}, {}};
    Stop_time_columns const &c = reader.columns;
    for (std::size_t i = 0; i < c.trip.size(); ++i)
        r.rows.push_back({c.trip[i], c.sequence[i], c.arrival[i], c.departure[i], c.stop[i]});
    // Copied apart from the rows because it can be empty while they are not.
    r.restriction = c.restriction;
    return r;
}

// Seconds since the start of the service day. Hours may pass 24: 25:10:00 is 25 * 3600 + 600 =
// 90600.
int hms(int h, int m, int s) { return h * 3600 + m * 60 + s; }

}  // namespace

// Expected values are in seconds, with -1 for both times when a row gives neither. The largest
// time, 99999:59:59, is 359999999 and still fits 32 bits. Fields beyond those the header names are
// accepted.
TEST(StopTimesReader, ReadsWhatACsvReaderReads) {
    struct Case {
        char const *name;
        std::string text;
        std::vector<std::vector<int>> rows;
    } cases[] = {
        {"plain", std::string(header) + "T1,07:00:00,07:01:00,A,1\nT1,07:10:00,07:10:00,B,2\n",
         {{0, 1, hms(7, 0, 0), hms(7, 1, 0), 0}, {0, 2, hms(7, 10, 0), hms(7, 10, 0), 1}}},
        {"line ends and a byte order mark", "\xef\xbb\xbf" + std::string(header) + "T1,7:00:00,7:00:00,A,1\r\n\r\n\nT2,25:10:00,25:10:30,C,0010",
         {{0, 1, hms(7, 0, 0), hms(7, 0, 0), 0}, {1, 10, 90600, 90630, 3}}},
        {"quotes, doubled quotes and spaces", std::string(header) +
             "\"T1\",\" 07:00:00\",\"07:00:00\t\",A,\"1\"\n T2 ,07:00:00,07:00:00,\"B\",2,\"x\"\"y\",\n",
         {{0, 1, hms(7, 0, 0), hms(7, 0, 0), 0}, {1, 2, hms(7, 0, 0), hms(7, 0, 0), 1}}},
        {"one time stands for both", std::string(header) + "T1,,08:00:00,A,1\nT1,08:05:00,,B,2\n",
         {{0, 1, hms(8, 0, 0), hms(8, 0, 0), 0}, {0, 2, hms(8, 5, 0), hms(8, 5, 0), 1}}},
        {"no times: a stop between timepoints", std::string(header) + "T1,,,A,1\nT1, , ,B,2\n",
         {{0, 1, -1, -1, 0}, {0, 2, -1, -1, 1}}},
        {"text beyond ASCII and an empty trip id", std::string(header) + "Z\xc3\xbcrich 3,99999:59:59,99999:59:59,A,1\n,0:00:00,0:00:00,A,1\n",
         {{2, 1, 359999999, 359999999, 0}, {3, 1, 0, 0, 0}}},
        {"header only, no line end", "trip_id,arrival_time,departure_time,stop_id,stop_sequence", {}},
    };
    for (auto const &c : cases) {
        Result r = read(c.text);
        EXPECT_TRUE(r.read) << c.name;
        EXPECT_EQ(r.rows, c.rows) << c.name;
        // Chunks of any size give the same rows: lines split between chunks are joined.
        for (std::size_t chunk : {1, 2, 3, 7, 64}) {
            // Chunks of one byte part the bytes of the byte order mark, of a two-byte letter, of a
            // CR LF pair and of a doubled quote, so the reader has to carry its state from one
            // feed() to the next.
            Result split = read(c.text, chunk);
            EXPECT_TRUE(split.read) << c.name << " in chunks of " << chunk;
            EXPECT_EQ(split.rows, c.rows) << c.name << " in chunks of " << chunk;
        }
    }
}

// One odd row is enough to refuse the whole text. Only the refusal is checked, not which rows the
// columns hold by then.
TEST(StopTimesReader, LeavesTheUnusualToTheCarefulReader) {
    struct Case {
        char const *name, *row;
    } cases[] = {  // each between two good rows
        {"unknown trip", "T9,07:00:00,07:00:00,A,1"},
        {"unknown stop", "T1,07:00:00,07:00:00,D,1"},
        {"a stop that no row may name", "T1,07:00:00,07:00:00,,1"},
        {"a short row", "T1,07:00:00,07:00:00,A"},
        {"a quote inside a field", "T1,07:00:00,07:00:00,A\"x,1"},
        {"text after a closing quote", "\"T1\"x,07:00:00,07:00:00,A,1"},
        {"a quoted field across lines", "\"T1\n\",07:00:00,07:00:00,A,1"},
        {"a lone carriage return", "T1,07:00:00,07:00:00,A,1\rT1,07:01:00,07:01:00,B,2"},
        {"an overlong form", "T1,07:00:00,07:00:00,A,1,\xc0\xaf"},
        {"a surrogate", "T1,07:00:00,07:00:00,A,1,\xed\xa0\x80"},
        {"a cut sequence", "T1,07:00:00,07:00:00,A,1,\xe2\x82"},
        {"latin-1", "T1,07:00:00,07:00:00,A,1,caf\xe9"},
        {"a space Python strips", "T1,07:00:00,07:00:00,A\xc2\xa0,1"},
        {"a separator Python strips", "T1\x1c,07:00:00,07:00:00,A,1"},
        {"a signed sequence", "T1,07:00:00,07:00:00,A,+1"},
        {"a sequence beyond 32 bits", "T1,07:00:00,07:00:00,A,99999999999"},
        {"hours beyond 32 bits", "T1,9999999999:00:00,07:00:00,A,1"},
        {"short minutes", "T1,7:1:00,07:00:00,A,1"},
        {"minute 61", "T1,07:61:00,07:00:00,A,1"},
        {"second 60", "T1,07:00:60,07:00:00,A,1"},
        {"hours beyond 99999", "T1,100000:00:00,100000:00:00,A,1"},
        {"no hours", "T1,:00:00,07:00:00,A,1"},
        {"a space inside a time", "T1,07: 00:00,07:00:00,A,1"},
    };
    // Good rows on both sides leave the middle one as the only reason for a refusal.
    auto between = [](std::string const &row) {
        return std::string(header) + "T1,06:00:00,06:00:00,A,0\n" + row + "\nT2,07:00:00,07:00:00,A,1\n";
    };
    // Shows that the frame itself is readable. Without this, a mistake in the frame would make
    // every refusal below pass for the wrong reason.
    ASSERT_TRUE(read(between("T1,07:00:00,07:00:00,A,1")).read);
    for (auto const &c : cases) EXPECT_FALSE(read(between(c.row)).read) << c.name;
    // Built by hand because the rows in the table are C strings, which would end at the zero byte.
    std::string nul = std::string(header) + "T1,07:00:00,07:00:00,A,1" + std::string(1, '\0') + "\n";
    EXPECT_FALSE(read(nul).read);
    EXPECT_FALSE(read(std::string(header) + std::string(200000, 'x') + "\n").read);  // beyond the field limit
    EXPECT_FALSE(read("\"trip_id\nx\",arrival_time\n").read);  // a header of two lines
}

TEST(StopTimesReader, ReadsWhatVehiclesDoNotDoAtAStop) {
    // trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type
    int const positions[] = {0, 4, 1, 2, 3, 5, 6};
    // Two more fields than the shared header, so each read() here must be given `positions`; the
    // default marks both as absent.
    std::string head = "trip_id,arrival_time,departure_time,stop_id,stop_sequence,pickup_type,drop_off_type\n";
    std::string rows = "T1,07:00:00,07:00:00,A,1,0,1\n"   // nobody leaves at the first stop
                       "T1,07:05:00,07:05:00,B,2,2,3\n"   // by phone, with the driver: possible
                       "T1,07:09:00,07:09:00,C,3,1,\n"
                       "T2,08:00:00,08:00:00,A,1,,\n"
                       "T2,08:05:00,08:05:00,B,2,1,1\n";
    for (std::size_t chunk : {0, 1, 5}) {
        Result r = read(head + rows, chunk, positions);
        ASSERT_TRUE(r.read) << chunk;
        EXPECT_EQ(r.rows.size(), 5u);
        // Only code 1 sets a flag; 0, 2, 3 and an empty field leave it clear. The last row has 1
        // in both fields, so its two flags are combined in one value.
        EXPECT_EQ(r.restriction, (std::vector<std::int32_t>{Stop_time_columns::no_drop_off, 0,
                                                             Stop_time_columns::no_pickup, 0,
                                                             Stop_time_columns::no_pickup | Stop_time_columns::no_drop_off}));
    }
    // Until a row has a restriction there is no column: a feed with none carries none.
    Result none = read(head + "T1,07:00:00,07:00:00,A,1,0,0\nT1,07:05:00,07:05:00,B,2,,2\n", 0, positions);
    EXPECT_TRUE(none.read);
    EXPECT_TRUE(none.restriction.empty());
    // The first restriction comes in the second row, so the row before it has to be filled in with
    // 0 to keep entry i in step with row i.
    Result late = read(head + "T1,07:00:00,07:00:00,A,1,0,0\nT1,07:05:00,07:05:00,B,2,1,0\n", 0, positions);
    EXPECT_EQ(late.restriction, (std::vector<std::int32_t>{0, Stop_time_columns::no_pickup}));
    // Codes run from 0 to 3 as plain digits. 4 is the first number beyond them, and signs,
    // decimals and numbers too large for 32 bits are refused as well.
    for (char const *kind : {"4", "x", "-1", "+1", "1.0", "99999999999"})
        EXPECT_FALSE(read(head + "T1,07:00:00,07:00:00,A,1," + kind + ",0\n", 0, positions).read) << kind;
}
