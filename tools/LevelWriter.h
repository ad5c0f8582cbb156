#pragma once

#include "Game/LevelFile.h"

#include <string>

// The ".lvl" writer and the readable text it is made from. The sample game
// and the tests share them.

// The file bytes of a level. The light and object counts are those of the
// vectors.
std::string WriteLevelFile(const LevelFile& level);

// Reads the text form: one record per line, "#" starts a comment.
//   header a b c d                           the four ignored floats
//   light KIND v1 ... v12                    a light (further lights keep v1..v6)
//   object NAME x y z qx qy qz qw [sx sy sz] a placed record; the scale defaults to 1
//   trailer N
// Names are single words (commas and quotes are part of them).
// False with a line-numbered reason on a mistake.
bool ParseLevelSource(const std::string& text, LevelFile& level, std::string& error);
