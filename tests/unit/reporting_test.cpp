/*
 * Checks how failures inside a procedure's steps become reports to an error server. Procedure runs
 * steps one by one, catches what they throw and passes it on through the module, which holds the
 * server and the count of reports. The server is created by the first report that needs it and let
 * go when it is closed or fails. The flag first marks the opening report on a new server, and
 * closing has an effect once something was reported.
 */
#include "tarvo/services/reporting.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "tarvo/services/procedure.h"

namespace tarvo::test {
namespace {

class Reporting : public TarvoFixture {};

TEST_F(Reporting, FirstReportCreatesTheServerAndSendsTheFixedLayout) {
  Procedure p{modul, "TimerZyklus_Timer"};
  p.step([] { throw Failure(9, "Subscript out of range", "XTarvo"); });
  // No source is given here, so this failure tests how the gap is filled.
  p.step([] { throw Failure(13); });

  ASSERT_EQ(plattform.reports.size(), 2U);
  EXPECT_EQ(plattform.reports[0].message, "###U:### ###B:false### ###F:0###TimerZyklus_Timer");
  EXPECT_EQ(plattform.reports[0].number, 9.0);
  EXPECT_EQ(plattform.reports[0].description, "Subscript out of range");
  EXPECT_EQ(plattform.reports[0].source, "XTarvo");
  EXPECT_TRUE(plattform.reports[0].first);
  EXPECT_FALSE(plattform.reports[1].first);
  EXPECT_EQ(plattform.reports[1].source, kQuelleSteuerung) << "a failure without source gets the procedure's";
  EXPECT_EQ(plattform.errorServersCreated, 1);
  EXPECT_EQ(modul.ErrAnzahl, 2);
}

TEST_F(Reporting, AFailingStepDoesNotStopTheFollowingSteps) {
  int ausgefuehrt = 0;
  Procedure p{modul, "Drei"};
  p.step([&] { ++ausgefuehrt; });
  p.step([&] { throw Failure(6); });
  p.step([&] { ++ausgefuehrt; });
  EXPECT_EQ(ausgefuehrt, 2);
  EXPECT_EQ(plattform.reports.size(), 1U);
  // The procedure keeps its own count of failed steps, here 1 of 3.
  EXPECT_EQ(p.fehler(), 1);
}

TEST_F(Reporting, AConditionThatCannotBeEvaluatedCountsAsTrue) {
  Procedure p{modul, "HoleDateiNamen"};
  // A failed condition is reported and taken as true, so the code it guards still runs.
  EXPECT_TRUE(p.holds([]() -> bool { throw Failure(53); }));
  EXPECT_FALSE(p.holds([] { return false; }));
  EXPECT_EQ(plattform.reports.size(), 1U);
}

TEST_F(Reporting, AnUnavailableServerDropsTheReportAndNothingEscapes) {
  plattform.errorServerMode = "unavailable";
  Procedure p{modul, "WerteLesen"};
  p.step([] { throw Failure(6); });
  // A report that could not be delivered is not counted. The next one therefore still opens a new
  // server as the first.
  EXPECT_EQ(modul.ErrAnzahl, 0);
  plattform.errorServerMode = "ok";
  p.step([] { throw Failure(6); });
  EXPECT_EQ(modul.ErrAnzahl, 1);
  ASSERT_EQ(plattform.reports.size(), 1U);
  EXPECT_TRUE(plattform.reports[0].first);
}

TEST_F(Reporting, AFailingServerCallIsDroppedAndTriedAfreshNextTime) {
  plattform.errorServerMode = "failing";
  Procedure p{modul, "WerteLesen"};
  p.step([] { throw Failure(6); });
  p.step([] { throw Failure(6); });
  EXPECT_EQ(modul.ErrAnzahl, 0);
  EXPECT_EQ(plattform.errorServersCreated, 2) << "while no report went through, each report creates a server";
}

TEST_F(Reporting, CloseOnlyAfterReportsAndANewServerAfterClosing) {
  // Nothing was reported yet, so there is no server to close.
  ErrServerSchliessen(modul);
  EXPECT_EQ(plattform.closed, 0);

  Procedure p{modul, "X"};
  p.step([] { throw Failure(6); });
  ErrServerSchliessen(modul);
  EXPECT_EQ(plattform.closed, 1);
  EXPECT_EQ(modul.ErrAnzahl, 1) << "closing does not reset the count";
  // The module drops its server on closing. The next report creates a new one because of that,
  // although the count is already 1.
  EXPECT_FALSE(modul.ErrServer);

  p.step([] { throw Failure(6); });
  ASSERT_EQ(plattform.reports.size(), 2U);
  EXPECT_TRUE(plattform.reports[1].first) << "the report after closing created a new server";
  EXPECT_EQ(plattform.errorServersCreated, 2);
}

// 32767 is the largest signed 16-bit number. The count stops there instead of wrapping or raising
// an overflow, which would itself be a failure during reporting.
TEST_F(Reporting, CountStaysAt32767AndReportsStillGoThrough) {
  modul.ErrAnzahl = 32767;
  // The server is set up by hand to match a module that has already reported.
  modul.ErrServer = plattform.createErrorServer();
  Procedure p{modul, "X"};
  p.step([] { throw Failure(6); });
  EXPECT_EQ(modul.ErrAnzahl, 32767);
  EXPECT_EQ(plattform.reports.size(), 1U);
}

TEST_F(Reporting, OtherExceptionsAreReportedToo) {
  Procedure p{modul, "X"};
  p.step([] { throw std::bad_alloc(); });
  ASSERT_EQ(plattform.reports.size(), 1U);
  // Running out of memory is given the number 7 in the report.
  EXPECT_EQ(plattform.reports[0].number, 7.0);
}

TEST_F(Reporting, TerminateClosesTheServerOnlyAfterAReport) {
  erzeuge();
  control->UserControl_Terminate();
  EXPECT_EQ(plattform.closed, 0);
  // The timer is stopped even when there is nothing to close.
  EXPECT_FALSE(container.timer->enabled());

  Procedure p{modul, "X"};
  p.step([] { throw Failure(6); });
  // Stopping the timer now fails, and that failure is reported while the server is still open.
  // Closing comes afterwards.
  container.timer->failing = {"Enabled"};
  control->UserControl_Terminate();
  EXPECT_EQ(plattform.closed, 1) << "a failure of step 1 does not stop step 2";
  EXPECT_EQ(plattform.reportNames().back(), "UserControl_Terminate");
}

}  // namespace
}  // namespace tarvo::test
