#include "settings/persistence.h"

namespace k7v::settings {

void LoadSettings(XmlProfile& store, PendantSettings& settings)
{
    const PendantSettings d = PendantSettings::Defaults();
    auto read = [&store](const char* key, std::int32_t fallback) { return store.ReadInt(kSectionName, key, fallback); };
    settings.StepJogRate = read(kStepJogRateKey, d.StepJogRate);
    settings.DelaySteps = read(kDelayStepsKey, d.DelaySteps);
    settings.VelocityInAuto = ToVelocityInAuto(read(kVelocityInAutoKey, d.VelocityInAuto));
    settings.Xreverse = read(kXreverseKey, d.Xreverse);
    settings.Yreverse = read(kYreverseKey, d.Yreverse);
    settings.Zreverse = read(kZreverseKey, d.Zreverse);
    settings.Stepsize = read(kStepsizeKey, d.Stepsize);
}

void SaveSettings(XmlProfile& store, const PendantSettings& settings)
{
    auto write = [&store](const char* key, std::int32_t value) { store.WriteInt(kSectionName, key, value); };
    write(kStepJogRateKey, settings.StepJogRate);
    write(kDelayStepsKey, settings.DelaySteps);
    write(kVelocityInAutoKey, static_cast<std::int32_t>(settings.VelocityInAuto));
    write(kXreverseKey, settings.Xreverse);
    write(kYreverseKey, settings.Yreverse);
    write(kZreverseKey, settings.Zreverse);
    write(kStepsizeKey, settings.Stepsize);
}

}  // namespace k7v::settings
