#pragma once

#include "Core/IPMMObject.h"

#include <vector>

// The base of the launcher build's memory-managed objects. The launcher's
// profile already gives every engine object the build's reference count that
// never deletes (a release leaves the count at 0 and the object alive); this
// base adds the build's deletion list.
class IPRaceMMObject : public IPMMObject {
public:
    // Deletes every object on the deletion list and empties it. Nothing in
    // the build puts an object there, so the call finds it empty.
    static void DeleteAll();
    // The deletion list, for the level-branch build that collects after a split.
    static std::vector<IPRaceMMObject*>& DeletionList();
};
