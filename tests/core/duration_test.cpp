// Travel-time functions: truncation, constant and timetable evaluation, appending runs.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "graph_wrapper.h"

TEST(Duration, ConstructorsAndTruncation) {
    struct Case { float d; int expected; } cases[] = {
        {2.9f, 2}, {-0.5f, 0}, {-1.7f, -1}, {0.0f, 0}, {-1.0f, -1}, {2147483520.0f, 2147483520},
    };
    for (auto const &c : cases) {
        Duration d(c.d);
        EXPECT_EQ(d.const_duration, c.expected) << c.d;
        EXPECT_TRUE(d.timetable.empty());
    }
    EXPECT_EQ(Duration().const_duration, -1);
    EXPECT_TRUE(Duration().timetable.empty());
}

TEST(Duration, ValuesThatDoNotFitAreRefused) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), 3e9f, -3e9f,
                      std::numeric_limits<float>::infinity(), 2147483648.0f})
        EXPECT_THROW(Duration{bad}, std::range_error) << bad;
}

TEST(Duration, ConstantModeIgnoresTimetable) {
    EXPECT_FLOAT_EQ(Duration(2.9f)(100.5f, 3), 102.5f);
    EXPECT_FLOAT_EQ(Duration(0.0f)(42.0f, 0), 42.0f);
    EXPECT_FLOAT_EQ(Duration(-0.5f)(42.0f, 0), 42.0f);
    Duration d(10.0f);
    d.append(0, 1, "1");
    EXPECT_EQ(d.timetable.size(), 1u);
    EXPECT_FLOAT_EQ(d(5.0f, 0), 15.0f);
    EXPECT_FLOAT_EQ(d(5.0f, 30000), 15.0f);  // the day plays no part in constant mode
}

TEST(Duration, EmptyTimetableNeverMatches) {
    EXPECT_THROW(Duration()(0.0f, 0), No_traffic);
    EXPECT_THROW(Duration(-1.0f)(0.0f, 0), No_traffic);
}

TEST(Duration, FirstMatchInInsertionOrderWins) {
    Duration d;
    d.append(100, 200, "1");
    d.append(50, 150, "1");
    EXPECT_FLOAT_EQ(d(40, 0), 200);
    EXPECT_FLOAT_EQ(d(100, 0), 200);   // start == t matches
    EXPECT_THROW(d(100.5f, 0), No_traffic);  // both runs have left
    EXPECT_THROW(d(std::numeric_limits<float>::quiet_NaN(), 0), No_traffic);
}

TEST(Duration, StartJustBelowClockDoesNotMatch) {
    Duration d;
    d.append(100, 200, "1");
    EXPECT_THROW(d(std::nextafter(100.0f, 200.0f), 0), No_traffic);
}

TEST(Duration, DayBits) {
    struct Case { std::string services; int day; bool runs; } cases[] = {
        {"10", 1, true}, {"10", 0, false}, {"1", 0, true}, {"01", 0, true}, {"01", 1, false},
        {"", 0, false},  {"1" + std::string(127, '0'), 127, true},
        {"1" + std::string(127, '0'), 0, false}, {std::string(128, '1'), 128, false},
        {std::string(128, '1'), -1, false}, {std::string(128, '1'), 30000, false},
    };
    for (auto const &c : cases) {
        Duration d;
        d.append(100, 200, c.services);
        if (c.runs) {
            EXPECT_FLOAT_EQ(d(0, c.day), 200) << c.services << " day " << c.day;
        } else {
            EXPECT_THROW(d(0, c.day), No_traffic) << c.services << " day " << c.day;
        }
    }
}

TEST(Duration, OnlyFirst128CharactersAreRead) {
    Duration d;
    std::string s = std::string(127, '0') + "1" + "xx";
    d.append(100, 200, s);
    EXPECT_FLOAT_EQ(d(0, 0), 200);  // character 127 is bit 0
    EXPECT_THROW(d(0, 2), No_traffic);
}

TEST(Duration, RefusedRunsStoreNothing) {
    struct Case { float start, arrival; std::string services; char const *text; } cases[] = {
        {100, 100, "1", "start < arrival"},
        {200, 100, "1", "start < arrival"},
        {std::numeric_limits<float>::quiet_NaN(), 100, "1", "start < arrival"},
        {100, 200, "1x", nullptr},
        {100, 200, "2", nullptr},
        {100, 200, std::string(127, '0') + "x", nullptr},
    };
    for (auto const &c : cases) {
        Duration d;
        d.append(1, 2, "1");
        try {
            d.append(c.start, c.arrival, c.services);
            ADD_FAILURE() << "accepted " << c.services;
        } catch (std::invalid_argument const &e) {
            if (c.text) {
                EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(d.timetable.size(), 1u);
    }
}

TEST(Edge, DefaultsAndValueSemantics) {
    Edge e;
    for (float f : {e.distance, e.elevation, e.mode_change, e.cost, e.line_change, e.co2})
        EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(e.duration.const_duration, -1);
    EXPECT_THROW(e.duration(0, 0), No_traffic);

    e.distance = -5.0f;
    e.co2 = std::numeric_limits<float>::quiet_NaN();
    e.duration.append(1, 2, "1");
    Edge copy = e;
    copy.duration.append(3, 4, "1");
    EXPECT_EQ(e.duration.timetable.size(), 1u);
    EXPECT_EQ(copy.duration.timetable.size(), 2u);
    EXPECT_EQ(copy.distance, -5.0f);
    EXPECT_TRUE(std::isnan(copy.co2));
}

TEST(Edge, AttributeOffsetsFollowObjectiveCodes) {
    Edge e;
    float *base = &e.distance;
    EXPECT_EQ(&e.elevation - base, elevation);
    EXPECT_EQ(&e.mode_change - base, mode_change);
    EXPECT_EQ(&e.cost - base, cost);
    EXPECT_EQ(&e.line_change - base, line_change);
    EXPECT_EQ(&e.co2 - base, co2);
    EXPECT_EQ(invalid_node, -1);
    EXPECT_EQ(PublicTransport, 3);
}
