/*
 * Tests reading and writing the points JSON. A full file with corners, a sparse grid and free
 * points is read into a ControlPointSet and written back to the same text. Each kind of malformed
 * input is rejected with an error naming the fault, and the set is left untouched. Missing files
 * and unwritable paths are reported.
 */
#include "workflow/PointsJson.h"

#include <gtest/gtest.h>

using namespace velmora;
using velmora::ParsePointsJson;

namespace {
// Four valid corners that also start the grid and free cases, so each of those cases fails only on
// its own part.
const char* kCorners =
    R"("corners":[{"ground":[500000,3300000],"image":[100.5,100]},{"ground":[505000,3300000],"image":[600,102]},)"
    R"({"ground":[505000,3295000],"image":[602,600]},{"ground":[500000,3295000],"image":[98,598.25]}])";
}

TEST(PointsJson, ReadsCornersGridAndFreeAndRoundTrips) {
    // Grid points are stored at row * columns + col, so with three columns (2,1) lands at index 5
    // and (1,0) at index 1. Index 2 is never given.
    const std::string text = std::string("{") + kCorners +
        R"(,"grid":{"columns":3,"rows":2,"points":[{"col":2,"row":1,"ground":[505000,3295000],"image":[602,600]},)"
        R"({"col":0,"row":0,"ground":[500000,3300000],"image":[100.5,100]},{"col":1,"row":0,"ground":[-1,-1],"image":[350.1,101]}]},)"
        R"("free":[{"ground":[502000,3297000],"image":[300,400]}]})";
    ControlPointSet s;
    std::string error;
    ASSERT_TRUE(ParsePointsJson(text, s, error)) << error;
    EXPECT_EQ(s.cornerGround[1].X, 505000.0);
    EXPECT_EQ(s.cornerImage[3].y, 598.25f);
    ASSERT_EQ(s.gridColumns, 3);
    ASSERT_EQ(s.gridRows, 2);
    // The ground point's Id is its lattice index, 5 here. A ground of [-1,-1] leaves the Id at -1.
    EXPECT_EQ(s.gridGround[5].X, 505000.0);
    EXPECT_EQ(s.gridGround[5].Id, 5);
    EXPECT_EQ(s.gridGround[1].Id, -1);           // ground unset
    EXPECT_EQ(s.gridImage[1].x, 350.1f);
    EXPECT_EQ(s.gridImage[2].x, -1.0f);          // not given: unset
    // Only indices 0 and 5 have both a ground and an image position. Index 1 lacks ground, so it
    // is not counted, and column 1 has no first valid point.
    EXPECT_EQ(s.gridValidCount, 2);
    EXPECT_EQ(s.rowFirst[0], 0);
    EXPECT_EQ(s.rowLast[0], 0);
    EXPECT_EQ(s.rowFirst[1], 5);
    EXPECT_EQ(s.columnFirst[1], -1);
    ASSERT_EQ(s.FreeCount(), 1);
    EXPECT_EQ(s.freeGround[0].Y, 3297000.0);

    ControlPointSet back;
    ASSERT_TRUE(ParsePointsJson(PointsToJson(s), back, error)) << error;
    // Comparing the written text of both sets checks every field at once, including unset ones.
    EXPECT_EQ(PointsToJson(back), PointsToJson(s));
    EXPECT_EQ(back.gridImage[1].x, 350.1f);
    EXPECT_NE(PointsToJson(s).find("350.1,"), std::string::npos);  // shortest float text
    EXPECT_EQ(back.FreeCount(), 1);
}

TEST(PointsJson, RejectsMalformedFilesAndKeepsTheSet) {
    struct Case { std::string text; const char* needle; };
    const std::string c = kCorners;
    const Case cases[] = {
        {"{", "not valid JSON"},
        {"[1,2]", "top level"},
        {R"({"corners":[]})", "four points"},
        {R"({"corners":[1,2,3,4]})", "corners[0]"},
        {R"({"corners":[{"ground":[1,2]},{},{},{}]})", "missing \"image\""},
        {R"({"corners":[{"ground":[1],"image":[1,2]},{},{},{}]})", "two numbers"},
        {R"({"corners":[{"ground":["a",2],"image":[1,2]},{},{},{}]})", "two numbers"},
        {"{" + c + R"(,"grid":{"columns":100000,"rows":100000,"points":[]}})", "columns"},
        {"{" + c + R"(,"grid":{"columns":2,"rows":2.5,"points":[]}})", "rows"},
        {"{" + c + R"(,"grid":{"columns":2,"rows":2}})", "points"},
        {"{" + c + R"(,"grid":{"columns":2,"rows":2,"points":[{"col":2,"row":0,"ground":[1,1],"image":[1,1]}]}})", "col"},
        {"{" + c + R"(,"grid":{"columns":2,"rows":2,"points":[{"col":0,"row":0,"ground":[1,1],"image":[1,1]},)"
                   R"({"col":0,"row":0,"ground":[1,1],"image":[1,1]}]}})", "twice"},
        {"{" + c + R"(,"free":{"ground":[1,1]}})", "\"free\""},
        {"{" + c + R"(,"free":[{"ground":[1,1],"image":[1e300,1]}]})", "out of range"},
    };
    // Each set starts with a marker corner (7, 8). Because the marker must survive every rejected
    // parse, a reader that partly fills the set before failing would be caught.
    for (const auto& k : cases) {
        ControlPointSet s;
        s.cornerGround[0] = {7.0, 8.0};
        std::string error;
        EXPECT_FALSE(ParsePointsJson(k.text, s, error)) << k.text;
        EXPECT_NE(error.find(k.needle), std::string::npos) << k.text << " -> " << error;
        EXPECT_EQ(s.cornerGround[0].X, 7.0) << k.text;
    }
}

TEST(PointsJson, FileErrorsAreReported) {
    ControlPointSet s;
    std::string error;
    // A missing file must fail with a message. An empty set written to a temp path must read back,
    // and a write into a nonexistent directory must fail.
    EXPECT_FALSE(ReadPointsJson(testing::TempDir() + "/no-such-points.json", s, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    const std::string path = testing::TempDir() + "/points-rt.json";
    ASSERT_TRUE(WritePointsJson(path, s, error));
    EXPECT_TRUE(ReadPointsJson(path, s, error)) << error;
    EXPECT_FALSE(WritePointsJson("/nonexistent-dir/p.json", s, error));
}
