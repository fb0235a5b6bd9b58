#pragma once

class QWidget;
class OstrinViewModel;

// The contents of the About, manual, problem-report and updates windows until their own views exist:
// a short page each, in the application's colours.
namespace OstrelWindowStandIns {

QWidget* about();
QWidget* manual();
QWidget* problemReport(OstrinViewModel& model);
QWidget* updates();

} // namespace OstrelWindowStandIns
