#pragma once

#include "Game/LevelFile.h"

#include <string>
#include <vector>

// The ".lvl" writer and the readable text it is made from. The sample game
// and the tests share them.

// A race level's track spline: cubic Bezier segments, each from p0 to p3
// with the inner points p1 and p2.
struct LevelSplineSegment {
    Vec3 p0, p1, p2, p3;
};
struct LevelSplineRecord {
    std::string name;
    bool closed = false;
    std::vector<LevelSplineSegment> segments;
};

// The file bytes of a level. The light and object counts are those of the
// vectors. With splines, their count takes the trailer's place and their
// records follow it, as a race level holds them.
std::string WriteLevelFile(const LevelFile& level, const std::vector<LevelSplineRecord>& splines = {});
// One spline record: the name, the closed flag, the segment count, and per
// segment p0, p3, p1, p2 (the end point before the inner points).
std::string WriteSplineRecord(const LevelSplineRecord& spline);

// Reads the text form: one record per line, "#" starts a comment.
//   header a b c d                           the four ignored floats
//   light KIND v1 ... v12                    a light (further lights keep v1..v6)
//   object NAME x y z qx qy qz qw [sx sy sz] a placed record; the scale defaults to 1
//   trailer N
//   spline NAME open|closed                  a race level's spline (needs `splines`)
//   segment x0 y0 z0 x1 y1 z1 x2 y2 z2 x3 y3 z3  a segment p0 p1 p2 p3 of the last spline
// Names are single words (commas and quotes are part of them). A source with
// splines has no trailer line.
// False with a line-numbered reason on a mistake.
bool ParseLevelSource(const std::string& text, LevelFile& level, std::string& error,
                      std::vector<LevelSplineRecord>* splines = nullptr);
