#include "board/firmware/setup_variables.h"

namespace board {

const std::vector<SetupVariableDefault>& SetupVariableDefaults() {
    static const std::vector<SetupVariableDefault> kTable = {
        // Fast boot off; boot after G3 normal; PCI Express native power management and ASPM on.
        {u"Setup", kSetupGuidText, 0x1000, {{0x50, 1}, {0x51, 1}}},
        // SpeedStep and C states on, package C-state limit 8 (auto).
        {u"CpuSetup",
         "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32",
         0x800,
         {{0x0A, 1}, {0x15, 1}, {0x4C, 8}}},
        {u"PchSetup", "4570B7F1-ADE8-4943-8DC3-406472842384", 0x800, {{0x11C, 1}, {0x518, 1}}},
        {u"SaSetup",
         "72C5E28C-7783-43A1-8767-FAD73FCCAFA4",
         0x800,
         {{0xAD, 1}, {0xAE, 1}, {0x37B, 1}}},
        // Lighting mode 0, both switches on with their companion on (code 0).
        {u"SetupLedData", kSetupGuidText, 0x10, {}},
        // Five 24-byte fan records: control byte 0 (auto), low-speed limit byte 7 = 2 (300 rpm).
        {u"OrvoZFanSetupData",
         kSetupGuidText,
         5 * 24,
         {{7, 2}, {24 + 7, 2}, {48 + 7, 2}, {72 + 7, 2}, {96 + 7, 2}}},
        // Mode the firmware detected per fan header: 1 = PWM.
        {u"OrvoFanSetupFeatures", kSetupGuidText, 8, {{0, 1}, {1, 1}, {3, 1}, {4, 1}, {5, 1}}},
        {u"VARSTORE_OCMR_SETTINGS_NAME", kOcmrGuidText, 0x800, {}},
        // Core counts and default ratios the processor reports to firmware.
        {u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",
         kOcmrGuidText,
         0x20,
         {{0, 8},
          {1, 8},
          {2, 54},
          {3, 54},
          {4, 53},
          {5, 53},
          {6, 52},
          {7, 52},
          {8, 51},
          {9, 51},
          {0x0B, 8}}},
        {u"OsIndications", kGlobalVariableGuidText, 8, {}},
    };
    return kTable;
}

void SeedSetupVariables(VariableServices& services) {
    for (const SetupVariableDefault& v : SetupVariableDefaults()) {
        const Guid guid = *Guid::Parse(v.guid);
        if (services.GetVariable(v.name, guid, nullptr, nullptr) == efi::kSuccess) continue;
        std::vector<uint8_t> data(v.size, 0);
        for (const auto& [offset, value] : v.bytes) data.at(offset) = value;
        services.SetVariable(v.name, guid, efi::kNvBsRt, data);
    }
}

}  // namespace board
