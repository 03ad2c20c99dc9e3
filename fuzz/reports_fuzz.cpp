// Random pendant reports and host state through the whole poll cycle: the pendant window on the
// simulated HID bus, decoding, every pendant function and the feedback report, with random LEDs,
// DROs (NaN, infinities, huge values), busy flags, rotation, Update calls, settings, removal and
// replug. The host's side is played by callbacks that feed a HostObserver.
//
// Checked: no jog left running after its burst, a removal or the window's end; every value
// written to the host is finite; no move before the wheel moves; no allocation in a warm poll
// cycle; the simulated bus counts no misuse.
#include <sanitizer/allocator_interface.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "control/lasting_state.h"
#include "device/shuttle_win.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "host/host_fields.h"
#include "host_observer.h"
#include "host_stand_in.h"
#include "platform/sim/sim_hid_bus.h"
#include "platform/sim/sim_window.h"
#include "settings/pendant_settings.h"

namespace {

using namespace k7v;
namespace f = host::fields;

// ---- Counting allocations through the sanitizer's hooks, so nothing else has to be replaced.
// Only the poll cycle's own thread counts: libFuzzer's helper threads allocate when they start.
thread_local bool g_counting = false;
std::size_t g_allocations = 0;
void OnMalloc(const volatile void*, std::size_t)
{
    if (g_counting) ++g_allocations;
}
void OnFree(const volatile void*) {}

// ---- The host: the shared stand-in, whose callbacks feed the observer.
std::int64_t g_now = 0;

class ObservedHost : public hostsim::HostStandIn, private hostsim::HostListener {
public:
    explicit ObservedHost(chaos::HostObserver& observer) : observer_(observer) { Listen(this); }

private:
    void DoButton(int code) override { observer_.DoButton(g_now, code); }
    void SetDro(int code, double value) override { observer_.SetDro(g_now, code, value); }
    void GotDro(int code, double value) override { observer_.GetDro(code, value); }
    void Code(const char* line) override
    {
        for (int a = 0; a < host::kAxisCount; ++a) observer_.Block(a, Get(f::JogStop[a]), Get(f::JogRun[a]));
        observer_.Code(g_now, line);
    }

