// Wheel adjustment of host values (modes 4, 5, 6).
#include <cmath>

#include "control/controller.h"
#include "control/host_codes.h"

namespace k7v::control {
namespace {

struct AdjustRow {
    int dro;
    double raiseBelow;  // raised only while the value is below this
    double upper;
    double lowerAbove;  // lowered only while the value is above this
    double lower;
};

constexpr AdjustRow kJogRateRow{codes::kJogRateDro, 100.0, 100.0, 0.0, 0.1};
constexpr AdjustRow kStepRateRow{codes::kStepRateDro, 250.0, 250.0, 0.0, 1.0};
constexpr AdjustRow kDro74Row{codes::kAdjustedDro74, 250.0, 250.0, 0.0, 1.0};

// Each wheel count changes the value by this fraction of the value read at the start of the cycle.
constexpr double kPerCount = 0.005;

}  // namespace

void PendantController::Adjust(int magnitude)
{
    if (magnitude == 0) return;
    const AdjustRow& row = state_.PendantMode == kAdjustJogRate    ? kJogRateRow
                           : state_.PendantMode == kAdjustStepRate ? kStepRateRow
                                                                   : kDro74Row;
    // The raw direction: the reversal settings turn axis moves, not the value adjustments.
    // Comparisons are written so that a value that is not a number is left alone. A product that
    // is not finite (an infinite value, or a huge one that overflows) is never written: the host
    // keeps the value it has.
    if (lasting_.RawWheelDirection == kCounterUp) {
        double v = host_.GetDRO(row.dro);
        if (v < row.raiseBelow) {
            v = (magnitude * kPerCount + 1.0) * v;
            if (v > row.upper) v = row.upper;
            if (std::isfinite(v)) host_.SetDRO(row.dro, v);
        }
    } else {
        double v = host_.GetDRO(row.dro);
        if (v > row.lowerAbove) {
            v = (1.0 - magnitude * kPerCount) * v;
            if (v < row.lower) v = row.lower;
            if (std::isfinite(v)) host_.SetDRO(row.dro, v);
        }
    }
}

}  // namespace k7v::control
