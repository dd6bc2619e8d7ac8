// The stop-times reader: lines from chunks, fields as a csv reader splits them, ids and times converted.
#include "stop_times_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// A csv reader refuses longer fields; longer lines are left to it.
constexpr std::size_t longest_line = 131072;
constexpr std::int32_t largest_hour = 99999;

bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What a Python str.strip() may remove beyond the ASCII spaces: other control separators and
// non-ASCII spaces. A field that begins or ends so is left to the careful reader.
bool maybe_space(unsigned char c) { return (c >= 0x1c && c <= 0x1f) || c >= 0x80; }

bool stripped(std::string_view &text) {
    std::size_t b = 0, e = text.size();
    while (b < e && ascii_space(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && ascii_space(static_cast<unsigned char>(text[e - 1]))) --e;
    text = text.substr(b, e - b);
    return text.empty() || (!maybe_space(static_cast<unsigned char>(text.front())) &&
                            !maybe_space(static_cast<unsigned char>(text.back())));
}

// Strict UTF-8 (no overlong forms, surrogates or code points beyond U+10FFFF), as Python decodes it;
// NUL is refused too, since csv readers differ on it.
bool plain_text(char const *begin, char const *end) {
    auto const *p = reinterpret_cast<unsigned char const *>(begin);
    auto const *e = reinterpret_cast<unsigned char const *>(end);
    while (p < e) {
        unsigned char c = *p;
        if (c >= 0x01 && c < 0x80) {
            ++p;
            continue;
        }
        if (c == 0) return false;
        int more;
        unsigned char low = 0x80, high = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) more = 1;
        else if (c >= 0xe0 && c <= 0xef) {
            more = 2;
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else
            return false;
        if (e - p <= more) return false;
        if (p[1] < low || p[1] > high) return false;
        for (int k = 2; k <= more; ++k)
            if (p[k] < 0x80 || p[k] > 0xbf) return false;
        p += more + 1;
    }
    return true;
}

bool digits(std::string_view text, std::int32_t limit, std::int32_t &value) {
    if (text.empty()) return false;
    std::int32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || v > (limit - (c - '0')) / 10) return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// Two digits, the first 0 to 5.
bool sixty(char const *p, std::int32_t &value) {
    if (p[0] < '0' || p[0] > '5' || p[1] < '0' || p[1] > '9') return false;
    value = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

}  // namespace

Stop_times_reader::Stop_times_reader(std::vector<std::string> trip_ids, std::vector<std::string> stop_ids,
                                     int const (&positions)[column_count])
    : trip_ids_(std::move(trip_ids)), stop_ids_(std::move(stop_ids)) {
    // The maps view the strings of the two lists, which are not changed again.
    trips_.reserve(trip_ids_.size());
    for (std::size_t i = 0; i < trip_ids_.size(); ++i)
        trips_.emplace(trip_ids_[i], static_cast<std::int32_t>(i));
    for (std::size_t i = 0; i < stop_ids_.size(); ++i)
        if (!stop_ids_[i].empty()) stops_.emplace(stop_ids_[i], static_cast<std::int32_t>(i));
    for (int c = 0; c < column_count; ++c) {
        positions_[c] = positions[c];
        last_position_ = std::max(last_position_, positions[c]);
        if (positions[c] < 0 && c < required_columns) failed_ = true;
    }
}

bool Stop_times_reader::feed(char const *data, std::size_t size) {
    if (failed_) return false;
    char const *p = data, *end = data + size;
    if (!pending_.empty()) {
        auto const *nl = static_cast<char const *>(std::memchr(p, '\n', size));
        if (!nl) {
            pending_.append(p, end);
            failed_ = pending_.size() > longest_line;
            return !failed_;
        }
        pending_.append(p, nl);
        failed_ = !line(pending_.data(), pending_.data() + pending_.size());
        pending_.clear();
        p = nl + 1;
    }
    while (!failed_ && p < end) {
        auto const *nl = static_cast<char const *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!nl) {
            pending_.assign(p, end);
            failed_ = pending_.size() > longest_line;
            break;
        }
        failed_ = !line(p, nl);
        p = nl + 1;
    }
    return !failed_;
}

bool Stop_times_reader::finish() {
    if (!failed_ && !pending_.empty()) failed_ = !line(pending_.data(), pending_.data() + pending_.size());
    pending_.clear();
    return !failed_;
}