    chaos::HostObserver& observer_;
};

// ---- Input: a byte stream read from the front; running out gives zeros.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Done() const { return at_ >= size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::int32_t Int32()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    double Double()
    {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(Byte()) << (8 * i);
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
const double kValues[] = {0.0,
                          1.0,
                          19.99,
                          20.0,
                          50.0,
                          99.0,
                          100.0,
                          250.0,
                          -3.0,
                          0.05,
                          1e300,
                          -1e300,
                          kMax,
                          -kMax,
                          kInf,
                          -kInf,
                          std::numeric_limits<double>::quiet_NaN(),
                          4.9e-324};
const int kDroCodes[] = {3, 22, 74, 818, 821};
const int kLedCodes[] = {83, 15, 804, 805, 806, 800};
const std::string kPaths[] = {"\\\\?\\hid#vid_04d8&pid_fce6#7&1a&0&0000", "\\\\?\\hid#vid_04d8&pid_fce6#7&2b&0&0000",
                              "\\\\?\\hid#vid_04d8&pid_fce6#7&3c&0&0000"};

double Value(Input& in)
{
    const std::uint8_t pick = in.Byte();
    return pick < std::size(kValues) ? kValues[pick] : pick < 128 ? (pick - 64) * 1.5 : in.Double();
}

// One run: a fresh pendant window on a fresh bus, driven by the input.
class Run {
public:
    explicit Run(Input& in) : in_(in)
    {
        g_now = 0;
        host_.led[83] = true;
        settings_ = settings::PendantSettings::Defaults();
    }

    void Play()
    {
        const std::uint8_t setup = in_.Byte();
        if (setup & 1) bus_.AddDevice("\\\\?\\hid#vid_046d&pid_c31c#1", 0x046D, 0xC31C);
        const bool pendantAtStart = (setup & 6) != 0;
        if (pendantAtStart) bus_.AddDevice(path_, device::kPendantVendorId, device::kPendantProductId);
        auto hid = bus_.CreatePort();
        shuttle_ = std::make_unique<device::ShuttleWin>(host_.host, settings_, lasting_, std::move(hid),
                                                        std::make_unique<platform::SimWindowPort>(&window_));
        shuttle_->CreateSystemWindow(&hostWindowObject_);
        if (shuttle_->DiscoverPendant()) Connected();
        plugged_ = pendantAtStart;

        for (int steps = 0; !in_.Done() && steps < 4000; ++steps) Step();

        // The hand lets go and the wheel rests long enough for any burst to end: nothing may be
        // left jogging. (While suspend is held the burst's DoButton(205) stays owed by design.)
        // Reports still queued on the bus are decoded first, so the rest report comes last.
        buttons_ = 0;
        if (plugged_) SendControls(0);
        Ticks(static_cast<int>(platform::kSimInputBufferReports) + 1);
        Ticks(3);
        Updates(4);
        Ticks(3);
        observer_.MustBeStill(g_now, "the wheel rested");
        shuttle_.reset();
        observer_.MustBeStill(g_now, "the pendant window was destroyed");

        fuzz::CheckObserver(observer_);
        char detail[224];
        std::snprintf(detail, sizeof detail,
                      "second read %d, closed with a read pending %d, destroyed with one %d, closed with a write "
                      "pending %d, destroyed with one %d, bad close %d",
                      bus_.faults.secondRead, bus_.faults.closedWithPendingRead, bus_.faults.destroyedWithPendingRead,
                      bus_.faults.closedWithPendingWrite, bus_.faults.destroyedWithPendingWrite, bus_.faults.badClose);
        fuzz::Check(bus_.faults.Total() == 0, "bus-misuse", detail);
        fuzz::Check(bus_.OpenHandleCount() == 0, "bus-misuse", "handles left open");
    }

private:
    void Step()
    {
        switch (in_.Byte() % 14) {
            case 0: {  // a raw report
                device::PendantReport r;
                for (auto& b : r) b = in_.Byte();
                Send(r);
                break;
            }
            case 1: {  // the wheel turns
                wheel_ = static_cast<std::uint8_t>(wheel_ + static_cast<std::int8_t>(in_.Byte()));
                SendControls(in_.Byte());
                break;
            }
            case 2:  // the selectors and buttons move
                axis_ = in_.Byte() & 0x0F;
                modeSelector_ = in_.Byte() & 0x7F;
                buttons_ = in_.Byte() & 0x30;
                SendControls(in_.Byte());
                break;
            case 3:
                Ticks(in_.Byte() % 8 + 1);
                break;
            case 4:
                Updates(in_.Byte() % 5 + 1);
                break;
            case 5: {
                const int code = kLedCodes[in_.Byte() % std::size(kLedCodes)];
                host_.led[code] = in_.Byte() & 1;
                break;
            }
            case 6: {
                const int code = kDroCodes[in_.Byte() % std::size(kDroCodes)];
                host_.dro[code] = Value(in_);
                break;
            }
            case 7:
                host_.Set(f::HostRotationAngle, Value(in_));
                break;
            case 8:
                Record();
                break;
            case 9: {
                const std::uint8_t flag = in_.Byte() % 3 == 0 ? in_.Byte() : 0;
                host_.Set(f::HostStopFlag, flag);
                // The host that raises its stop flag ends every jog itself.
                if (flag) observer_.HostStopped();
                break;
            }
            case 10:
                Unplug();
                break;
            case 11:
                Replug(in_.Byte());
                break;
            case 12:
                Settings();
                break;
            case 13: {
                const int axis = in_.Byte() % host::kAxisCount;
                if (in_.Byte() & 1)
                    host_.Set(f::HostAxisVelocity[axis], in_.Int32());
                else
                    host_.Set(f::HostAxisAux[axis], in_.Int32());
                break;
            }
        }
    }

    void Record()
    {
        const std::uint8_t which = in_.Byte() % 4;
        const std::int32_t v = in_.Byte() % 4;
        switch (which) {
            case 0:
                host_.Set(f::HostBusyFlag, v);
                break;
            case 1:
                host_.Set(f::HostNoG90Flag, v);
                break;
            case 2:
                host_.Set(f::MachineCountA, 0);
                host_.Set(f::MachineCountB, v);
                break;
            default:
                host_.Set(f::MotionCountA, 0);
                host_.Set(f::MotionCountB, v);
                break;
        }
    }

    void Settings()
    {
        settings_.StepJogRate = in_.Byte() % 3 == 0 ? in_.Int32() : in_.Byte();
        settings_.DelaySteps = static_cast<std::int8_t>(in_.Byte());
        settings_.VelocityInAuto = static_cast<std::int16_t>(static_cast<std::int8_t>(in_.Byte()));
        const std::uint8_t bits = in_.Byte();
        settings_.Xreverse = bits & 1;
        settings_.Yreverse = (bits >> 1) & 1;
        settings_.Zreverse = (bits >> 2) & 1;
        settings_.Stepsize = (bits >> 3) & 3;
    }

    void SendControls(std::uint8_t speed)
    {
        Send({0, wheel_, speed, static_cast<std::uint8_t>(axis_ | buttons_), modeSelector_, 0, 0, 0});
    }

    // The pendant sends a report now; it is decoded in a coming cycle.
    void Send(const device::PendantReport& r)
    {
        if (!plugged_) return;  // an unplugged pendant sends nothing
        wheel_ = r[1];
        // The first report of a connection is where its wheel stands; a count other than the one
        // before it is movement.
        if (haveReference_ && r[1] != lastCount_) observer_.WheelMoved();
        haveReference_ = true;
        lastCount_ = r[1];
        bus_.Send(path_, r);
    }

    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            bus_.Advance(device::kPollPeriodMs);
            g_now = bus_.Now();
            // A cycle is warm once the window has run a few since it was made or reconnected.
            const bool warm = ++cyclesSinceConnect_ > 3;
            g_allocations = 0;
            g_counting = warm;
            window_->Tick();
            g_counting = false;
            if (warm && g_allocations != 0) {
                char detail[96];
                std::snprintf(detail, sizeof detail, "%zu allocations in one poll cycle at %lld ms", g_allocations,
                              static_cast<long long>(g_now));
                fuzz::Check(false, "no-alloc-warm-cycle", detail);
            }
        }
    }

