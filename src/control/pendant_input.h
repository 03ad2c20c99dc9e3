// What one poll cycle read from the pendant, decoded once by the pendant window and handed to the
// controller: the controls of the newest report, the buttons pressed in any report of the cycle,
// and the wheel's movement as signed counts.
#pragma once

namespace k7v::control {

struct PendantInput {
    int wheelSteps = 0;  // counts turned for this cycle, -127 to 127; positive: the counter went up
    int wheelSpeed = 0;  // 0 while the wheel rests
    int axisSelector = 0;
    int modeSelector = 0;
    bool suspend = false;  // held in any report of the cycle
    bool command = false;  // pressed in any report of the cycle
    // Read in this cycle; false when no new report came and the previous one's controls stand again.
    bool fresh = true;
};

}  // namespace k7v::control
