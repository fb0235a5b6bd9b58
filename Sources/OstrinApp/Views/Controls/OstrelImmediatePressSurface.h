#pragma once

#include "Controls/PressView.h"

// The description of a press surface that a view rebuilds on each update: only the callback. It makes
// the PressView, refreshes it on every update and ends it when the owner removes it.
struct OstrelImmediatePressSurface {
    PressView::Change change;

    // A new surface in `parent`, already updated from this description.
    PressView* make(QWidget* parent) const;

    // Stores the current callback, replacing the previous one; a surface found disabled (by itself or
    // an ancestor) ends its press.
    void update(PressView& view) const;

    // The owner is removing the surface: ends its press before it goes.
    static void tearDown(PressView& view);
};