    void Updates(int n)
    {
        for (int i = 0; i < n; ++i) lasting_.ticks.OnUpdate();
    }

    void Unplug()
    {
        if (!plugged_) return;
        bus_.Unplug(path_);
        window_->NotifyRemoval(path_);
        plugged_ = false;
        observer_.MustBeStill(g_now, "the pendant was pulled out");
    }

    void Replug(std::uint8_t how)
    {
        if (plugged_) return;
        const std::string& path = kPaths[how % std::size(kPaths)];
        if (bus_.Find(path))
            bus_.Replug(path);
        else
            bus_.AddDevice(path, device::kPendantVendorId, device::kPendantProductId);
        path_ = path;
        plugged_ = true;
        Connected();
        // A pendant that comes back may count from anywhere.
        wheel_ = how;
        window_->NotifyArrival(path_);
    }

    void Connected()
    {
        observer_.Connected();
        haveReference_ = false;
        cyclesSinceConnect_ = 0;
    }

    Input& in_;
    chaos::HostObserver observer_;
    ObservedHost host_{observer_};
    settings::PendantSettings settings_;
    control::LastingState lasting_;
    platform::SimHidBus bus_;
    platform::SimWindowPort* window_ = nullptr;
    std::unique_ptr<device::ShuttleWin> shuttle_;
    int hostWindowObject_ = 0;
    std::string path_ = kPaths[0];
    bool plugged_ = false;
    bool haveReference_ = false;
    std::uint8_t lastCount_ = 0;
    int cyclesSinceConnect_ = 0;
    std::uint8_t wheel_ = 0;
    std::uint8_t axis_ = 1;
    std::uint8_t modeSelector_ = 0;
    std::uint8_t buttons_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    Run(in).Play();
    return 0;
}
