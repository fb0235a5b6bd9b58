/*
 * Creates, refreshes and ends PressView surfaces; make() runs update() at once, so a new view
 * starts with the current callback.
 */
#include "Controls/OstrelImmediatePressSurface.h"

PressView* OstrelImmediatePressSurface::make(QWidget* parent) const {
    auto* view = new PressView(parent);
    update(*view);
    return view;
}

void OstrelImmediatePressSurface::update(PressView& view) const {
    view.setChange(change);
    if (!view.isEnabled()) {
        view.cancelPress();
    }
}

void OstrelImmediatePressSurface::tearDown(PressView& view) {
    view.teardown();
}
