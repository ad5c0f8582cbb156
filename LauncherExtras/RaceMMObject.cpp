#include "LauncherExtras/RaceMMObject.h"

std::vector<IPRaceMMObject*>& IPRaceMMObject::DeletionList()
{
    // Never destroyed: no static destructor runs after an object on it.
    static auto* list = new std::vector<IPRaceMMObject*>();
    return *list;
}

void IPRaceMMObject::DeleteAll()
{
    std::vector<IPRaceMMObject*> doomed;
    doomed.swap(DeletionList());
    for (IPRaceMMObject* object : doomed)
        delete object;
}
