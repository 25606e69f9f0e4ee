#pragma once
// The update mode of a preview's parent rows, given to their child rows.

#include "KiroIntf.h"

struct TParentModeFields {
    int link;        // the child's link to its parent
    int parentMode;  // the parent's "UpdateMode"; -1: found by name
    int mode;        // the child's field that takes the parent's mode
    bool modeKept;   // an integer field that holds the mode already is left as it is
    int ownMode;     // a second child field that takes it too; -1: none
    bool ownModeKept;
};

// Gives every child row that links to a parent row the parent's mode.
void GiveParentModes(IKiroTable* child, IKiroTable* parent, const TParentModeFields& fields);
