#pragma once

#include <string>
#include <utility>
#include <vector>

// The value formats of a description block's keys. The block itself is
// applied by CPObjectLoader::ReadDescription.

// One entry of "vertexeffect": a name and its parameters.
struct VertexEffectSpec {
    std::string name;
    std::vector<std::string> params;
};

// "name p1,p2;name2 p" -> entries in order; a third word of an entry is dropped.
std::vector<VertexEffectSpec> ParseVertexEffects(const std::string& value);
// "name,file;name2,file2" -> (name, file) pairs in order.
std::vector<std::pair<std::string, std::string>> ParseAnimationEntries(const std::string& value);
// Whether a file lies loose on disk; archives are not looked into.
bool ExistsOnDisk(const std::string& path);