bool Stop_times_reader::line(char const *begin, char const *end) {
    if (end > begin && end[-1] == '\r') --end;
    std::size_t size = static_cast<std::size_t>(end - begin);
    if (size > longest_line || std::memchr(begin, '\r', size) || !plain_text(begin, end)) return false;
    if (header_) {
        // The header was read already; it must still be one line as far as quotes go.
        header_ = false;
        if (size >= 3 && std::memcmp(begin, "\xef\xbb\xbf", 3) == 0) begin += 3;
        return row(begin, end, false);
    }
    if (begin == end) return true;  // a blank line is no row
    return row(begin, end, true);
}

bool Stop_times_reader::row(char const *begin, char const *end, bool take) {
    // Fields of the excel dialect: a quoted field doubles its quotes and ends at a delimiter or the
    // line end; anything else near a quote is left to the careful reader.
    int field = 0;
    char const *p = begin;
    for (;; ++field) {
        int column = -1;
        for (int c = 0; c < column_count; ++c)
            if (take && positions_[c] == field) column = c;
        std::string_view value;
        if (p < end && *p == '"') {
            char const *q = ++p;
            bool doubled = false;
            for (;;) {
                q = static_cast<char const *>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
                if (!q) return false;  // the quote runs past the line end
                if (q + 1 < end && q[1] == '"') {
                    doubled = true;
                    q += 2;
                    continue;
                }
                break;
            }
            if (q + 1 < end && q[1] != ',') return false;
            value = std::string_view(p, static_cast<std::size_t>(q - p));
            if (doubled && column >= 0) {
                std::string &text = unquoted_[column];
                text.clear();
                for (std::size_t i = 0; i < value.size(); ++i) {
                    text.push_back(value[i]);
                    if (value[i] == '"') ++i;
                }
                value = text;
            }
            p = q + 1;
        } else {
            auto const *comma = static_cast<char const *>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
            char const *stop = comma ? comma : end;
            if (std::memchr(p, '"', static_cast<std::size_t>(stop - p))) return false;
            value = std::string_view(p, static_cast<std::size_t>(stop - p));
            p = stop;
        }
        if (column >= 0) fields_[column] = value;
        if (p == end) break;
        ++p;  // the delimiter
    }
    if (!take) return true;
    if (field < last_position_) return false;  // a short row

    std::string_view text[column_count];
    for (int c = 0; c < column_count; ++c) {
        text[c] = positions_[c] >= 0 ? fields_[c] : std::string_view();
        if (!stripped(text[c])) return false;
    }
    std::int32_t trip;
    if (last_trip_index_ >= 0 && text[trip_id] == last_trip_) {
        trip = last_trip_index_;
    } else {
        auto found = trips_.find(text[trip_id]);
        if (found == trips_.end()) return false;
        trip = last_trip_index_ = found->second;
        last_trip_.assign(text[trip_id].data(), text[trip_id].size());
    }
    auto stop = stops_.find(text[stop_id]);
    if (stop == stops_.end()) return false;
    std::int32_t sequence, arrival, departure;
    if (!digits(text[stop_sequence], INT32_MAX, sequence)) return false;
    std::string_view a = text[arrival_time].empty() ? text[departure_time] : text[arrival_time];
    std::string_view d = text[departure_time].empty() ? text[arrival_time] : text[departure_time];
    if (a.empty()) {
        arrival = departure = Stop_time_columns::no_time;
    } else if (!time(a, arrival) || !time(d, departure)) {
        return false;
    }
    std::int32_t restriction = 0;
    for (auto [c, bit] : {std::pair{pickup_type, Stop_time_columns::no_pickup},
                          std::pair{drop_off_type, Stop_time_columns::no_drop_off}}) {
        std::int32_t kind = 0;
        if (!text[c].empty() && (!digits(text[c], INT32_MAX, kind) || kind > 3)) return false;
        if (kind == 1) restriction |= bit;
    }
    if (restriction && columns.restriction.empty())
        columns.restriction.assign(columns.trip.size(), 0);  // the rows before had none
    if (restriction || !columns.restriction.empty()) columns.restriction.push_back(restriction);
    columns.trip.push_back(trip);
    columns.sequence.push_back(sequence);
    columns.arrival.push_back(arrival);
    columns.departure.push_back(departure);
    columns.stop.push_back(stop->second);
    return true;
}

// H:MM:SS with any number of hours, minutes and seconds below 60.
bool Stop_times_reader::time(std::string_view text, std::int32_t &seconds) const {
    std::size_t n = text.size();
    if (n < 7 || text[n - 3] != ':' || text[n - 6] != ':') return false;
    std::int32_t hours, minutes, secs;
    if (!digits(text.substr(0, n - 6), largest_hour, hours) || !sixty(text.data() + n - 5, minutes) ||
        !sixty(text.data() + n - 2, secs))
        return false;
    seconds = hours * 3600 + minutes * 60 + secs;
    return true;
}
