// The printed reports after a solve: the driver and each report.
#pragma once
#include "model/area.h"
#include "results/report_page.h"

namespace kz {

// Prints the reports the options ask for, in their fixed order.
void solutionReports(ModelArea& a);

void costAnalysisReport(ModelArea& a, const report::Order& order);
void marginalAnalysisReport(ModelArea& a, const report::Order& order);
void columnAnalysisReport(ModelArea& a, const report::Order& order);
void tableauByColumn(ModelArea& a, const report::Order& order);
void tableauByRow(ModelArea& a, const report::Order& order);

}  // namespace kz
