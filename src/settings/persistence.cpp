/*
 * Moves the seven pendant settings between PendantSettings and the profile's kSectionName section.
 * SavedSettings fixes the key order, and SaveSettings writes the keys in that order.
 */
#include "settings/persistence.h"

namespace k7v::settings {

void LoadSettings(XmlProfile& store, PendantSettings& settings)
{
    // A key missing from the store yields the matching field of Defaults, so a fresh profile loads
    // 100, 25 and 5, then zeros.
    const PendantSettings d = PendantSettings::Defaults();
    auto read = [&store](const char* key, std::int32_t fallback) { return store.ReadInt(kSectionName, key, fallback); };
    settings.StepJogRate = read(kStepJogRateKey, d.StepJogRate);
    settings.DelaySteps = read(kDelayStepsKey, d.DelaySteps);
    // The value is read as 32 bits and then narrowed, so a stored 65541 loads as 5 and is saved
    // back as 5.
    settings.VelocityInAuto = ToVelocityInAuto(read(kVelocityInAutoKey, d.VelocityInAuto));
    settings.Xreverse = read(kXreverseKey, d.Xreverse);
    settings.Yreverse = read(kYreverseKey, d.Yreverse);
    settings.Zreverse = read(kZreverseKey, d.Zreverse);
    settings.Stepsize = read(kStepsizeKey, d.Stepsize);
}

std::array<SavedSetting, 7> SavedSettings(const PendantSettings& settings)
{
    return {{
        {kStepJogRateKey, settings.StepJogRate},
        {kDelayStepsKey, settings.DelaySteps},
        {kVelocityInAutoKey, settings.VelocityInAuto},
        {kXreverseKey, settings.Xreverse},
        {kYreverseKey, settings.Yreverse},
        {kZreverseKey, settings.Zreverse},
        {kStepsizeKey, settings.Stepsize},
    }};
}

void SaveSettings(XmlProfile& store, const PendantSettings& settings)
{
    for (const SavedSetting& setting : SavedSettings(settings))
        store.WriteInt(kSectionName, setting.key, setting.value);
}

}  // namespace k7v::settings
