// The application's model and services run without a display and are tested without one, so this
// library must never pull in the GUI or widget modules; widgets belong in Views.
#if defined(QT_GUI_LIB) || defined(QT_WIDGETS_LIB)
#error "OstrinApp is a QtCore-only library; put widget code in Sources/OstrinApp/Views"
#endif
