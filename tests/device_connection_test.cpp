// Every connection starts clean: the first report read from the pendant sets the wheel's reference
// and moves nothing, and nothing from before a removal moves the machine afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "device_fixture.h"
#include "host/host_fields.h"

namespace k7v::test {
namespace {

namespace f = host::fields;

// The pendant with its axis selector on X.
device::PendantReport Pendant(int wheel, int speed, int modeSelector)
{
    return PendantBytes(
        {.wheelCount = wheel & 0xFF, .wheelSpeed = speed, .axisSelector = 1, .modeSelector = modeSelector});
}

bool Has(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class ConnectionTest : public PendantWindowTest {
protected:
    void SetUp() override
    {
        fake.led[83] = true;
        fake.Set(f::HostAxisVelocity[0], 1000);
        settings.Stepsize = 1;  // coarse steps: 0.1 per count in the first step mode
        AddPendant();
        ASSERT_TRUE(Start());
    }
    void Send(const device::PendantReport& r) { bus->Send(kPendantPath, r); }
    void Replug()
    {
        bus->Unplug(kPendantPath);
        window->NotifyRemoval(kPendantPath);
        bus->Replug(kPendantPath);
        window->NotifyArrival(kPendantPath);
    }
};

TEST_F(ConnectionTest, TheFirstReportOfAConnectionMovesNothing)
{
    struct Case {
        const char* name;
        int counterBefore;  // where the counter stood on the connection before (-1: none)
        int counterNow;
    };
    const Case cases[] = {
        {"start-up with the counter at 200", -1, 200},
        {"start-up with the counter at 100", -1, 100},
        {"replug with the counter restarted", 57, 0},
        {"replug with the counter moved while unplugged", 10, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        SetUp();
        if (c.counterBefore >= 0) {
            Send(Pendant(c.counterBefore, 0, 1));
            NextPeriod();
            Replug();
        }
        fake.Take();
        NextPeriod();  // nothing read yet on this connection: nothing to decode
        EXPECT_EQ(fake.TakeActions(), std::vector<std::string>{});
        // The user turns only the mode selector to the step mode.
        Send(Pendant(c.counterNow, 0, 0));
        NextPeriod();
        Send(Pendant(c.counterNow, 0, 1));
        NextPeriod();
        EXPECT_FALSE(Has(fake.TakeActions(), "Code(G91")) << "no move without the wheel";
        // The wheel then turns 3 counts: exactly those move.
        Send(Pendant(c.counterNow + 3, 20, 1));
        NextPeriod();
        EXPECT_TRUE(Has(fake.TakeActions(), "Code(G91G1 F100 X 0.3000)"));
    }
}

TEST_F(ConnectionTest, AJogFromBeforeTheRemovalDoesNotComeBackWithThePendant)
{
    Send(Pendant(0, 0, 4));  // speed jog
    NextPeriod();
    Send(Pendant(6, 40, 4));
    NextPeriod();
    ASSERT_TRUE(Has(fake.TakeActions(), "Code(DOJOG)"));
    Replug();
    EXPECT_EQ(fake.Get(f::JogStop[0]), 1);
    fake.Take();

    // Nothing new arrives: the report from before the removal is not played again.
    for (int i = 0; i < 3; ++i) NextPeriod();
    EXPECT_EQ(fake.TakeActions(), std::vector<std::string>{});
    // The pendant's first report, still showing a wheel speed from its own filter, starts nothing.
    Send(Pendant(6, 40, 4));
    NextPeriod();
    EXPECT_FALSE(Has(fake.TakeActions(), "Code(DOJOG)"));
    EXPECT_EQ(fake.Get(f::JogStop[0]), 1);
    Send(Pendant(10, 40, 4));  // the wheel turns again
    NextPeriod();
    EXPECT_TRUE(Has(fake.TakeActions(), "Code(DOJOG)"));
}

TEST_F(ConnectionTest, SavedDrosAreGivenBackWhenThePendantOrItsWindowGoes)
{
    for (const bool removal : {true, false}) {
        SCOPED_TRACE(removal ? "removal" : "window destroyed");
        Restart();
        SetUp();
        fake.dro[818] = 60.0;
        fake.dro[821] = 80.0;
        Send(Pendant(0, 0, 1));
        NextPeriod();
        Send(Pendant(3, 20, 1));
        NextPeriod();  // a step move: DRO 821 brought to 100, both saved
        ASSERT_EQ(fake.dro[821], 100.0);
        fake.Take();
        if (removal) {
            window->NotifyRemoval(kPendantPath);
        } else {
            shuttle.reset();
        }
        EXPECT_EQ(fake.TakeActions(), (std::vector<std::string>{"SetDRO(818, 60)", "SetDRO(821, 80)"}));
        if (!removal) continue;
        Replug();
        for (int i = 0; i < 6; ++i) lasting.ticks.OnUpdate();
        Send(Pendant(3, 0, 1));
        NextPeriod();
        EXPECT_EQ(fake.TakeActions(), std::vector<std::string>{}) << "given back once";
    }
}

}  // namespace
}  // namespace k7v::test
