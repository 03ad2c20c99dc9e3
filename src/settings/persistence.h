// When and how the seven settings move between PendantSettings and the profile store.
#pragma once

#include <array>
#include <cstdint>

#include "settings/pendant_settings.h"
#include "settings/xml_profile.h"

namespace k7v::settings {

// Reads the seven keys of the section "Orvane_K7V_Pendant" in a fixed order (StepJogRate,
// DelaySteps, VelocityInAuto, Xreverse, Yreverse, Zreverse, Stepsize), each with its default;
// VelocityInAuto keeps the low 16 bits of what is read. Nothing is checked or clamped.
void LoadSettings(XmlProfile& store, PendantSettings& settings);

// A setting as it is saved: its key, and its value in 32 bits (VelocityInAuto widened with its sign).
struct SavedSetting {
    const char* key;
    std::int32_t value;
};

// The seven settings in the order in which they are saved, each with its key.
std::array<SavedSetting, 7> SavedSettings(const PendantSettings& settings);

// Writes the seven keys in the same order as they are read.
void SaveSettings(XmlProfile& store, const PendantSettings& settings);

}  // namespace k7v::settings
